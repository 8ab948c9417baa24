/*
 * Converts cue data between bytes or hundredths and their text forms: times, hex pairs, plain and
 * escaped ASCII, and the settings byte. On success each reader returns an empty string, or a
 * TimeRead with an empty error; otherwise it returns a German reason. A reader writes its output
 * argument only after the whole text was accepted. Messages quote input through Quoted, which uses
 * Utf8Length so that a quoted part never splits a multi-byte character. For every time from 0 to
 * v24limits::LastTime, ReadTime reads back exactly what FormatTime wrote, and ReadOffset builds
 * signed offsets on top of ReadTime.
 */
#include "cuetext.h"

#include "v24obj.h"
#include "v24settings.h"

#include <algorithm>
#include <cstdio>

namespace cuetext {

namespace {

// Length of the UTF-8 sequence at the start of text, or 0 when it is not a valid one.
std::size_t Utf8Length(std::string_view text) {
    // The lead byte alone gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte (10xxxxxx), or a byte of 0xF8 and above, gives 0. text
    // must not be empty.
    const auto b = static_cast<unsigned char>(text[0]);
    const std::size_t length = b < 0x80             ? 1
                               : (b & 0xE0) == 0xC0 ? 2
                               : (b & 0xF0) == 0xE0 ? 3
                               : (b & 0xF8) == 0xF0 ? 4
                                                    : 0;
    // A sequence cut off by the end of text counts as broken, for example 0xC3 as the last byte.
    if (length == 0 || length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// The character at text[i] (a whole UTF-8 sequence, or one byte when it is broken), for messages.
std::string_view CharacterAt(std::string_view text, std::size_t i) {
    // At least one byte is taken, so a broken byte is still shown and the caller's position moves
    // on.
    return text.substr(i, std::max<std::size_t>(Utf8Length(text.substr(i)), 1));
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// The value of a run of digits, saturated just above every limit a time has; -1 when it is not one.
long long Number(std::string_view text) {
    if (!AllDigits(text))
        return -1;
    // Saturating at 10^12 keeps value * 10 here, and the later * 60 and * 100 in ReadTime, far
    // from overflowing long long. A capped value is still above LastTime, so it gets refused.
    constexpr long long Cap = 1'000'000'000'000LL;
    long long value = 0;
    for (char c : text)
        value = std::min(value * 10 + (c - '0'), Cap);
    return value;
}

constexpr char TimeForms[] = " ist keine Zeit der Form h:mm:ss.cc, m:ss.cc oder s.cc";

} // namespace

std::string Quoted(std::string_view text) {
    constexpr std::size_t Limit = 80; // characters
    std::string shown = "\"";
    std::size_t i = 0;
    std::size_t characters = 0;
    // The limit counts shown characters, not bytes: 80 umlauts are 160 bytes and still fit.
    while (i < text.size() && characters < Limit) {
        const std::size_t length = Utf8Length(text.substr(i));
        const auto b = static_cast<unsigned char>(text[i]);
        // A byte that starts no valid sequence, a control character or DEL each becomes one '?'
        // and counts as one character, so the output is valid UTF-8 whatever the input.
        if (length == 0 || b < 32 || b == 127) {
            shown += '?';
            ++i;
        } else {
            shown += text.substr(i, length);
            i += length;
        }
        ++characters;
    }
    // The ellipsis is added only when input remains after 80 characters; a text of exactly 80
    // characters is shown whole.
    if (i < text.size())
        shown += "…";
    return shown + '"';
}

// ---- time ------------------------------------------------------------------------------------------

std::string FormatTime(std::int32_t time) {
    // Widened first: the magnitude of INT32_MIN does not fit 32 bits.
    const long long t = time;
    // Example: 9050 hundredths gives 0 hours, 9050/6000%60 = 1 minute, 9050/100%60 = 30 seconds
    // and 50 hundredths, so 00:01:30.50. The %02lld widths are minimums, so 100 hours print as
    // 100.
    const long long v = t < 0 ? -t : t;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%02lld:%02lld:%02lld.%02lld", t < 0 ? "-" : "", v / 360000,
                  v / 6000 % 60, v / 100 % 60, v % 100);
    return buffer;
}

TimeRead ReadTime(std::string_view text) {
    TimeRead result;
    const auto refuse = [&](std::string why) {
        result.error = std::move(why);
        return result;
    };
    // Whole part and fraction.
    const std::size_t mark = text.find_first_of(".,");
    const std::string_view whole = text.substr(0, mark);
    std::string_view fraction;
    if (mark != std::string_view::npos) {
        fraction = text.substr(mark + 1);
        if (!AllDigits(fraction))
            return refuse(Quoted(text) + TimeForms);
    }
    // Up to three parts separated by colons: hours, minutes, seconds from the right.
    std::array<std::string_view, 3> parts{};
    std::size_t count = 0;
    std::string_view rest = whole;
    while (true) {
        const std::size_t colon = rest.find(':');
        // A fourth part is refused before it is stored. The check runs at the start of each round,
        // after three parts were already taken, so "1:2:3:4" fails here.
        if (count == parts.size())
            return refuse(Quoted(text) + TimeForms);
        // When no colon is left, substr(0, npos) takes the rest of whole. An empty part, as in
        // "1::30", ":30" or an empty text, fails AllDigits below.
        parts[count++] = rest.substr(0, colon);
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    for (std::size_t p = 0; p < count; ++p) {
        // The leading part takes as many digits as needed; the ones after a colon take two.
        if (!AllDigits(parts[p]) || (p > 0 && parts[p].size() != 2))
            return refuse(Quoted(text) + TimeForms);
    }
    static constexpr const char* Names[] = {"die Minuten ", "die Sekunden "};
    // Names is indexed from the right. For h:mm:ss (count 3), part 1 is minutes (index 0) and part
    // 2 is seconds (index 1); for m:ss (count 2), part 1 is seconds (index 1). The leading part
    // has no upper bound, so 90:00.00 is 90 minutes.
    for (std::size_t p = 1; p < count; ++p) {
        if (Number(parts[p]) > 59) {
            return refuse(Names[p + 3 - count - 1] + std::string(parts[p]) + " in " + Quoted(text) +
                          " liegen nicht zwischen 00 und 59");
        }
    }
    long long value = 0;
    for (std::size_t p = 0; p < count; ++p)
        value = std::min(value * 60 + Number(parts[p]), 1'000'000'000'000LL);
    value *= 100;
    if (!fraction.empty()) {
        const auto digit = [&](std::size_t i) { return i < fraction.size() ? fraction[i] - '0' : 0; };
        // Only three decimals matter: the first two are taken, the third rounds half up, and
        // missing ones count as 0. 1.995 is 100 + 90 + 9 + 1 = 200, 1.5 is 150, and digits after
        // the third are ignored.
        value += digit(0) * 10 + digit(1) + (digit(2) >= 5 ? 1 : 0);
    }
    // Because of the caps in Number and in the loop above, an absurdly long input arrives here as
    // a large value instead of a wrapped one, and is refused like any other time above LastTime.
    if (value > v24limits::LastTime)
        return refuse(Quoted(text) + " liegt über " + FormatTime(v24limits::LastTime) +
                      ", der spätesten Zeit einer V24-Datei");
    result.time = static_cast<std::int32_t>(value);
    return result;
}

TimeRead ReadOffset(std::string_view text) {
    const bool negative = text.starts_with('-');
    // Only one sign is stripped and the rest goes to ReadTime, so "+-1" and "--1" fail there. On
    // failure, ReadTime's reason is replaced by one that names the signed forms.
    if (negative || text.starts_with('+')) {
        TimeRead read = ReadTime(text.substr(1));
        if (!read.Ok())
            return {0, Quoted(text) + " ist kein Zeitabstand der Form ±h:mm:ss.cc, ±m:ss.cc oder ±s.cc"};
        // Negation cannot overflow, because ReadTime never returns more than LastTime.
        if (negative)
            read.time = -read.time;
        return read;
    }
    return ReadTime(text);
}

std::optional<std::int32_t> ParseTime(std::string_view text) {
    const TimeRead read = ReadTime(text);
    return read.Ok() ? std::optional(read.time) : std::nullopt;
}

std::optional<std::int32_t> ParseOffset(std::string_view text) {
    const TimeRead read = ReadOffset(text);
    return read.Ok() ? std::optional(read.time) : std::nullopt;
}

// ---- HEX -------------------------------------------------------------------------------------------

std::string HexPairs(const std::uint8_t* bytes, std::size_t count, bool upperCase, char separator) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // Checked first, because pitch * count - (pitch - 2) below would wrap to a huge size for zero
    // bytes.
    if (count == 0)
        return {};
    const std::size_t pitch = separator != '\0' ? 3 : 2;
    // The string is pre-filled with the separator, and only the digit positions are overwritten.
    // Two bytes with ' ' give 3*2-1 = 5 characters, "41 42"; with '\0' the pitch is 2 and every
    // position holds a digit.
    std::string text(pitch * count - (pitch - 2), separator);
    for (std::size_t i = 0; i < count; ++i) {
        text[pitch * i] = digits[bytes[i] / 16];
        text[pitch * i + 1] = digits[bytes[i] % 16];
    }
    return text;
}

std::string HexText(const TV24Cue& cue) {
    std::uint8_t bytes[TV24Cue::DataSize];
    cue.GetBytes(bytes, cue.Length);
    return HexPairs(bytes, cue.Length, true, ' ');
}

std::string ReadHex(std::string_view text, std::vector<std::uint8_t>& bytes, int maxBytes) {
    std::vector<std::uint8_t> read;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Any number of blanks before, between or after groups is skipped. Only ' ' separates, so
        // a tab is refused as a non-hex character.
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // One group of digits up to the next blank: it must hold whole pairs.
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ') {
            if (HexDigitValue(static_cast<unsigned char>(text[end])) < 0) {
                return Quoted(CharacterAt(text, end)) + " ist keine Hexziffer (Zeichen " +
                       std::to_string(end + 1) + ")";
            }
            ++end;
        }
        // Pairs cannot span a blank: "41 4243" is three bytes, while "4 142" is refused at its
        // first group.
        if ((end - i) % 2 != 0)
            return "ungerade Anzahl Hexziffern in " + Quoted(text.substr(i, end - i));
        for (; i < end; i += 2) {
            // Bytes past maxBytes are counted but not stored, so the refusal can report the full
            // count while the vector never grows beyond maxBytes.
            if (read.size() < static_cast<std::size_t>(maxBytes)) {
                read.push_back(
                    static_cast<std::uint8_t>(HexDigitValue(static_cast<unsigned char>(text[i])) * 16 +
                                              HexDigitValue(static_cast<unsigned char>(text[i + 1]))));
            }
            ++count;
        }
    }
    if (count > static_cast<std::size_t>(maxBytes))
        return std::to_string(count) + " Bytes; eine Zeile hält höchstens " + std::to_string(maxBytes);
    // bytes is assigned only on success, so after a refusal the caller keeps its previous value.
    bytes = std::move(read);
    return {};
}

// ---- ASCII -----------------------------------------------------------------------------------------

std::string AsciiText(const TV24Cue& cue, char placeholder) {
    // The string is pre-filled with the placeholder and printable bytes overwrite their slots; a
    // cue of length 0 gives an empty string.
    std::string text(cue.Length, placeholder);
    for (int i = 0; i < cue.Length; ++i) {
        const std::uint8_t b = cue.GetByte(static_cast<std::uint8_t>(i));
        if (IsPrintable(b))
            text[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
    return text;
}

std::string EscapedAscii(const std::uint8_t* bytes, std::size_t count) {
    std::string text;
    text.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = bytes[i];
        // The backslash and the three control characters get their short escapes before the
        // printable test, because '\\' is itself printable and must never stand alone.
        switch (b) {
        case '\\':
            text += "\\\\";
            break;
        case '\t':
            text += "\\t";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        default:
            if (IsPrintable(b)) {
                text += static_cast<char>(b);
            } else {
                text += "\\x";
                // A '\0' separator makes HexPairs return exactly two upper-case digits, so byte
                // 0x1B becomes \x1B, which ReadEscapedAscii reads back.
                text += HexPairs(&b, 1, true, '\0');
            }
        }
    }
    return text;
}

std::string ReadEscapedAscii(std::string_view text, std::vector<std::uint8_t>& bytes, int maxBytes) {
    constexpr char Escapes[] = "; erlaubt sind \\\\, \\t, \\n, \\r und \\xHH";
    std::vector<std::uint8_t> read;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '\\') {
            // Bytes 128 and above are refused here too. The two UTF-8 bytes of an umlaut give one
            // refusal that quotes the whole character.
            if (!IsPrintable(c)) {
                return Quoted(CharacterAt(text, i)) + " (Zeichen " + std::to_string(i + 1) +
                       ") ist kein druckbares ASCII-Zeichen; andere Bytes als \\xHH schreiben";
            }
            read.push_back(c);
            ++i;
            continue;
        }
        // A backslash at the very end sees '\0' and falls to the default case, which quotes the
        // lone backslash.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        std::size_t length = 2;
        switch (next) {
        case '\\':
            read.push_back('\\');
            break;
        case 't':
            read.push_back('\t');
            break;
        case 'n':
            read.push_back('\n');
            break;
        case 'r':
            read.push_back('\r');
            break;
        case 'x': {
            // Each digit position is checked against the end of text first, so "\x4" at the end is
            // refused without reading past it; substr(i, 4) in the message is clamped to the text.
            const int high =
                i + 2 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 2])) : -1;
            const int low = i + 3 < text.size() ? HexDigitValue(static_cast<unsigned char>(text[i + 3])) : -1;
            if (high < 0 || low < 0) {
                return Quoted(text.substr(i, 4)) + " (Zeichen " + std::to_string(i + 1) +
                       ") braucht zwei Hexziffern nach \\x";
            }
            read.push_back(static_cast<std::uint8_t>(high * 16 + low));
            // length stays 2 for every other escape; only \xHH consumes four characters.
            length = 4;
            break;
        }
        default:
            // The quote includes the whole UTF-8 character after the backslash, so "\ä" is shown
            // intact.
            return Quoted(i + 1 < text.size() ? text.substr(i, 1 + CharacterAt(text, i + 1).size())
                                              : text.substr(i, 1)) +
                   " (Zeichen " + std::to_string(i + 1) + ") ist keine gültige Folge" + Escapes;
        }
        i += length;
    }
    // The byte limit is checked only after the whole text was read, so a malformed escape anywhere
    // is reported even when the text is also too long.
    if (read.size() > static_cast<std::size_t>(maxBytes))
        return std::to_string(read.size()) + " Bytes; eine Zeile hält höchstens " + std::to_string(maxBytes);
    bytes = std::move(read);
    return {};
}

