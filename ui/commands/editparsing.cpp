/*
 * Turns the texts an edit hands over into values. A fixed-shape time text becomes hundredths of a
 * second. An ASCII text becomes at most MaxEditBytes bytes, falling back to the old bytes. A hex
 * text becomes bytes from adjacent digit pairs. Hex digit tests rest on cuetext::HexDigitValue,
 * where a negative result marks a non-digit.
 */
#include "editparsing.h"

#include "cuetext.h"

#include <algorithm>

namespace editparsing {

bool IsHexDigit(QChar c) {
    return cuetext::HexDigitValue(c.unicode()) >= 0;
}

int HexValue(QChar c) {
    // A negative value from HexDigitValue, meaning a non-digit, is clamped to 0.
    return std::max(cuetext::HexDigitValue(c.unicode()), 0);
}

namespace {
int DigitAt(const QString& text, int position) // position counted from 1
{
    const QChar c = text.at(position - 1);
    return c.unicode() >= u'0' && c.unicode() <= u'9' ? c.unicode() - u'0' : 0;
}
} // namespace

std::optional<std::int32_t> ParseTimeText(const QString& text) {
    if (text.size() != 11 || text.at(2) != u':' || text.at(5) != u':' || text.at(8) != u'.')
        return std::nullopt;
    const int hours = std::min(10 * DigitAt(text, 1) + DigitAt(text, 2), 23);
    const int minutes = std::min(10 * DigitAt(text, 4) + DigitAt(text, 5), 59);
    const int seconds = std::min(10 * DigitAt(text, 7) + DigitAt(text, 8), 59);
    const int hundredths = 10 * DigitAt(text, 10) + DigitAt(text, 11);
    // The result is in hundredths of a second: "01:02:03.04" gives 1*360000 + 2*6000 + 3*100 + 4 =
    // 372304, while "99" in the hours is first capped to 23.
    return hours * 360000 + minutes * 6000 + seconds * 100 + hundredths;
}

std::vector<std::uint8_t> ParseAsciiText(const QString& text, const std::vector<std::uint8_t>& oldBytes) {
    const auto n = std::min<qsizetype>(text.size(), MaxEditBytes);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n), 0);
    for (qsizetype k = 0; k < n; ++k) {
        const char16_t c = text.at(k).unicode();
        const auto index = static_cast<std::size_t>(k);
        if (c >= 32 && c <= 127)
            bytes[index] = static_cast<std::uint8_t>(c);
        else if (index < oldBytes.size())
            bytes[index] = oldBytes[index];
    }
    return bytes;
}

std::vector<std::uint8_t> ParseHexText(const QString& text) {
    std::vector<std::uint8_t> bytes;
    bool low = false;
    int high = 0;
    for (const QChar c : text) {
        // A single flag carries the state. After a first digit, the next character either
        // completes the byte or starts over. In "A 1B" the blank drops the A, so only the byte
        // 0x1B results.
        if (!low) {
            if (IsHexDigit(c)) {
                high = HexValue(c) * 16;
                low = true;
            }
        } else {
            if (IsHexDigit(c))
                bytes.push_back(static_cast<std::uint8_t>(high + HexValue(c)));
            low = false;
        }
    }
    return bytes;
}

} // namespace editparsing
