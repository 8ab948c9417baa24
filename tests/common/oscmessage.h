#pragma once

#include <QByteArray>
#include <QList>

#include <cstdlib>
#include <lo/lo.h>

// An OSC message with string arguments, as a controller sends it, in liblo's format.
inline QByteArray OscMessage(const char* path, const QList<QByteArray>& args = {}) {
    lo_message message = lo_message_new();
    for (const QByteArray& a : args)
        lo_message_add_string(message, a.constData());
    std::size_t size = 0;
    void* data = lo_message_serialise(message, path, nullptr, &size);
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    std::free(data);
    lo_message_free(message);
    return bytes;
}
