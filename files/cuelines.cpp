/*
 * Writes cue lists as lines of delimited text and reads such text back. Writing puts an optional
 * settings line and an optional header before one line per cue (time, hex bytes, ASCII, flag,
 * aux), quoting a field only when it needs it. Reading goes through Reader, which takes one record
 * after another. The first non-blank record may be the settings line. A header may stand before
 * the first cue, and it then fixes where each column is and how many fields a line may hold. Every
 * other record becomes a cue. The first bad field ends reading with its line, column and reason,
 * and ToList makes a list of what was decoded.
 */
#include "cuelines.h"

#include "cuetext.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace cuelines {

namespace {

// The index in this array is the column number: ColumnName, ColumnNamed and the default m_position
// all rely on this order.
constexpr std::array<const char*, ColumnCount> Names = {"Zeit", "HEX", "ASCII", "Flag", "Aux"};
constexpr char SettingsName[] = "Einstellungen";

// A field needs quotes only when it holds the separator, a quote or a line break, for instance the
// ASCII text a;b in a file separated by ';'.
bool NeedsQuotes(std::string_view field, char separator) {
    return std::any_of(field.begin(), field.end(),
                       [separator](char c) { return c == separator || c == '"' || c == '\r' || c == '\n'; });
}

void AppendField(std::string& out, std::string_view field, char separator) {
    if (!NeedsQuotes(field, separator)) {
        out += field;
        return;
    }
    out += '"';
    // Each quote inside is doubled: a"b is written as "a""b".
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void AppendSettingsLine(std::string& out, std::uint8_t settings, const WriteOptions& options) {
    out += SettingsName;
    out += options.separator;
    out += std::to_string(settings);
    // As many fields as every other line, so the file stays rectangular (RFC 4180).
    out.append(ColumnCount - 2, options.separator);
    out += options.lineEnd;
}

void AppendHeader(std::string& out, const WriteOptions& options) {
    for (int c = 0; c < ColumnCount; ++c) {
        if (c > 0)
            out += options.separator;
        out += Names[static_cast<std::size_t>(c)];
    }
    out += options.lineEnd;
}

// cueAt gives the cue at position i, so a range of a list and a plain vector share this writer.
std::string EncodeCues(std::size_t count, std::uint8_t settings, const WriteOptions& options, auto&& cueAt) {
    std::string out;
    // A short cue takes about 40 characters; growing past that is cheap.
    out.reserve(64 + count * 40);
    if (options.settingsLine)
        AppendSettingsLine(out, settings, options);
    if (options.header)
        AppendHeader(out, options);
    for (std::size_t i = 0; i < count; ++i)
        AppendLine(out, cueAt(i), options);
    return out;
}

// ---- reading ---------------------------------------------------------------------------------------

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Only the ASCII letters A to Z are folded; any other byte, such as part of an umlaut in
    // UTF-8, must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view TrimBlanks(std::string_view text) {
    // Only spaces are trimmed, not tabs.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The column a header field names; -1 for none.
int ColumnNamed(std::string_view name) {
    for (int c = 0; c < ColumnCount; ++c) {
        if (EqualsIgnoringCase(name, Names[static_cast<std::size_t>(c)]))
            return c;
    }
    return -1;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of up to nine decimal digits (more would not fit every use); -1 when text is not that.
long long Number(std::string_view text) {
    // Nine digits stay below 10^9 and so fit an int; ten digits are refused even with leading
    // zeros, as in 0000000255.
    if (!AllDigits(text) || text.size() > 9)
        return -1;
    long long value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// A line holds at most this many fields; a header may name a few empty columns besides the five.
constexpr int MaxFields = 16;

// Fields live in the fixed m_fields array and are reused from record to record, so a value that
// views unquoted stays valid only until its slot is read again; line is where the field begins and
// is the line named in errors.
struct Field {
    std::string_view value;
    std::string unquoted; // the text of a quoted field, quotes undone; value then points here
    int line = 0;
};

// Reads records in order. Header changes m_position and m_width for all later cues, and Fail
// stores the first error in m_error for Run to hand out.
class Reader {
public:
    Reader(std::string_view text, char separator)
        : m_text(text)
        , m_separator(separator) {}

    bool Run(Decoded& out, Error& error);

private:
    bool ReadRecord(int& count);
    bool Fail(int line, std::string column, std::string reason) {
        m_error = {line, std::move(column), std::move(reason)};
        return false;
    }
    // The name of the column at a field's position: its header name, or its number.
    [[nodiscard]] std::string FieldName(int index) const;
    [[nodiscard]] std::string Expected() const;
    bool Settings(int count, Decoded& result);
    bool Header(int count);
    bool Cue(int count, TV24Cue& cue);
    bool Hex(const Field& field, TV24Cue& cue);
    bool Ascii(const Field& field, TV24Cue& cue);

    std::string_view m_text;
    std::size_t m_pos = 0;
    // Counts from 1 and also counts line ends inside quoted fields, so errors name the physical
    // line.
    int m_line = 1;
    char m_separator;
    std::array<Field, MaxFields> m_fields;
    // Where each column stands on a line (-1: not there) and how many fields a line may have. Without
    // a header the five columns in their order.
    std::array<int, ColumnCount> m_position = {0, 1, 2, 3, 4};
    int m_width = ColumnCount;
    Error m_error;
};

// The line ends in text: CRLF, LF or a lone CR each count once.
int LineEnds(std::string_view text) {
    // For instance a, CRLF, b, a lone CR, c, LF holds three line ends.
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++count;
    }
    return count;
}

// For instance 00:01:30,5,41 42: the first comma lies between digits after a time, so it is taken
// as the time's decimal comma. Since a comma is no time character, timeSoFar then turns false, and
// the second comma marks ',' as the separator.
char DetectSeparator(std::string_view text) {
    // The first line that is not empty decides: a tab on it wins, then ';', then ','.
    text.remove_prefix(std::min(text.find_first_not_of("\r\n"), text.size()));
    bool quoted = false;
    bool semicolon = false;
    bool comma = false;
    // Whether everything before the current character is the start of a time ("00:01:30"), so that
    // a comma followed by a digit is its decimal comma, not a separator.
    bool timeSoFar = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quotes toggle, so a separator or a line break inside a quoted field is not counted.
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\r' || c == '\n')) {
            break;
        } else if (!quoted && c == '\t') {
            return '\t';
        } else if (!quoted && c == ';') {
            semicolon = true;
        } else if (!quoted && c == ',') {
            const bool decimal = timeSoFar && i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9' &&
                                 i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
            if (!decimal)
                comma = true;
        }
        // A single leading space is allowed before the time.
        if (!((c >= '0' && c <= '9') || c == ':' || (c == ' ' && i == 0)))
            timeSoFar = false;
    }
    // A semicolon wins over a comma, so 00:01:30,5;41 gives ';'.
    if (semicolon)
        return ';';
    if (comma)
        return ',';
    return '\t'; // one field per line: every line then misses its HEX column
}

// For instance, with the header Zeit;;HEX, FieldName(2) gives HEX and FieldName(1) gives 2.
std::string Reader::FieldName(int index) const {
    for (int c = 0; c < ColumnCount; ++c) {
        if (m_position[static_cast<std::size_t>(c)] == index)
            return ColumnName(c);
    }
    return std::to_string(index + 1);
}

std::string Reader::Expected() const {
    std::string names;
    for (int i = 0; i < m_width; ++i) {
        if (i > 0)
            names += ", ";
        names += FieldName(i);
    }
    return names;
}

// Reads one record (a line, or more when a quoted field holds line ends) into m_fields.
bool Reader::ReadRecord(int& count) {
    count = 0;
    while (true) {
        const int fieldLine = m_line;
        // The field after MaxFields would overflow m_fields; the error names the column after the
        // last one allowed.
        if (count == MaxFields) {
            return Fail(fieldLine, FieldName(m_width),
                        "eine Spalte zu viel; erwartet werden " + std::to_string(m_width) + ": " +
                            Expected());
        }
        Field& field = m_fields[static_cast<std::size_t>(count)];
        field.line = fieldLine;
        // A quoted field is copied into unquoted with each doubled quote made single; its text may
        // span line breaks.
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            ++m_pos;
            field.unquoted.clear();
            while (true) {
                const std::size_t quote = m_text.find('"', m_pos);
                if (quote == std::string_view::npos)
                    return Fail(fieldLine, FieldName(count), "das Anführungszeichen wird nicht geschlossen");
                const std::string_view part = m_text.substr(m_pos, quote - m_pos);
                m_line += LineEnds(part); // part ends before a quote
                field.unquoted += part;
                m_pos = quote + 1;
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    field.unquoted += '"';
                    ++m_pos;
                    continue;
                }
                break;
            }
            field.value = field.unquoted;
            // After the closing quote only the separator, a line end or the end of the text may
            // follow, so "ab"c is refused.
            if (m_pos < m_text.size() && m_text[m_pos] != m_separator && m_text[m_pos] != '\r' &&
                m_text[m_pos] != '\n') {
                return Fail(m_line, FieldName(count),
                            "nach dem schließenden Anführungszeichen folgt kein Trennzeichen");
            }
        } else {
            // An unquoted field runs to the next separator or line end; a quote inside it is kept
            // as text.
            std::size_t end = m_pos;
            while (end < m_text.size() && m_text[end] != m_separator && m_text[end] != '\r' &&
                   m_text[end] != '\n')
                ++end;
            field.value = m_text.substr(m_pos, end - m_pos);
            m_pos = end;
        }
        ++count;
        // A separator always starts another field, so a line ending in one, like a;, has an empty
        // last field.
        if (m_pos < m_text.size() && m_text[m_pos] == m_separator) {
            ++m_pos;
            continue;
        }
        // End of the record: CRLF, LF, a lone CR, or the end of the text.
        if (m_pos < m_text.size() && m_text[m_pos] == '\r')
            ++m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '\n')
            ++m_pos;
        ++m_line;
        return true;
    }
}

