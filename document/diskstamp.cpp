/*
 * Stamps a file through stat with its modification time in nanoseconds and its size, unknown when
 * stat fails.
 */
#include "diskstamp.h"

#include <QFile>

#include <sys/stat.h>

TDiskStamp StampOf(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_size)};
}
