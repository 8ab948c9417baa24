/*
 * Writes one log line to stderr: the UTC time with milliseconds, the level's name and the text,
 * flushed at once so no line waits in a buffer.
 */
#include "log.h"

#include <QDateTime>

#include <cstdio>

namespace remote {

void Log(Level level, const QString& text) {
    const char* name = level == Level::Info ? "INFO" : level == Level::Warning ? "WARN" : "ERROR";
    const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8() + ' ' +
                            name + ' ' + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace remote
