#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Parsing of the texts that the grid's editor hands over when an edit ends.
namespace editparsing {

// At most this many data bytes are stored by an edit.
inline constexpr int MaxEditBytes = 16;

[[nodiscard]] bool IsHexDigit(QChar c);
// The digit's value 0..15; 0 for any other character.
[[nodiscard]] int HexValue(QChar c);

// hh:mm:ss.cc with ':' at positions 3 and 6 and '.' at 9 (counted from 1), exactly 11 characters.
// Each digit position is read on its own (a blank or other character counts as 0); hours are limited
// to 23, minutes and seconds to 59. No value for a text of another shape.
[[nodiscard]] std::optional<std::int32_t> ParseTimeText(const QString& text);

// The bytes of an ASCII edit: its first 16 characters; a character outside 32..127 stands for the old
// byte at its position (0 past the old data).
[[nodiscard]] std::vector<std::uint8_t> ParseAsciiText(const QString& text,
                                                       const std::vector<std::uint8_t>& oldBytes);

// The bytes of a HEX edit: only two adjacent hex digits make a byte; anything else is skipped and a
// lone first digit is dropped.
[[nodiscard]] std::vector<std::uint8_t> ParseHexText(const QString& text);

} // namespace editparsing