// The value stands in the second field and every later field must be empty; columns are named by
// number because no header has been read yet.
bool Reader::Settings(int count, Decoded& result) {
    if (count < 2)
        return Fail(m_fields[0].line, "2", "der Wert der Einstellungen fehlt");
    const std::string_view value = TrimBlanks(m_fields[1].value);
    const long long settings = Number(value);
    if (settings < 0 || settings > 255) {
        return Fail(m_fields[1].line, "2",
                    "die Einstellungen " + cuetext::Quoted(value) + " sind keine Zahl von 0 bis 255");
    }
    for (int c = 2; c < count; ++c) {
        if (!m_fields[static_cast<std::size_t>(c)].value.empty()) {
            return Fail(m_fields[static_cast<std::size_t>(c)].line, std::to_string(c + 1),
                        "in der Zeile der Einstellungen bleibt diese Spalte leer");
        }
    }
    result.settings = static_cast<std::uint8_t>(settings);
    return true;
}

// For instance, Zeit;;HEX sets Zeit to 0 and HEX to 2, leaves ASCII, Flag and Aux at -1, and lets
// lines hold three fields.
bool Reader::Header(int count) {
    std::array<int, ColumnCount> position{};
    position.fill(-1);
    for (int i = 0; i < count; ++i) {
        const Field& field = m_fields[static_cast<std::size_t>(i)];
        const std::string_view name = TrimBlanks(field.value);
        if (name.empty())
            continue; // a column of its own that is not read
        const int column = ColumnNamed(name);
        if (column < 0) {
            return Fail(field.line, std::to_string(i + 1),
                        "die Kopfzeile nennt " + cuetext::Quoted(field.value) +
                            "; bekannt sind Zeit, HEX, ASCII, Flag und Aux");
        }
        if (position[static_cast<std::size_t>(column)] >= 0) {
            return Fail(field.line, std::to_string(i + 1),
                        std::string("die Kopfzeile nennt \"") + ColumnName(column) + "\" zweimal");
        }
        position[static_cast<std::size_t>(column)] = i;
    }
    if (position[ColTime] < 0)
        return Fail(m_fields[0].line, ColumnName(ColTime), "fehlt in der Kopfzeile");
    // Either HEX or ASCII is enough to give the bytes.
    if (position[ColHex] < 0 && position[ColAscii] < 0)
        return Fail(m_fields[0].line, ColumnName(ColHex), "fehlt in der Kopfzeile (HEX oder ASCII)");
    // m_position and m_width change only after every check has passed.
    m_position = position;
    m_width = count;
    return true;
}

