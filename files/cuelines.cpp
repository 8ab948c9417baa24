#include "cuelines.h"

#include "cuetext.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace cuelines {

namespace {

constexpr std::array<const char*, ColumnCount> Names = {"Zeit", "HEX", "ASCII", "Flag", "Aux"};
constexpr char SettingsName[] = "Einstellungen";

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
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// Length of the UTF-8 sequence at the start of text, or 0 when it is not a valid one.
std::size_t Utf8Length(std::string_view text) {
    const auto b = static_cast<unsigned char>(text[0]);
    std::size_t length = b < 0x80             ? 1
                         : (b & 0xE0) == 0xC0 ? 2
                         : (b & 0xF0) == 0xE0 ? 3
                         : (b & 0xF8) == 0xF0 ? 4
                                              : 0;
    if (length == 0 || length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// A field's text as it can appear in a message: quoted, at most about 30 bytes, with control
// characters and broken UTF-8 shown as '?', so that the message itself stays clean UTF-8.
std::string Shown(std::string_view text) {
    constexpr std::size_t Limit = 30;
    std::string shown = "\"";
    std::size_t i = 0;
    while (i < text.size() && i < Limit) {
        const std::size_t length = Utf8Length(text.substr(i));
        const auto b = static_cast<unsigned char>(text[i]);
        if (length == 0 || b < 32 || b == 127) {
            shown += '?';
            ++i;
        } else {
            shown += text.substr(i, length);
            i += length;
        }
    }
    if (i < text.size())
        shown += "…";
    return shown + '"';
}

int HexValue(char c) {
    return cuetext::HexDigitValue(static_cast<unsigned char>(c));
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The value of up to nine decimal digits (more would not fit every use); -1 when text is not that.
long long Number(std::string_view text) {
    if (!AllDigits(text) || text.size() > 9)
        return -1;
    long long value = 0;
    for (char c : text)
        value = value * 10 + (c - '0');
    return value;
}

// ParseTime with the reason of a refusal (empty on success).
std::string ParseTimeWhy(std::string_view text, std::int32_t& time) {
    const std::string_view form = " ist keine Zeit der Form h:mm:ss.cc";
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.size() - colon != 9 || text[colon + 3] != ':' ||
        text[colon + 6] != '.')
        return Shown(text) + std::string(form);
    const std::string_view hours = text.substr(0, colon);
    const std::string_view minutes = text.substr(colon + 1, 2);
    const std::string_view seconds = text.substr(colon + 4, 2);
    const std::string_view hundredths = text.substr(colon + 7, 2);
    if (!AllDigits(hours) || !AllDigits(minutes) || !AllDigits(seconds) || !AllDigits(hundredths))
        return Shown(text) + std::string(form);
    if (Number(minutes) > 59)
        return "die Minuten " + std::string(minutes) + " in " + Shown(text) +
               " liegen nicht zwischen 00 und 59";
    if (Number(seconds) > 59)
        return "die Sekunden " + std::string(seconds) + " in " + Shown(text) +
               " liegen nicht zwischen 00 und 59";
    const std::string_view significant = hours.substr(std::min(hours.find_first_not_of('0'), hours.size()));
    const long long h = Number(significant.empty() ? std::string_view("0") : significant);
    const long long value =
        h < 0 ? -1 : ((h * 60 + Number(minutes)) * 60 + Number(seconds)) * 100 + Number(hundredths);
    if (value < 0 || value > MaxTime)
        return Shown(text) + " liegt über " + TimeText(MaxTime) + ", der spätesten Zeit einer V24-Datei";
    time = static_cast<std::int32_t>(value);
    return {};
}

struct Field {
    std::string_view value;
    std::string unquoted; // the text of a quoted field, quotes undone; value then points here
    int line = 0;
};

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
    bool Settings(int count, Decoded& result);
    bool Header(int count);
    bool Cue(int count, TV24Cue& cue);
    bool Hex(const Field& field, TV24Cue& cue);

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    char m_separator;
    std::array<Field, ColumnCount> m_fields;
    Error m_error;
};

// The line ends in text: CRLF, LF or a lone CR each count once.
int LineEnds(std::string_view text) {
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++count;
    }
    return count;
}

char DetectSeparator(std::string_view text) {
    // The first line that is not empty decides.
    text.remove_prefix(std::min(text.find_first_not_of("\r\n"), text.size()));
    bool quoted = false;
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\r' || c == '\n'))
            break;
        else if (!quoted && (c == '\t' || c == ';' || c == ','))
            return c;
    }
    return '\t'; // one field per line: every line then misses its HEX column
}

