#pragma once

#include "v24limits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TV24Cue;

// The text forms of a cue, one codec for the grid, the clipboard, CSV, JSON and `v24`: time, ASCII,
// HEX and the settings byte. Plain C++ and UTF-8, no Qt. What a view adds of its own (the grid shows
// times modulo 24 hours and bytes 127 as themselves) stays with that view.
namespace cuetext {

// A text as a message quotes it: in double quotes, control characters and broken UTF-8 as '?', so the
// message stays clean UTF-8; only a text of more than 80 characters is cut, with "…".
[[nodiscard]] std::string Quoted(std::string_view text);

// ---- time ------------------------------------------------------------------------------------------

// hh:mm:ss.cc with at least two hour digits and as many as needed, no wrap at 24 hours; a negative time
// gets a leading '-'. v24limits::LastTime is 46:36:12.15.
[[nodiscard]] std::string FormatTime(std::int32_t time);

// The result of reading a time: the value, or a German reason that quotes the whole text.
struct TimeRead {
    std::int32_t time = 0;
    std::string error; // empty on success
    [[nodiscard]] bool Ok() const { return error.empty(); }
};

// Reads a time in hundredths in any of these forms (digits 0-9 only, no blanks):
//   h:mm:ss.cc   one or more hour digits (00:01:30.50, 0:01:30.50, 46:36:12.15)
//   m:ss.cc      one or more minute digits (1:30.5, 90:00.00)
//   s.cc         one or more second digits (90.5, 5)
// Minutes and seconds after a colon are two digits, 00-59. The fraction may use a point or a comma and
// may be left out; more than two decimals are rounded half up to hundredths (1.995 is 2.00).
// Refused above v24limits::LastTime.
[[nodiscard]] TimeRead ReadTime(std::string_view text);
// A signed offset: ReadTime's forms with an optional leading '+' or '-'; its magnitude is at most
// v24limits::LastTime.
[[nodiscard]] TimeRead ReadOffset(std::string_view text);
// The same, without the reason.
[[nodiscard]] std::optional<std::int32_t> ParseTime(std::string_view text);
[[nodiscard]] std::optional<std::int32_t> ParseOffset(std::string_view text);

// ---- HEX -------------------------------------------------------------------------------------------

// The value 0..15 of a hex digit of either case; -1 for any other character.
[[nodiscard]] constexpr int HexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    return -1;
}
// Two hex digits per byte, in upper or lower case, with `separator` between pairs ('\0': none).
[[nodiscard]] std::string HexPairs(const std::uint8_t* bytes, std::size_t count, bool upperCase,
                                   char separator);
// Upper-case hex pairs separated by one blank; empty for a cue without data.
[[nodiscard]] std::string HexText(const TV24Cue& cue);

// Reads hex pairs in either case, with or without blanks between them ("4142", "41 42", "41 4243"):
// every group between blanks holds whole pairs. At most maxBytes bytes. On a refusal `bytes` is left
// alone and the German reason quotes the offending part.
[[nodiscard]] std::string ReadHex(std::string_view text, std::vector<std::uint8_t>& bytes, int maxBytes);

// ---- ASCII -----------------------------------------------------------------------------------------

// Printable ASCII, 32..126: what a text shows as itself.
[[nodiscard]] constexpr bool IsPrintable(std::uint8_t b) {
    return b >= 32 && b <= 126;
}
// One character per data byte: printable bytes as themselves, every other byte as `placeholder`.
[[nodiscard]] std::string AsciiText(const TV24Cue& cue, char placeholder = '.');

// Bytes written as ASCII text with escapes, so that every byte can be written and read back:
// printable characters stand for themselves, except the backslash, which starts an escape:
//   \\  the backslash     \t  tab (09)     \n  line feed (0A)     \r  carriage return (0D)
//   \xHH  any byte, two hex digits of either case (\x1B, \x00, \xff)
[[nodiscard]] std::string EscapedAscii(const std::uint8_t* bytes, std::size_t count);
// Reads such a text. Refused: another character after a backslash, \x without two hex digits, and
// any character that is not printable ASCII (umlauts, control characters). At most maxBytes bytes.
// On a refusal `bytes` is left alone and the German reason quotes the offending part.
[[nodiscard]] std::string ReadEscapedAscii(std::string_view text, std::vector<std::uint8_t>& bytes,
                                           int maxBytes);

// ---- the settings byte ------------------------------------------------------------------------------

// The four status-bar texts of a settings byte, each with its leading blank: baud rate, data bits,
// parity, stop bits (" 9600 Baud", " 8 bit", " No parity", " 2 Stopbits"). Empty for 255, which
// means no settings.
[[nodiscard]] std::optional<std::array<std::string_view, 4>> SettingsParts(std::uint8_t settings);
// The byte and its parameters on one line: "99 (9600 Baud, 8 bit, No parity, 2 Stopbits)",
// "255 (keine Einstellungen)"; parts without text (parity code 3) are left out.
[[nodiscard]] std::string SettingsText(std::uint8_t settings);

} // namespace cuetext
