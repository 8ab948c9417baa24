#pragma once

#include "cuetext.h"
#include "v24obj.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cue lines as text: one line per cue with the columns time, HEX, ASCII, flag and aux byte, for the
// clipboard (tab-separated, pastes into a spreadsheet as columns) and for CSV files. Plain C++ and
// UTF-8, no Qt, so the fuzzer and the benchmarks use it directly. The texts of the fields are those of
// cuetext.h.
//
//   Einstellungen;99;;;          optional: the settings byte (CSV files carry it, the clipboard not)
//   Zeit;HEX;ASCII;Flag;Aux      optional header line
//   00:01:30.50;41 42;AB;0;0     one line per cue
//
// Writing:
// - Time: h:mm:ss.cc with at least two hour digits and as many as needed (16777215 hundredths is
//   46:36:12.15); no 24-hour wrap, so a round trip loses nothing.
// - HEX: upper-case pairs separated by one blank, as the grid shows them.
// - ASCII: bytes 32..126 as themselves, every other byte as '.'.
// - Flag 0 or 1, aux byte 0..255 in decimal.
//
// Reading takes what people copy from spreadsheets and protocol documents:
// - Without a header line the columns come in the order above, and a line may stop after HEX or
//   after any later column: time + HEX, time + HEX + ASCII, ... the five columns.
// - A header line names the columns, in any order and any case: Zeit and HEX or ASCII must be there,
//   Flag and Aux may be; an empty name marks a column that is ignored.
// - The time in any form of cuetext::ReadTime (00:01:30,50, 1:30.5, 90,5 ...).
// - HEX counts when it is there: pairs of hex digits in either case, with or without blanks between
//   them ("4142" or "41 42"); the ASCII column is then ignored. Without a HEX column the ASCII text is
//   the bytes, with the escapes of cuetext::ReadEscapedAscii (\x1B, \r, \n, \t, \\).
// - Flag and aux byte: an empty or missing field means 0.
//
// Fields that hold the separator, a double quote, CR or LF are quoted as in RFC 4180 (quotes doubled);
// spreadsheets quote their clipboard text the same way. Only the ASCII column can need it on writing;
// with ',' as the separator a time with a decimal comma must be quoted too.
//
// The clipboard, for instance (the text is UTF-8 both ways):
//   copy:  QString::fromStdString(Encode(list, first, count, WriteOptions::Clipboard()))
//   paste: Decoded lines; Error error;
//          if (Decode(text.toStdString(), lines, error)) insert lines.cues (one undo step)
//          else show error.Message() in a "Fehler" box; nothing was inserted.
namespace cuelines {

// The columns, in their order on a line.
enum Column { ColTime, ColHex, ColAscii, ColFlag, ColAux, ColumnCount };

// The German column names, used in the header line and in error messages.
[[nodiscard]] const char* ColumnName(int column);

struct WriteOptions {
    char separator = '\t';
    bool header = false;       // a line with the column names first
    bool settingsLine = false; // before everything else: "Einstellungen" and the list's settings byte
    const char* lineEnd = "\n";

    // Tab-separated, no header, LF: what the editor puts on the clipboard.
    [[nodiscard]] static WriteOptions Clipboard() { return {}; }
    // A CSV file: settings line and header, RFC 4180 line ends (CRLF). ';' is what spreadsheets in
    // German locales open as columns ("," is their decimal separator); ',' is the international form.
    [[nodiscard]] static WriteOptions Csv(char separator = ';') { return {separator, true, true, "\r\n"}; }
};

// Appends one cue as a line (with the line end) to out.
void AppendLine(std::string& out, const TV24Cue& cue, const WriteOptions& options);

// The cues list[first] .. list[first + count - 1] as text; settings come from list.Settings.
// first and count must lie within the list.
[[nodiscard]] std::string Encode(const TV24List& list, int first, int count, const WriteOptions& options);
// The whole list.
[[nodiscard]] std::string Encode(const TV24List& list, const WriteOptions& options);
// Cues that are not in a list (settings written as the default 99 when asked for).
[[nodiscard]] std::string Encode(const std::vector<TV24Cue>& cues, const WriteOptions& options);

// Where and why a text was refused: line is 1-based (a quoted field spanning lines counts from its
// first line); column is a column name, or a number for a field beyond the fifth.
struct Error {
    int line = 0;
    std::string column;
    std::string reason;
    // "Zeile 3, Spalte HEX: ungerade Anzahl Hexziffern (3)"
    [[nodiscard]] std::string Message() const;
};

struct Decoded {
    std::vector<TV24Cue> cues;            // in the order of the lines
    std::optional<std::uint8_t> settings; // from a settings line, if there was one
    bool header = false;                  // a header line was there
    char separator = '\t';                // the separator that was used
};

// Reads lines as written by Encode, or by a spreadsheet from them. separator 0 detects it from the
// first line that is not empty: a tab on it wins, then ';', then a ',' that is not the decimal comma
// of a time at the start of the line; otherwise only that separator counts. Accepts a UTF-8 byte order mark,
// CRLF or LF, a missing or extra line end at the end, and empty lines (also lines whose fields are all empty,
// as spreadsheets save empty rows). A settings line may come first, then a header line; both are optional.
// Returns true and fills out, or returns false with error and leaves out untouched: a text with one
// bad line gives no cues at all.
bool Decode(std::string_view text, Decoded& out, Error& error, char separator = 0);

// The decoded lines as a list, in line order: the settings of the settings line, else 99.
[[nodiscard]] TV24List ToList(Decoded&& decoded);

} // namespace cuelines