void StoreBytes(TV24Cue& cue, const std::vector<std::uint8_t>& bytes) {
    if (!bytes.empty()) // an empty vector may hold no storage at all
        cue.SetBytes(bytes.data(), static_cast<int>(bytes.size()));
    cue.Length = static_cast<std::uint8_t>(bytes.size());
}

bool Reader::Hex(const Field& field, TV24Cue& cue) {
    std::vector<std::uint8_t> bytes;
    if (std::string why = cuetext::ReadHex(field.value, bytes, v24limits::MaxCueBytes); !why.empty())
        return Fail(field.line, ColumnName(ColHex), std::move(why));
    StoreBytes(cue, bytes);
    return true;
}

bool Reader::Ascii(const Field& field, TV24Cue& cue) {
    std::vector<std::uint8_t> bytes;
    if (std::string why = cuetext::ReadEscapedAscii(field.value, bytes, v24limits::MaxCueBytes); !why.empty())
        return Fail(field.line, ColumnName(ColAscii), std::move(why));
    StoreBytes(cue, bytes);
    return true;
}

// Checks the time first, then the field count, then the bytes, flag and aux, so the first error on
// the line is the one reported.
bool Reader::Cue(int count, TV24Cue& cue) {
    // The field of a column on this line; nullptr when the column is not there or the line stops
    // before it.
    const auto fieldOf = [&](int column) -> const Field* {
        const int at = m_position[static_cast<std::size_t>(column)];
        return at >= 0 && at < count ? &m_fields[static_cast<std::size_t>(at)] : nullptr;
    };
    const Field* time = fieldOf(ColTime);
    const std::string_view timeText = time != nullptr ? TrimBlanks(time->value) : std::string_view();
    const int firstLine = m_fields[0].line;
    if (timeText.empty())
        return Fail(time != nullptr ? time->line : firstLine, ColumnName(ColTime), "fehlt");
    // A settings or header line out of place is named as such instead of failing as a bad time.
    if (EqualsIgnoringCase(timeText, SettingsName))
        return Fail(time->line, ColumnName(ColTime), "die Einstellungen stehen nur in der ersten Zeile");
    if (ColumnNamed(timeText) >= 0)
        return Fail(time->line, ColumnName(ColTime), "die Kopfzeile steht nur vor dem ersten Eintrag");
    const cuetext::TimeRead read = cuetext::ReadTime(timeText);
    if (!read.Ok())
        return Fail(time->line, ColumnName(ColTime), read.error);
    cue.Time = read.time;

    // Without a header m_width is five, so a sixth field fails naming column 6.
    if (count > m_width) {
        return Fail(m_fields[static_cast<std::size_t>(m_width)].line, FieldName(m_width),
                    "eine Spalte zu viel; erwartet werden " + std::to_string(m_width) + ": " + Expected());
    }
    // The bytes: HEX when the lines have it, else the ASCII text.
    const int dataColumn = m_position[ColHex] >= 0 ? ColHex : ColAscii;
    const Field* data = fieldOf(dataColumn);
    // A line that stops before the data column is reported at the line of its last field.
    if (data == nullptr)
        return Fail(m_fields[static_cast<std::size_t>(count - 1)].line, ColumnName(dataColumn), "fehlt");
    if (!(dataColumn == ColHex ? Hex(*data, cue) : Ascii(*data, cue)))
        return false;

    const Field* flag = fieldOf(ColFlag);
    const std::string_view flagText = flag != nullptr ? TrimBlanks(flag->value) : std::string_view();
    // A missing or empty flag counts as 0; anything but 0 or 1, such as true, is refused.
    if (flagText.empty() || flagText == "0") {
        cue.Flag = false;
    } else if (flagText == "1") {
        cue.Flag = true;
    } else {
        return Fail(flag->line, ColumnName(ColFlag), cuetext::Quoted(flagText) + " ist weder 0 noch 1");
    }

    const Field* aux = fieldOf(ColAux);
    const std::string_view auxText = aux != nullptr ? TrimBlanks(aux->value) : std::string_view();
    // An empty aux counts as 0; Number gives -1 for text that is not up to nine digits, and the
    // range check then refuses it.
    const long long value = auxText.empty() ? 0 : Number(auxText);
    if (value < 0 || value > 255)
        return Fail(aux->line, ColumnName(ColAux),
                    cuetext::Quoted(auxText) + " ist keine Zahl von 0 bis 255");
    cue.AuxByte = static_cast<std::uint8_t>(value);
    return true;
}

