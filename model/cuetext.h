#pragma once

#include <cstdint>
#include <string>

class TV24Cue;

// The three text forms of a cue as the grid shows them. Plain ASCII, no Qt.
namespace cuetext {

// Placeholder that the grid shows for a byte outside 32..127.
inline constexpr char Unprintable = '\x01';

// hh:mm:ss.cc of a time in hundredths, modulo 24 hours.
[[nodiscard]] std::string TimeText(std::int32_t time);
// One character per data byte: the byte itself for 32..127, otherwise `placeholder`.
[[nodiscard]] std::string AsciiText(const TV24Cue& cue, char placeholder = Unprintable);
// Upper-case hex pairs separated by one blank; empty for a cue without data.
[[nodiscard]] std::string HexText(const TV24Cue& cue);

} // namespace cuetext