// Reads one record (a line, or more when a quoted field holds line ends) into m_fields.
bool Reader::ReadRecord(int& count) {
    count = 0;
    while (true) {
        const int fieldLine = m_line;
        if (count == ColumnCount) {
            return Fail(fieldLine, std::to_string(ColumnCount + 1),
                        "eine Spalte zu viel; erwartet werden 5: Zeit, HEX, ASCII, Flag, Aux");
        }
        Field& field = m_fields[static_cast<std::size_t>(count)];
        field.line = fieldLine;
        if (m_pos < m_text.size() && m_text[m_pos] == '"') {
            ++m_pos;
            field.unquoted.clear();
            while (true) {
                const std::size_t quote = m_text.find('"', m_pos);
                if (quote == std::string_view::npos)
                    return Fail(fieldLine, ColumnName(count), "das Anführungszeichen wird nicht geschlossen");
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
            if (m_pos < m_text.size() && m_text[m_pos] != m_separator && m_text[m_pos] != '\r' &&
                m_text[m_pos] != '\n') {
                return Fail(m_line, ColumnName(count),
                            "nach dem schließenden Anführungszeichen folgt kein Trennzeichen");
            }
        } else {
            std::size_t end = m_pos;
            while (end < m_text.size() && m_text[end] != m_separator && m_text[end] != '\r' &&
                   m_text[end] != '\n')
                ++end;
            field.value = m_text.substr(m_pos, end - m_pos);
            m_pos = end;
        }
        ++count;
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

bool Reader::Settings(int count, Decoded& result) {
    if (count < 2)
        return Fail(m_fields[0].line, "2", "der Wert der Einstellungen fehlt");
    const std::string_view value = TrimBlanks(m_fields[1].value);
    const long long settings = Number(value);
    if (settings < 0 || settings > 255) {
        return Fail(m_fields[1].line, "2",
                    "die Einstellungen " + Shown(value) + " sind keine Zahl von 0 bis 255");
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

bool Reader::Header(int count) {
    for (int c = 1; c < ColumnCount; ++c) {
        if (c >= count)
            return Fail(m_fields[0].line, ColumnName(c), "fehlt in der Kopfzeile");
        const Field& field = m_fields[static_cast<std::size_t>(c)];
        if (!EqualsIgnoringCase(TrimBlanks(field.value), Names[static_cast<std::size_t>(c)])) {
            return Fail(field.line, ColumnName(c),
                        "die Kopfzeile nennt hier " + Shown(field.value) + " statt \"" +
                            Names[static_cast<std::size_t>(c)] + "\"");
        }
    }
    return true;
}

bool Reader::Hex(const Field& field, TV24Cue& cue) {
    std::array<std::uint8_t, TV24Cue::DataSize> bytes{};
    int count = 0;
    const std::string_view text = field.value;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // One group of digits up to the next blank: it must hold whole pairs.
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ') {
            if (HexValue(text[end]) < 0) {
                const std::size_t length = std::max<std::size_t>(Utf8Length(text.substr(end)), 1);
                return Fail(field.line, ColumnName(ColHex),
                            Shown(text.substr(end, length)) + " ist keine Hexziffer (Zeichen " +
                                std::to_string(end + 1) + ")");
            }
            ++end;
        }
        if ((end - i) % 2 != 0) {
            return Fail(field.line, ColumnName(ColHex),
                        "ungerade Anzahl Hexziffern in " + Shown(text.substr(i, end - i)));
        }
        for (; i < end; i += 2) {
            if (count < MaxBytes)
                bytes[static_cast<std::size_t>(count)] =
                    static_cast<std::uint8_t>(HexValue(text[i]) * 16 + HexValue(text[i + 1]));
            ++count;
        }
    }
    if (count > MaxBytes) {
        return Fail(field.line, ColumnName(ColHex),
                    std::to_string(count) + " Bytes; eine Zeile hält höchstens " + std::to_string(MaxBytes));
    }
    cue.SetBytes(bytes.data(), count);
    cue.Length = static_cast<std::uint8_t>(count);
    return true;
}

bool Reader::Cue(int count, TV24Cue& cue) {
    const Field& time = m_fields[ColTime];
    const std::string_view timeText = TrimBlanks(time.value);
    if (timeText.empty())
        return Fail(time.line, ColumnName(ColTime), "fehlt");
    if (EqualsIgnoringCase(timeText, SettingsName))
        return Fail(time.line, ColumnName(ColTime), "die Einstellungen stehen nur in der ersten Zeile");
    if (EqualsIgnoringCase(timeText, Names[ColTime]))
        return Fail(time.line, ColumnName(ColTime), "die Kopfzeile steht nur vor dem ersten Eintrag");
    if (std::string why = ParseTimeWhy(timeText, cue.Time); !why.empty())
        return Fail(time.line, ColumnName(ColTime), std::move(why));

    // A line ending early still names the first column it lacks.
    for (int c = ColHex; c < ColumnCount; ++c) {
        if (c >= count)
            return Fail(m_fields[static_cast<std::size_t>(count - 1)].line, ColumnName(c), "fehlt");
    }
    if (!Hex(m_fields[ColHex], cue))
        return false;

    const Field& flag = m_fields[ColFlag];
    const std::string_view flagText = TrimBlanks(flag.value);
    if (flagText.empty() || flagText == "0") {
        cue.Flag = false;
    } else if (flagText == "1") {
        cue.Flag = true;
    } else {
        return Fail(flag.line, ColumnName(ColFlag), Shown(flagText) + " ist weder 0 noch 1");
    }

    const Field& aux = m_fields[ColAux];
    const std::string_view auxText = TrimBlanks(aux.value);
    const long long value = auxText.empty() ? 0 : Number(auxText);
    if (value < 0 || value > 255)
        return Fail(aux.line, ColumnName(ColAux), Shown(auxText) + " ist keine Zahl von 0 bis 255");
    cue.AuxByte = static_cast<std::uint8_t>(value);
    return true;
}

bool Reader::Run(Decoded& out, Error& error) {
    // A byte order mark is no part of the first field.
    if (m_text.starts_with("\xEF\xBB\xBF"))
        m_pos = 3;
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
        const bool blank = std::all_of(m_fields.begin(), m_fields.begin() + count,
                                       [](const Field& f) { return f.value.empty(); });
        if (blank)
            continue;
        const std::string_view head = TrimBlanks(m_fields[0].value);
        bool ok = true;
        if (first && EqualsIgnoringCase(head, SettingsName)) {
            ok = Settings(count, result);
        } else if (result.cues.empty() && !result.header && EqualsIgnoringCase(head, Names[ColTime])) {
            ok = Header(count);
            result.header = ok;
        } else {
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

const char* ColumnName(int column) {
    return column >= 0 && column < ColumnCount ? Names[static_cast<std::size_t>(column)] : "?";
}

std::string TimeText(std::int32_t time) {
    // Widened first: the magnitude of INT32_MIN does not fit 32 bits.
    const long long t = time;
    const long long v = t < 0 ? -t : t;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%02lld", t < 0 ? "-" : "", v / 360000,
                  v / 6000 % 60, v / 100 % 60, v % 100);
    return buffer;
}

std::optional<std::int32_t> ParseTime(std::string_view text) {
    std::int32_t time = 0;
    if (!ParseTimeWhy(text, time).empty())
        return std::nullopt;
    return time;
}

void AppendLine(std::string& out, const TV24Cue& cue, const WriteOptions& options) {
    const char sep = options.separator;
    out += TimeText(cue.Time);
    out += sep;
    std::array<std::uint8_t, TV24Cue::DataSize> bytes{};
    cue.GetBytes(bytes.data(), cue.Length);
    out += cuetext::HexPairs(bytes.data(), cue.Length, true, ' ');
    out += sep;
    std::string ascii(cue.Length, '.');
    for (int i = 0; i < cue.Length; ++i) {
        const std::uint8_t b = bytes[static_cast<std::size_t>(i)];
        if (b >= 32 && b <= 126)
            ascii[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
    AppendField(out, ascii, sep);
    out += sep;
    out += cue.Flag ? '1' : '0';
    out += sep;
    out += std::to_string(cue.AuxByte);
    out += options.lineEnd;
}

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

std::string Encode(const std::vector<TV24Cue>& cues, const WriteOptions& options) {
    return EncodeCues(cues.size(), TV24List::DefaultSettings, options,
                      [&](std::size_t i) -> const TV24Cue& { return cues[i]; });
}

std::string Error::Message() const {
    return "Zeile " + std::to_string(line) + ", Spalte " + column + ": " + reason;
}

bool Decode(std::string_view text, Decoded& out, Error& error, char separator) {
    Reader reader(text, separator);
    return reader.Run(out, error);
}

} // namespace cuelines
