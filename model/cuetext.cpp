#include "cuetext.h"

#include "v24obj.h"

#include <cstdio>

namespace cuetext {

std::string TimeText(std::int32_t time) {
    constexpr std::int32_t Day = 8640000;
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
        if (b >= 32 && b <= 127)
            text[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
    return text;
}

std::string HexText(const TV24Cue& cue) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    if (cue.Length == 0)
        return {};
    std::string text(3 * static_cast<std::size_t>(cue.Length) - 1, ' ');
    for (int i = 0; i < cue.Length; ++i) {
        const std::uint8_t b = cue.GetByte(static_cast<std::uint8_t>(i));
        text[3 * static_cast<std::size_t>(i)] = Digits[b / 16];
        text[3 * static_cast<std::size_t>(i) + 1] = Digits[b % 16];
    }
    return text;
}

} // namespace cuetext
