#pragma once

#include "cuetext.h"
#include "v24obj.h"

#include <QString>

#include <cstdint>
#include <string>

// The grid's own rules for its cell texts, on top of the cue-text codec: times modulo 24 hours, and
// bytes 32..127 as themselves with every other byte as the character of code 1. The windows that
// name a grid line's time (timing check, playback) show it the same way.
namespace gridtexts {

inline constexpr std::int32_t Day = 8640000; // 24 hours in hundredths
inline constexpr char Unprintable = '\x01';

// hh:mm:ss.cc of a time modulo 24 hours.
[[nodiscard]] inline QString TimeText(std::int32_t time) {
    return QString::fromStdString(cuetext::FormatTime(time % Day));
}

// One character per data byte: the byte itself for 32..127, otherwise code 1.
[[nodiscard]] inline QString AsciiText(const TV24Cue& cue) {
    std::string text(cue.Length, Unprintable);
    for (int i = 0; i < cue.Length; ++i) {
        const std::uint8_t b = cue.GetByte(static_cast<std::uint8_t>(i));
        if (b >= 32 && b <= 127)
            text[static_cast<std::size_t>(i)] = static_cast<char>(b);
    }
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace gridtexts
