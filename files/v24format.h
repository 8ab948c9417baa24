#pragma once

#include "v24limits.h"
#include "v24obj.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The byte layout of a V24 file: a 512-byte header and one fixed-size record per cue.
// Pure C++ without Qt, so that the fuzzer and the benchmarks can use it directly.
namespace v24 {

inline constexpr int HeaderSize = 512;
// "V24-FILE V2.0" followed by CR, LF and the end-of-file mark.
inline constexpr std::array<std::uint8_t, 16> Signature = {0x56, 0x32, 0x34, 0x2D, 0x46, 0x49, 0x4C, 0x45,
                                                           0x20, 0x56, 0x32, 0x2E, 0x30, 0x0D, 0x0A, 0x1A};
// Header offsets.
inline constexpr int RecordSizeOffset = 16;
inline constexpr int SettingsOffset = 20;
// Record: 3 bytes time, flag byte, aux byte, length byte, then the data.
inline constexpr int RecordFixedSize = v24limits::RecordFixedBytes;

// Outcome of a decode or encode; reason is a German sentence (UTF-8) when ok is false. noMemory: the
// data did not fit into the memory left.
struct Status {
    bool ok = false;
    std::string reason;
    bool noMemory = false;
    // Stopped on request before the end; nothing to report.
    bool cancelled = false;
    explicit operator bool() const { return ok; }
};

// Where Decode takes a file's bytes from. Read is called from several threads at once.
class ByteSource {
public:
    ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual std::uint64_t Size() const = 0;
    // The count bytes from offset on (within Size): a pointer into the source's own memory, or into
    // buffer (room for count bytes) once they were read there; null when they cannot be read, with
    // reason (German, UTF-8) saying why.
    virtual const std::uint8_t* Read(std::uint64_t offset, std::size_t count, std::uint8_t* buffer,
                                     std::string& reason) const = 0;
};

// Replaces the list (Clear, Settings, the cues in file order, then Sort) only when ok;
// otherwise the list is untouched. Never throws.
Status Decode(std::span<const std::uint8_t> bytes, TV24List& list);
// The same from any source, on every core: the records are read in blocks, each thread a range of
// them. A file in time order is read once; any other is read twice, the second time placing each
// cue straight at its sorted position. When *cancel turns true the work stops soon after, with
// cancelled set and the list untouched.
Status Decode(const ByteSource& source, TV24List& list, const std::atomic<bool>* cancel = nullptr);

// What a check learns of a file without keeping its cues.
struct FileOutline {
    std::uint8_t settings = 0;
    int recordSize = 0;
    std::size_t records = 0; // whole records: a last one cut short is left out, as Decode does
    // Only when asked for: each record's time and Length byte, in file order.
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> lengths;
};

// Reads a file as Decode does and refuses it for the same reasons in the same words, but keeps no
// cues: every record is read, the threads taking ranges of them in turn, and of several reads that
// fail the first in the file is reported. withTimes keeps each record's time and Length byte as
// well. out is untouched on failure.
Status Scan(std::span<const std::uint8_t> bytes, FileOutline& out, bool withTimes = false);
Status Scan(const ByteSource& source, FileOutline& out, bool withTimes = false);

// Refuses (ok = false, out untouched) a list holding a cue of more than v24limits::MaxCueBytes bytes or a
// time outside 0 .. v24limits::LastTime, or
// one too large for the memory left. Otherwise replaces out with the file's exact bytes: the records
// in the order TV24List::Sort would give the cues. The list itself is only read.
Status Encode(const TV24List& list, std::vector<std::uint8_t>& out);

// A file's bytes as Encode makes them for a writer.
struct EncodedFile {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};

// The same into bytes of its own, each written once on the thread that encodes its record (a vector
// would first be set to zero on one).
Status Encode(const TV24List& list, EncodedFile& out);

// The reason Encode would refuse the list, or an empty text when it can be written.
std::string CheckWritable(const TV24List& list);

} // namespace v24
