#pragma once

#include "v24obj.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Reading and writing V24 files on disk, on top of the byte layout in v24format.h.
namespace v24 {

struct FileOutline; // v24format.h

// Outcome of a file operation; reason is a German sentence to show when ok is false. noMemory tells
// a file that could not be taken in or put out for lack of memory from one that is no V24 file.
struct FileResult {
    bool ok = false;
    QString reason;
    bool noMemory = false;
    // The user stopped the work; nothing to report.
    bool cancelled = false;
    explicit operator bool() const { return ok; }
};

// The failure for work that ran out of memory.
FileResult OutOfMemory();

// Reads the whole file into bytes in one go; bytes is untouched on failure, also when the file is
// larger than the memory left.
FileResult ReadBytes(const QString& path, QByteArray& bytes);

// Reads the file and decodes it into list, on every core and without holding the whole file in
// memory. On failure the list is untouched and reason says why: the file cannot be opened or read, is
// too short for the header, its signature differs, or it does not fit into the memory left. When
// *cancel turns true the read stops soon after with cancelled set.
FileResult ReadFile(const QString& path, TV24List& list, const std::atomic<bool>* cancel = nullptr);

// Whether ReadFile would read the file, with the same reason when not, but without holding its cues:
// the records are only read (v24::Scan). With outline, the header's fields and each record's time and
// Length byte are kept there.
FileResult CheckFile(const QString& path, FileOutline* outline = nullptr);

// Writes the list through QSaveFile: the target is replaced only once everything was written, so a
// failed save leaves the old file as it was and no temporary file behind. The records go out in time
// order; the list itself is only read, and a list with a cue too long for the file is refused before
// the target is touched.
FileResult WriteFile(const QString& path, const TV24List& list);

// Writes bytes through QSaveFile with the same guarantees.
FileResult WriteBytes(const QString& path, const char* data, qint64 size);

} // namespace v24
