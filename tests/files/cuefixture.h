#pragma once

#include "v24format.h"
#include "v24obj.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>

// Small builders for cue lists and V24 file bytes, shared by the file tests.
struct CueDef {
    std::int32_t time = 0;
    QByteArray data;
    bool flag = false;
    std::uint8_t aux = 0;
    int length = -1; // -1: the size of data
};
Q_DECLARE_METATYPE(CueDef)
using CueDefs = QList<CueDef>;

inline CueDef Cue(std::int32_t time, const char* hex = "", bool flag = false, std::uint8_t aux = 0,
                  int length = -1) {
    return {time, QByteArray::fromHex(hex), flag, aux, length};
}

inline TV24List ListOf(const CueDefs& defs, int settings = 99) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
    for (const CueDef& def : defs) {
        TV24Cue cue;
        cue.Time = def.time;
        cue.Flag = def.flag;
        cue.AuxByte = def.aux;
        for (int i = 0; i < def.data.size(); ++i)
            cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(def.data[i]));
        cue.Length = static_cast<std::uint8_t>(def.length < 0 ? def.data.size() : def.length);
        list.Add(std::move(cue));
    }
    return list;
}

// A 512-byte header with the signature, the record size and the settings byte.
inline QByteArray Header(int recordSize, int settings) {
    QByteArray header(v24::HeaderSize, '\0');
    for (std::size_t i = 0; i < v24::Signature.size(); ++i)
        header[qsizetype(i)] = char(v24::Signature[i]);
    header[v24::RecordSizeOffset] = char(recordSize);
    header[v24::SettingsOffset] = char(settings);
    return header;
}

inline QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

inline QByteArray ToQByteArray(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The list's times in order, and each cue's aux byte, which the tests use as a tag.
// The file bytes the writer makes of a list; empty when it refuses the list.
inline QByteArray Encoded(const TV24List& list) {
    std::vector<std::uint8_t> bytes;
    return v24::Encode(list, bytes).ok ? ToQByteArray(bytes) : QByteArray();
}

inline QList<std::int32_t> TimesOf(const TV24List& list) {
    QList<std::int32_t> times;
    for (int i = 0; i < list.Count(); ++i)
        times += list.GetCue(i).Time;
    return times;
}
