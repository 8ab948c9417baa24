#pragma once

#include "diskstamp.h"
#include "v24obj.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// The recovery copy of a document with unsaved changes: what the editor writes to the state folder
// while the user edits, so that a program that dies loses at most the last autosave interval.
//
// One file per program, our own layout, all numbers little-endian:
//   "KDZKOPIE" then u32 length of the fields that follow, the fields (when written in ms since the
//   epoch i64, the original file's modification time in ns i64 and size i64 (-1 each when unknown),
//   the original name as u32 length + UTF-8 (empty: untitled), the cue count u32, whether a list
//   order follows u8), then u64 length + the V24 file's bytes exactly as Save writes them, then, when
//   the list was not in time order, one u32 per line: the line's place among the file's records; and
//   last a CRC-32 of everything before it.
// The file is written aside and renamed over the last copy, so a torn copy can only come from a
// broken disk; the reader refuses it with a reason instead of guessing.
namespace recovery {

struct TDocumentCopy {
    QString name; // the document's file, empty while it has none
    std::int64_t writtenMs = 0;
    TDiskStamp stamp; // of name when the document last read or wrote it
    TV24List list;
};

// What a recovery file holds.
struct TCopyContents {
    bool ok = false;
    QString reason; // German, when not ok
    TDocumentCopy copy;
};

// "Unbenannt" for a document without a name, else the name as the user sees paths.
[[nodiscard]] QString ShownName(const QString& name);

// A copy in three pieces that follow each other in the file, so that the largest, the V24 file,
// is written as it is and never copied once more.
struct TCopyParts {
    std::vector<std::uint8_t> head; // the mark, the fields and the V24 file's length
    std::vector<std::uint8_t> file; // the V24 file
    std::vector<std::uint8_t> tail; // the order, when there is one, and the checksum
};
bool EncodeCopyParts(const TV24List& list, const QString& name, std::int64_t writtenMs,
                     const TDiskStamp& stamp, TCopyParts& out, QString& error);

// Encodes a copy into out; false with a German reason when the list cannot be written as a V24 file
// (then out is untouched). Reads the list only.
bool EncodeCopy(const TV24List& list, const QString& name, std::int64_t writtenMs, const TDiskStamp& stamp,
                std::vector<std::uint8_t>& out, QString& error);
// Decodes a copy; never throws, refuses anything but a whole, intact copy.
[[nodiscard]] TCopyContents DecodeCopy(std::span<const std::uint8_t> bytes);

} // namespace recovery
