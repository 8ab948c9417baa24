#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TV24Cue;

// The three text forms of a cue as the grid shows them. Plain ASCII, no Qt.
namespace cuetext {

// Placeholder that the grid shows for a byte outside 32..127.
inline constexpr char Unprintable = '\x01';

// The one hex codec of the program, for the grid, the edits and the command line.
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

// hh:mm:ss.cc of a time in hundredths, modulo 24 hours.
[[nodiscard]] std::string TimeText(std::int32_t time);
// One character per data byte: the byte itself for 32..127, otherwise `placeholder`.
[[nodiscard]] std::string AsciiText(const TV24Cue& cue, char placeholder = Unprintable);
// Upper-case hex pairs separated by one blank; empty for a cue without data.
[[nodiscard]] std::string HexText(const TV24Cue& cue);

} // namespace cuetext
