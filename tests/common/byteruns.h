#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

#include <cstdint>

// Byte strings for test tables: hex pairs, where a pair followed by xN stands N times
// ("41AAx3" = 41 AA AA AA); commas and blanks between items are ignored.
inline QByteArray RunBytes(const QString& text) {
    QByteArray out;
    static const QRegularExpression item(QStringLiteral("([0-9A-Fa-f]{2})(?:x(\\d+))?"));
    for (const QRegularExpressionMatch& m : item.globalMatch(text)) {
        const char byte = char(m.captured(1).toInt(nullptr, 16));
        out += QByteArray(m.captured(2).isEmpty() ? 1 : m.captured(2).toInt(), byte);
    }
    return out;
}

// The same notation back, runs of more than two equal bytes as xN.
inline QString RunText(const std::uint8_t* data, int length) {
    QString out;
    for (int i = 0; i < length;) {
        int run = 1;
        while (i + run < length && data[i + run] == data[i])
            ++run;
        const QString pair = QStringLiteral("%1").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
        out += run > 2 ? QStringLiteral("%1x%2").arg(pair).arg(run) : pair.repeated(run);
        i += run;
    }
    return out;
}