bool Reader::Run(Decoded& out, Error& error) {
    // A byte order mark is no part of the first field.
    if (m_text.starts_with("\xEF\xBB\xBF"))
        m_pos = 3;
    // A separator of 0 asks for detection; the byte order mark has been skipped first, so it
    // cannot affect the result.
    if (m_separator == 0)
        m_separator = DetectSeparator(m_text.substr(m_pos));

    Decoded result;
    result.separator = m_separator;
    bool first = true;
    while (m_pos < m_text.size()) {
        int count = 0;
        if (!ReadRecord(count)) {
            error = m_error;
            return false;
        }
        // A record whose fields are all empty, such as an empty line or ;;;;, is skipped and does
        // not clear first, so the settings line may follow blank lines.
        const bool blank = std::all_of(m_fields.begin(), m_fields.begin() + count,
                                       [](const Field& f) { return f.value.empty(); });
        if (blank)
            continue;
        const std::string_view head = TrimBlanks(m_fields[0].value);
        bool ok = true;
        // Settings are only taken from the first non-blank record, and a header only once and
        // before any cue; a header-like line anywhere else reaches Cue, which names it.
        if (first && EqualsIgnoringCase(head, SettingsName)) {
            ok = Settings(count, result);
        } else if (result.cues.empty() && !result.header && ColumnNamed(head) >= 0) {
            ok = Header(count);
            result.header = ok;
        } else {
            // The cue is added before it is checked, but on failure out is never written, so a
            // half-read cue goes nowhere.
            ok = Cue(count, result.cues.emplace_back());
        }
        if (!ok) {
            error = m_error;
            return false;
        }
        first = false;
    }
    out = std::move(result);
    return true;
}

} // namespace

