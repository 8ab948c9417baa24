#pragma once

#include <cstdint>
#include <string_view>

// The interface settings byte of a document: its bit fields and their status-bar texts.
// Bits 0-2 baud code, bits 3-4 parity code, bit 5 stop bits, bit 6 data bits, bit 7 carried only.
namespace v24settings {

[[nodiscard]] constexpr int BaudCode(std::uint8_t s) {
    return s & 7;
}
[[nodiscard]] constexpr int ParityCode(std::uint8_t s) {
    return (s >> 3) & 3;
}
[[nodiscard]] constexpr int StopBitCode(std::uint8_t s) {
    return (s >> 5) & 1;
}
[[nodiscard]] constexpr int DataBitCode(std::uint8_t s) {
    return (s >> 6) & 1;
}
// The byte of these codes, as the settings dialog composes it (bit 7 stays clear).
[[nodiscard]] constexpr std::uint8_t MakeSettings(int baudCode, int parityCode, int stopBitCode,
                                                  int dataBitCode) {
    return static_cast<std::uint8_t>((dataBitCode << 6) + (stopBitCode << 5) + (parityCode << 3) + baudCode);
}
static_assert(MakeSettings(BaudCode(99), ParityCode(99), StopBitCode(99), DataBitCode(99)) == 99);

// 255 means the document carries no settings.
[[nodiscard]] constexpr bool HasSettings(std::uint8_t s) {
    return s != 255;
}

// Status-bar texts, each with its leading blank. Code 6 is 31250 baud and comes after 38400.
inline constexpr std::string_view BaudTexts[8] = {" 1200 Baud",  " 2400 Baud",  " 4800 Baud",  " 9600 Baud",
                                                  " 19200 Baud", " 38400 Baud", " 31250 Baud", " ???? Baud"};
inline constexpr std::string_view DataBitTexts[2] = {" 7 bit", " 8 bit"};
inline constexpr std::string_view ParityTexts[4] = {" No parity", " Odd parity", " Even parity", " "};
inline constexpr std::string_view StopBitTexts[2] = {" 1 Stopbit", " 2 Stopbits"};

} // namespace v24settings
