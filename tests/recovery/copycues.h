#pragma once

// Cue lists as a recovery copy keeps them (what a V24 file holds: time, flag, aux byte and the Length
// bytes, in list order), for comparing a recovered list with the one that was edited.

#include "v24obj.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

inline QByteArray CueBytes(const TV24Cue& cue) {
    QByteArray bytes(cue.Length, '\0');
    cue.GetBytes(reinterpret_cast<std::uint8_t*>(bytes.data()), cue.Length);
    return bytes;
}

// One line per cue; equal texts are equal lists for a V24 file.
inline QStringList CopyLines(const TV24List& list) {
    QStringList lines{QStringLiteral("settings %1").arg(list.Settings)};
    for (const TV24Cue& cue : list)
        lines += QStringLiteral("%1 %2 %3 %4")
                     .arg(cue.Time)
                     .arg(int(cue.Flag))
                     .arg(cue.AuxByte)
                     .arg(QString::fromLatin1(CueBytes(cue).toHex()));
    return lines;
}

// count cues in time order, cue i with time 10 * i + 5, aux i and bytes that name i.
inline TV24List NumberedList(int count, std::uint8_t settings = 99) {
    TV24List list;
    list.Settings = settings;
    for (int i = 0; i < count; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = 10 * i + 5;
        cue.AuxByte = static_cast<std::uint8_t>(i);
        cue.Flag = i % 7 == 0;
        const QByteArray bytes = QByteArray::number(i) + '\r';
        cue.SetBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), int(bytes.size()));
        cue.Length = static_cast<std::uint8_t>(bytes.size());
    }
    return list;
}