// Any number outside the columns gives "?".
const char* ColumnName(int column) {
    return column >= 0 && column < ColumnCount ? Names[static_cast<std::size_t>(column)] : "?";
}

// Always writes all five fields in column order, whatever the header option; only the ASCII text
// goes through AppendField to be quoted when needed.
void AppendLine(std::string& out, const TV24Cue& cue, const WriteOptions& options) {
    const char sep = options.separator;
    out += cuetext::FormatTime(cue.Time);
    out += sep;
    // Zeroed so that the buffer holds nothing stale; only Length bytes are filled and written.
    std::array<std::uint8_t, TV24Cue::DataSize> bytes{};
    cue.GetBytes(bytes.data(), cue.Length);
    out += cuetext::HexPairs(bytes.data(), cue.Length, true, ' ');
    out += sep;
    AppendField(out, cuetext::AsciiText(cue, '.'), sep);
    out += sep;
    out += cue.Flag ? '1' : '0';
    out += sep;
    out += std::to_string(cue.AuxByte);
    out += options.lineEnd;
}

// A count of 0 or less skips the check and writes only the settings line and the header, where
// these are asked for.
std::string Encode(const TV24List& list, int first, int count, const WriteOptions& options) {
    // The list's own index check throws for a range outside it.
    if (count > 0) {
        (void)list.GetCue(first);
        (void)list.GetCue(first + count - 1);
    }
    return EncodeCues(
        static_cast<std::size_t>(std::max(count, 0)), list.Settings, options,
        [&](std::size_t i) -> const TV24Cue& { return list.GetCue(first + static_cast<int>(i)); });
}

std::string Encode(const TV24List& list, const WriteOptions& options) {
    return Encode(list, 0, list.Count(), options);
}

// A plain vector carries no settings, so the list default is written.
std::string Encode(const std::vector<TV24Cue>& cues, const WriteOptions& options) {
    return EncodeCues(cues.size(), TV24List::DefaultSettings, options,
                      [&](std::size_t i) -> const TV24Cue& { return cues[i]; });
}

// For instance "Zeile 3, Spalte Flag: " followed by the reason.
std::string Error::Message() const {
    return "Zeile " + std::to_string(line) + ", Spalte " + column + ": " + reason;
}

bool Decode(std::string_view text, Decoded& out, Error& error, char separator) {
    Reader reader(text, separator);
    return reader.Run(out, error);
}

// Without a settings line the list gets TV24List::DefaultSettings; the cues go in at position 0 in
// file order, moved out of decoded.
TV24List ToList(Decoded&& decoded) {
    TV24List list;
    list.Settings = decoded.settings.value_or(TV24List::DefaultSettings);
    list.InsertRange(0, std::move(decoded.cues));
    return list;
}

} // namespace cuelines
