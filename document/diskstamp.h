#pragma once

#include <QString>

#include <cstdint>

// What a file on disk was when the document last read or wrote it, to notice that someone else
// changed it since; -1 where it is unknown.
struct TDiskStamp {
    std::int64_t modifiedNs = -1;
    std::int64_t size = -1;

    [[nodiscard]] bool Known() const { return size >= 0; }
    friend bool operator==(const TDiskStamp&, const TDiskStamp&) = default;
};

// The file's stamp now; unknown when it does not exist.
[[nodiscard]] TDiskStamp StampOf(const QString& path);
