#pragma once

#include "v24obj.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Reading and writing V24 files on disk, on top of the byte layout in v24format.h.
namespace v24 {

// Outcome of a file operation; reason is a German sentence to show when ok is false.
struct FileResult {
    bool ok = false;
    QString reason;
    explicit operator bool() const { return ok; }
};

// Reads the whole file into bytes in one go; bytes is untouched on failure.
FileResult ReadBytes(const QString& path, QByteArray& bytes);

// Reads the whole file in one go and decodes it into list. On failure the list is untouched and
// reason says why: the file cannot be opened, is too short for the header, or its signature differs.
FileResult ReadFile(const QString& path, TV24List& list);

// Writes the list through QSaveFile: the target is replaced only once everything was written, so a
// failed save leaves the old file as it was and no temporary file behind. A list with a cue too long
// for the file, or a target that cannot be opened, leaves the list untouched; otherwise the list is
// sorted by time, also when the write then fails.
FileResult WriteFile(const QString& path, TV24List& list);
// The same, with the sort by time done by sortList at the moment WriteFile would sort, so that a caller
// can keep the order it gives. sortList must leave the list sorted as TV24List::Sort does.
FileResult WriteFile(const QString& path, TV24List& list, const std::function<void()>& sortList);

// Writes bytes through QSaveFile with the same guarantees.
FileResult WriteBytes(const QString& path, const char* data, qint64 size);

} // namespace v24