// ---- the settings byte ------------------------------------------------------------------------------

std::optional<std::array<std::string_view, 4>> SettingsParts(std::uint8_t s) {
    using namespace v24settings;
    if (!HasSettings(s))
        return std::nullopt;
    // Each code selects an entry of the matching v24settings text table.
    return std::array<std::string_view, 4>{BaudTexts[BaudCode(s)], DataBitTexts[DataBitCode(s)],
                                           ParityTexts[ParityCode(s)], StopBitTexts[StopBitCode(s)]};
}

std::string SettingsText(std::uint8_t s) {
    std::string text = std::to_string(s);
    const std::optional<std::array<std::string_view, 4>> parts = SettingsParts(s);
    if (!parts)
        return text + " (keine Einstellungen)";
    std::string inner;
    for (std::string_view part : *parts) {
        // Leading and trailing blanks are trimmed from each part and an all-blank part is skipped,
        // so only parts with text are joined with ", ".
        const std::size_t first = part.find_first_not_of(' ');
        if (first == std::string_view::npos)
            continue;
        const std::size_t last = part.find_last_not_of(' ');
        if (!inner.empty())
            inner += ", ";
        inner += part.substr(first, last - first + 1);
    }
    return text + " (" + inner + ")";
}

} // namespace cuetext
