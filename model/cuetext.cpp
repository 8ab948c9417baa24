/*
 * Formats a cue's time, printable bytes and data bytes as text; HexPairs is also shared with other
 * callers.
 */
#include "cuetext.h"

#include "v24obj.h"

#include <cstdio>

namespace cuetext {

std::string TimeText(std::int32_t time) {
    constexpr std::int32_t Day = 8640000;
    // Times wrap at a day of 8,640,000 hundredths: 360,150 gives 01:00:01.50.
    const std::int32_t v = time % Day;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%2.2d:%2.2d:%2.2d.%2.2d", v / 360000, (v % 360000) / 6000,
                  (v % 6000) / 100, v % 100);
    return buffer;
}

std::string AsciiText(const TV24Cue& cue, char placeholder) {
    std::string text(cue.Length, placeholder);
    for (int i = 0; i < cue.Length; ++i) {
        const std::uint8_t b = cue.GetByte(static_cast<std::uint8_t>(i));
        // 127 counts as printable here, while every byte outside 32..127 keeps the placeholder the
        // string was filled with.
        if (b >= 32 && b <= 127)
            text[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
    return text;
}

std::string HexPairs(const std::uint8_t* bytes, std::size_t count, bool upperCase, char separator) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    // The early return is needed because with a count of 0 the size below would wrap around as an
    // unsigned value.
    if (count == 0)
        return {};
    // With a separator each byte takes three characters and the last one drops its trailing
    // separator: 3 bytes give 3 * 3 - 1 = 8 characters. The string is prefilled with the
    // separator, so only the digits are written.
    const std::size_t pitch = separator != '\0' ? 3 : 2;
    std::string text(pitch * count - (pitch - 2), separator);
    for (std::size_t i = 0; i < count; ++i) {
        text[pitch * i] = digits[bytes[i] / 16];
        text[pitch * i + 1] = digits[bytes[i] % 16];
    }
    return text;
}

std::string HexText(const TV24Cue& cue) {
    // Sized to DataSize, the most a cue holds, so any Length fits.
    std::uint8_t bytes[TV24Cue::DataSize];
    cue.GetBytes(bytes, cue.Length);
    return HexPairs(bytes, cue.Length, true, ' ');
}

} // namespace cuetext
