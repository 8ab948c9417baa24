#include "v24format.h"

#include "cuetext.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace v24 {

namespace {

std::string Text(int value) {
    return std::to_string(value);
}

// Bytes already in memory: read in place.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes)
        : m_bytes(bytes) {}
    [[nodiscard]] std::uint64_t Size() const override { return m_bytes.size(); }
    const std::uint8_t* Read(std::uint64_t offset, std::size_t /*count*/, std::uint8_t* /*buffer*/,
                             std::string& /*reason*/) const override {
        return m_bytes.data() + offset;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

std::int32_t TimeOf(const std::uint8_t* record) {
    return record[0] | (record[1] << 8) | (record[2] << 16);
}

// Fills a zero cue from its record; room is what the record holds beyond its fixed fields.
void DecodeCue(TV24Cue& cue, const std::uint8_t* record, int room) {
    cue.Time = TimeOf(record);
    cue.Flag = (record[3] & 0x80) != 0;
    cue.AuxByte = record[4];
    cue.Length = record[5];
    // A Length beyond the record keeps its value; the positions past the record read as 0.
    cue.SetBytes(record + RecordFixedSize, std::min<int>(cue.Length, room));
}

using Block = std::vector<TV24Cue>;
constexpr std::size_t BlockCues = TV24List::DefaultBlockSize;
constexpr int BlockShift = TV24List::DefaultBlockShift;

// One decode: the cues go into blocks of the list's size, each block read and filled by the thread
// whose range holds it.
class Decoder {
public:
    Decoder(const ByteSource& source, int recordSize, std::size_t records, const std::atomic<bool>* cancel)
        : m_source(source)
        , m_recordSize(static_cast<std::size_t>(recordSize))
        , m_room(recordSize - RecordFixedSize)
        , m_records(records)
        , m_blocks((records + BlockCues - 1) / BlockCues)
        , m_parts(static_cast<std::size_t>(
              std::clamp<int>(v24detail::ThreadsFor(records), 1, std::max<int>(1, int(m_blocks.size())))))
        , m_errors(m_parts)
        , m_cancel(cancel) {}

    // The cues in time order, or false with Failure() or Cancelled().
    bool Run(std::vector<Block>& out) {
        if (!InOrder()) {
            if (Stopped())
                return false;
            std::vector<int> ranks = SortedRanks(std::span(m_times.get(), m_records));
            m_times.reset();
            if (!Scatter(ranks))
                return false;
        }
        out = std::move(m_blocks);
        return true;
    }
    [[nodiscard]] bool Cancelled() const { return m_cancel != nullptr && m_cancel->load(); }
    // Of several failed reads the first in the file, whichever thread met it first.
    [[nodiscard]] std::string Failure() const {
        const ReadError* first = nullptr;
        for (const ReadError& error : m_errors)
            if (!error.reason.empty() && (first == nullptr || error.block < first->block))
                first = &error;
        return first != nullptr ? first->reason : std::string();
    }

private:
    [[nodiscard]] std::size_t CuesIn(std::size_t block) const {
        return std::min(BlockCues, m_records - block * BlockCues);
    }
    [[nodiscard]] bool Stopped() const { return Cancelled() || !Failure().empty(); }
    // The records of a block, read into buffer unless the source holds them.
    const std::uint8_t* ReadBlock(std::size_t block, std::vector<std::uint8_t>& buffer, std::size_t part) {
        const std::size_t bytes = CuesIn(block) * m_recordSize;
        buffer.resize(bytes);
        ReadError& error = m_errors[part];
        const std::uint8_t* records =
            m_source.Read(HeaderSize + block * BlockCues * m_recordSize, bytes, buffer.data(), error.reason);
        if (records == nullptr)
            error.block = block;
        return records;
    }

    // Runs work(block, buffer, part) for every block, the threads taking the next block in turn, so
    // that a thread the system holds back delays no range of its own. Ends early on a cancel or a
    // failed read.
    template <class Work> void EachBlock(const Work& work) {
        std::atomic<std::size_t> next{0};
        v24detail::RunParts(m_parts, [&](std::size_t part) {
            std::vector<std::uint8_t> buffer;
            for (std::size_t b = next++; b < m_blocks.size(); b = next++) {
                // A thread ends at its own failure only: every block before it is still read by
                // another, so that the failure reported is the first in the file.
                if (Cancelled() || !m_errors[part].reason.empty())
                    return;
                work(b, buffer, part);
            }
        });
    }

    // The first read: the blocks are decoded in file order while the times rise; from the first fall
    // on only the times are gathered, for a sort. True when the whole file is in time order and
    // decoded.
    bool InOrder() {
        std::atomic<bool> fallen{false};
        // Not touched, so never taken from the system, while the file is in order.
        m_times.reset(new std::int32_t[std::max<std::size_t>(m_records, 1)]);
        EachBlock([&](std::size_t b, std::vector<std::uint8_t>& buffer, std::size_t part) {
            const std::uint8_t* records = ReadBlock(b, buffer, part);
            if (records == nullptr)
                return;
            const std::size_t n = CuesIn(b);
            if (!fallen.load(std::memory_order_relaxed)) {
                Block& block = m_blocks[b];
                block.reserve(n);
                std::int32_t previous = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const std::uint8_t* record = records + i * m_recordSize;
                    const std::int32_t time = TimeOf(record);
                    if (time < previous) {
                        fallen.store(true, std::memory_order_relaxed);
                        break;
                    }
                    previous = time;
                    DecodeCue(block.emplace_back(), record, m_room);
                }
                if (block.size() == n)
                    return;
                Block().swap(block);
            }
            for (std::size_t i = 0; i < n; ++i)
                m_times[b * BlockCues + i] = TimeOf(records + i * m_recordSize);
        });
        if (Stopped())
            return false;
        if (!fallen) {
            // Each block rose on its own; where they meet decides the rest.
            bool rises = true;
            for (std::size_t b = 1; b < m_blocks.size() && rises; ++b)
                rises = m_blocks[b - 1].back().Time <= m_blocks[b].front().Time;
            if (rises) {
                m_times.reset();
                return true;
            }
        }
        // The times of the blocks decoded before the fall; the cues are given back.
        EachBlock([&](std::size_t b, std::vector<std::uint8_t>& /*buffer*/, std::size_t /*part*/) {
            Block& block = m_blocks[b];
            for (std::size_t i = 0; i < block.size(); ++i)
                m_times[b * BlockCues + i] = block[i].Time;
            Block().swap(block);
        });
        return false;
    }

    // The second read: each cue decoded straight into its place in time order.
    bool Scatter(const std::vector<int>& ranks) {
        EachBlock([&](std::size_t b, std::vector<std::uint8_t>& /*buffer*/, std::size_t /*part*/) {
            m_blocks[b].resize(CuesIn(b));
        });
        EachBlock([&](std::size_t b, std::vector<std::uint8_t>& buffer, std::size_t part) {
            const std::uint8_t* records = ReadBlock(b, buffer, part);
            if (records == nullptr)
                return;
            const std::size_t n = CuesIn(b);
            const int* rank = ranks.data() + b * BlockCues;
            const auto at = [this, rank](std::size_t i) -> TV24Cue& {
                const auto to = static_cast<std::size_t>(rank[i]);
                return m_blocks[to >> BlockShift][to & (BlockCues - 1)];
            };
            // The cues are written out of order: fetch their places early.
            constexpr std::size_t Ahead = 16;
            for (std::size_t i = 0; i < std::min(n, Ahead); ++i)
                __builtin_prefetch(&at(i), 1);
            for (std::size_t i = 0; i < n; ++i) {
                if (i + Ahead < n)
                    __builtin_prefetch(&at(i + Ahead), 1);
                DecodeCue(at(i), records + i * m_recordSize, m_room);
            }
        });
        return !Stopped();
    }

    const ByteSource& m_source;
    const std::size_t m_recordSize;
    const int m_room;
    const std::size_t m_records;
    std::vector<Block> m_blocks;
    const std::size_t m_parts;
    struct ReadError {
        std::size_t block = 0;
        std::string reason; // empty while every read succeeded
    };
    std::vector<ReadError> m_errors; // one per part, so that no two threads write the same
    std::unique_ptr<std::int32_t[]> m_times;
    const std::atomic<bool>* m_cancel;
};

} // namespace

Status Decode(std::span<const std::uint8_t> bytes, TV24List& list) {
    return Decode(MemorySource(bytes), list);
}

namespace {

// What the header says of the records behind it.
struct Layout {
    int recordSize = 0;
    std::uint8_t settings = 0;
    std::size_t records = 0;
};

// Reads and checks the header: the one place that decides whether a file is refused before its
// records, so that the reader and the check refuse the same files with the same words.
Status ReadLayout(const ByteSource& source, Layout& layout) {
    const std::uint64_t size = source.Size();
    if (size < static_cast<std::uint64_t>(HeaderSize)) {
        return {false, "Die Datei ist zu kurz für den Dateikopf (" + std::to_string(size) + " von " +
                           Text(HeaderSize) + " Bytes)."};
    }
    std::array<std::uint8_t, HeaderSize> headerBuffer{};
    std::string reason;
    const std::uint8_t* header = source.Read(0, HeaderSize, headerBuffer.data(), reason);
    if (header == nullptr)
        return {false, reason};
    for (std::size_t i = 0; i < Signature.size(); ++i) {
        if (header[i] != Signature[i]) {
            return {false,
                    "Die Kennung \"V24-FILE V2.0\" am Dateianfang stimmt nicht (Byte " + Text(int(i)) + ")."};
        }
    }
    const int recordSize = header[RecordSizeOffset];
    // A size of 0 would never advance; below 6 a record cannot hold its fixed fields.
    if (recordSize < RecordFixedSize) {
        return {false, "Die Satzlänge im Dateikopf ist " + Text(recordSize) + "; sie muss mindestens " +
                           Text(RecordFixedSize) + " Bytes betragen."};
    }
    // A last record cut short is left out.
    const std::uint64_t records = (size - HeaderSize) / static_cast<std::uint64_t>(recordSize);
    if (records > static_cast<std::uint64_t>(v24limits::MaxRecords)) {
        return {false, "Die Datei enthält zu viele Einträge."};
    }
    layout = {recordSize, header[SettingsOffset], static_cast<std::size_t>(records)};
    return {true, {}};
}

std::string NoMemoryFor(std::size_t records) {
    return "Nicht genügend Arbeitsspeicher für " + std::to_string(records) + " Einträge.";
}

} // namespace

Status Decode(const ByteSource& source, TV24List& list, const std::atomic<bool>* cancel) {
    Layout layout;
    if (Status read = ReadLayout(source, layout); !read)
        return read;
    const std::size_t records = layout.records;
    const int recordSize = layout.recordSize;

    try {
        // Built aside, so that a failure leaves the caller's list as it was.
        Decoder decoder(source, recordSize, records, cancel);
        std::vector<Block> blocks;
        if (!decoder.Run(blocks)) {
            if (decoder.Cancelled())
                return {false, {}, false, true};
            return {false, decoder.Failure()};
        }
        TV24List fresh;
        fresh.Settings = layout.settings;
        fresh.AdoptBlocks(std::move(blocks));
        list = std::move(fresh);
    } catch (const std::bad_alloc&) {
        return {false, NoMemoryFor(records), true};
    }
    return {true, {}};
}

namespace {

// Bytes a check reads at a time: few calls into the system, and a buffer that stays in the cache.
constexpr std::size_t ScanChunkBytes = std::size_t{128} << 10;

} // namespace

Status Scan(std::span<const std::uint8_t> bytes, FileOutline& out, bool withTimes) {
    return Scan(MemorySource(bytes), out, withTimes);
}

Status Scan(const ByteSource& source, FileOutline& out, bool withTimes) {
    Layout layout;
    if (Status read = ReadLayout(source, layout); !read)
        return read;
    const std::size_t records = layout.records;
    const auto recordSize = static_cast<std::size_t>(layout.recordSize);
    try {
        FileOutline outline;
        outline.settings = layout.settings;
        outline.recordSize = layout.recordSize;
        outline.records = records;
        if (withTimes) {
            outline.times.resize(records);
            outline.lengths.resize(records);
        }
        const std::size_t perChunk = std::max<std::size_t>(1, ScanChunkBytes / recordSize);
        const std::size_t chunks = (records + perChunk - 1) / perChunk;
        const auto parts = static_cast<std::size_t>(std::clamp<int>(
            v24detail::ThreadsFor(records), 1, static_cast<int>(std::max<std::size_t>(1, chunks))));
        // The first chunk known to fail; a thread leaves out the chunks behind it, but reads every
        // one before it, so that the failure reported is the first in the file.
        std::atomic<std::size_t> firstBad{std::numeric_limits<std::size_t>::max()};
        struct Failure {
            std::size_t chunk = std::numeric_limits<std::size_t>::max();
            std::string reason;
        };
        std::vector<Failure> failures(parts); // one per thread, so that no two write the same
        std::atomic<std::size_t> next{0};
        v24detail::RunParts(parts, [&](std::size_t part) {
            const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[perChunk * recordSize]);
            for (std::size_t c = next++; c < chunks; c = next++) {
                if (c > firstBad.load(std::memory_order_relaxed))
                    return;
                const std::size_t first = c * perChunk;
                const std::size_t n = std::min(perChunk, records - first);
                std::string reason;
                const std::uint8_t* chunk =
                    source.Read(HeaderSize + first * recordSize, n * recordSize, buffer.get(), reason);
                if (chunk == nullptr) {
                    failures[part] = {c, std::move(reason)};
                    std::size_t known = firstBad.load();
                    while (c < known && !firstBad.compare_exchange_weak(known, c)) {
                    }
                    return;
                }
                if (withTimes) {
                    std::int32_t* times = outline.times.data() + first;
                    std::uint8_t* lengths = outline.lengths.data() + first;
                    for (std::size_t i = 0; i < n; ++i, chunk += recordSize) {
                        times[i] = TimeOf(chunk);
                        lengths[i] = chunk[5];
                    }
                }
            }
        });
        const auto failed =
            std::min_element(failures.begin(), failures.end(),
                             [](const Failure& a, const Failure& b) { return a.chunk < b.chunk; });
        if (failed->chunk != std::numeric_limits<std::size_t>::max())
            return {false, failed->reason};
        out = std::move(outline);
    } catch (const std::bad_alloc&) {
        return {false, NoMemoryFor(records), true};
    }
    return {true, {}};
}

namespace {

// What one pass over a list finds out before it is written.
struct Survey {
    int firstUnwritable = -1; // the first cue a file cannot hold, -1 for none
    std::uint8_t longest = 0;
    bool sorted = true;
};

// Walks the cues of [from, to) block by block: visit(cue, index).
template <class Visit> void EachCue(const TV24List& list, int from, int to, const Visit& visit) {
    for (int i = from; i < to;) {
        const TV24List::TBlockView<const TV24Cue> block = list.BlockAt(i);
        const int end = std::min(to, block.first + static_cast<int>(block.cues.size()));
        for (; i < end; ++i)
            visit(block.cues[static_cast<std::size_t>(i - block.first)], i);
    }
}

// Ranges of the list for the threads, in order.
std::size_t PartsFor(int count) {
    return static_cast<std::size_t>(
        v24detail::ThreadsFor(static_cast<std::size_t>(std::max(count, 0)), 1 << 16));
}
int PartStart(int count, std::size_t part, std::size_t parts) {
    return static_cast<int>(static_cast<std::size_t>(count) * part / parts);
}

// One pass on every core.
Survey SurveyList(const TV24List& list) {
    const int count = list.Count();
    const std::size_t parts = PartsFor(count);
    std::vector<Survey> found(parts);
    v24detail::RunParts(parts, [&](std::size_t part) {
        const int from = PartStart(count, part, parts);
        const int to = PartStart(count, part + 1, parts);
        // The cue before the range, for the order across its start.
        std::int32_t previous =
            from > 0 ? list.GetCue(from - 1).Time : std::numeric_limits<std::int32_t>::min();
        // Kept in locals: through the shared vector every cue would store and reload them.
        Survey mine;
        EachCue(list, from, to, [&](const TV24Cue& cue, int i) {
            const std::int32_t time = cue.Time;
            const std::uint8_t length = cue.Length;
            if (mine.firstUnwritable < 0 && (length > v24limits::MaxCueBytes || !v24limits::TimeFits(time)))
                mine.firstUnwritable = i;
            mine.longest = std::max(mine.longest, length);
            mine.sorted = mine.sorted && previous <= time;
            previous = time;
        });
        found[part] = mine;
    });
    Survey all;
    for (const Survey& part : found) {
        if (all.firstUnwritable < 0)
            all.firstUnwritable = part.firstUnwritable;
        all.longest = std::max(all.longest, part.longest);
        all.sorted = all.sorted && part.sorted;
    }
    return all;
}

std::string UnwritableReason(const TV24List& list, int index) {
    const TV24Cue& cue = list.GetCue(index);
    if (cue.Length > v24limits::MaxCueBytes) {
        return "Der Eintrag " + Text(index + 1) + " (" + cuetext::FormatTime(cue.Time) + ") hat " +
               Text(cue.Length) + " Datenbytes; eine V24-Datei fasst höchstens " +
               Text(v24limits::MaxCueBytes) + " je Eintrag.";
    }
    // A record keeps 24 bits of the time: cutting the rest would move the cue without a word.
    return "Der Eintrag " + Text(index + 1) + " hat die Zeit " + cuetext::FormatTime(cue.Time) +
           "; eine V24-Datei fasst nur Zeiten von " + cuetext::FormatTime(0) + " bis " +
           cuetext::FormatTime(v24limits::LastTime) + ".";
}

std::size_t FileSize(const TV24List& list, const Survey& survey) {
    return HeaderSize +
           static_cast<std::size_t>(list.Count()) * (survey.longest + std::size_t{RecordFixedSize});
}

// Puts cues into records of one size. The data of a short cue goes out as a fixed 16 bytes, read from
// the cue as two words, with those at and above its Length masked to zero: copying and clearing
// exactly as many bytes as each cue holds mispredicts a branch or two on nearly every cue of a real
// list, whose lengths vary, and costs more than the copy itself.
class RecordWriter {
public:
    explicit RecordWriter(std::size_t recordSize)
        : m_room(recordSize - RecordFixedSize) {}

    [[gnu::always_inline]] void Put(const TV24Cue& cue, std::uint8_t* record) const {
        const auto time = static_cast<std::uint32_t>(cue.Time);
        const std::uint8_t length = cue.Length;
        record[0] = static_cast<std::uint8_t>(time);
        record[1] = static_cast<std::uint8_t>(time >> 8);
        record[2] = static_cast<std::uint8_t>(time >> 16);
        record[3] = cue.Flag ? 0x80 : 0;
        record[4] = cue.AuxByte;
        record[5] = length;
        std::uint8_t* data = record + RecordFixedSize;
        if (length > Short) {
            // Only the Length bytes: old bytes above a shortened Length stay out of the file.
            cue.GetBytes(data, length);
            std::memset(data + length, 0, m_room - length);
            return;
        }
        const std::uint64_t low = Word<0>(cue) & Masks[length][0];
        const std::uint64_t high = Word<WordBytes>(cue) & Masks[length][1];
        // The room is the same for every record: these stores take the same branches each time.
        if (m_room >= Short) {
            Store(low, data);
            Store(high, data + WordBytes);
            if (m_room > Short)
                std::memset(data + Short, 0, m_room - Short);
        } else {
            Store(low, data, std::min(m_room, WordBytes));
            if (m_room > WordBytes)
                Store(high, data + WordBytes, m_room - WordBytes);
        }
    }

private:
    static constexpr std::size_t WordBytes = sizeof(std::uint64_t);
    // The bytes a cue keeps in itself, read without a call.
    static constexpr std::size_t Short = 2 * WordBytes;
    static_assert(Short <= TV24Cue::InlineSize);

    // Bytes From..From + 7 of the cue, the first in the lowest bits: written out with constant
    // places, so that the compiler makes one load of them.
    template <std::size_t From, std::size_t... K>
    static std::uint64_t Word(const TV24Cue& cue, std::index_sequence<K...> /*bytes*/) {
        return ((std::uint64_t{cue.GetByte(static_cast<std::uint8_t>(From + K))} << (8 * K)) | ...);
    }
    template <std::size_t From> static std::uint64_t Word(const TV24Cue& cue) {
        return Word<From>(cue, std::make_index_sequence<WordBytes>());
    }
    // The whole word (one store), or its first count bytes.
    static void Store(std::uint64_t word, std::uint8_t* to) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(to, &word, WordBytes);
        } else {
            Store(word, to, WordBytes);
        }
    }
    static void Store(std::uint64_t word, std::uint8_t* to, std::size_t count) {
        for (std::size_t k = 0; k < count; ++k)
            to[k] = static_cast<std::uint8_t>(word >> (8 * k));
    }

    // Masks[n]: the low and the high word with n bytes kept, the rest cleared.
    static constexpr auto Masks = [] {
        std::array<std::array<std::uint64_t, 2>, Short + 1> masks{};
        for (std::size_t n = 0; n <= Short; ++n)
            for (std::size_t k = 0; k < n; ++k)
                masks[n][k / WordBytes] |= std::uint64_t{0xFF} << (8 * (k % WordBytes));
        return masks;
    }();

    std::size_t m_room;
};

// Writes every byte of the file into out (FileSize bytes), the records on every core.
void EncodeInto(const TV24List& list, const Survey& survey, std::uint8_t* out) {
    const int count = list.Count();
    const std::size_t recordSize = survey.longest + std::size_t{RecordFixedSize};
    std::fill(out, out + HeaderSize, 0);
    std::copy(Signature.begin(), Signature.end(), out);
    out[RecordSizeOffset] = static_cast<std::uint8_t>(recordSize);
    out[SettingsOffset] = list.Settings;
    // The position in the list of each record, in time order; empty when the list is in order already.
    std::vector<int> order;
    if (!survey.sorted) {
        std::vector<std::int32_t> times;
        times.reserve(static_cast<std::size_t>(count));
        for (const TV24Cue& cue : list)
            times.push_back(cue.Time);
        order = SortedPositions(times);
    }
    const RecordWriter writer(recordSize);
    std::uint8_t* records = out + HeaderSize;
    const std::size_t parts = PartsFor(count);
    v24detail::RunParts(parts, [&](std::size_t part) {
        const int from = PartStart(count, part, parts);
        const int to = PartStart(count, part + 1, parts);
        if (order.empty()) {
            EachCue(list, from, to, [&](const TV24Cue& cue, int i) {
                writer.Put(cue, records + static_cast<std::size_t>(i) * recordSize);
            });
        } else {
            for (int r = from; r < to; ++r)
                writer.Put(list.GetCue(order[static_cast<std::size_t>(r)]),
                           records + static_cast<std::size_t>(r) * recordSize);
        }
    });
}

} // namespace

std::string CheckWritable(const TV24List& list) {
    const Survey survey = SurveyList(list);
    return survey.firstUnwritable < 0 ? std::string() : UnwritableReason(list, survey.firstUnwritable);
}

Status Encode(const TV24List& list, std::vector<std::uint8_t>& out) {
    try {
        const Survey survey = SurveyList(list);
        if (survey.firstUnwritable >= 0)
            return {false, UnwritableReason(list, survey.firstUnwritable)};
        std::vector<std::uint8_t> bytes(FileSize(list, survey));
        EncodeInto(list, survey, bytes.data());
        out = std::move(bytes);
    } catch (const std::bad_alloc&) {
        return {false, "Nicht genügend Arbeitsspeicher für " + std::to_string(list.Count()) + " Einträge.",
                true};
    }
    return {true, {}};
}

Status Encode(const TV24List& list, EncodedFile& out) {
    try {
        const Survey survey = SurveyList(list);
        if (survey.firstUnwritable >= 0)
            return {false, UnwritableReason(list, survey.firstUnwritable)};
        EncodedFile file;
        file.size = FileSize(list, survey);
        // Not set to zero first: every byte is written once, on the thread that encodes its record.
        file.bytes.reset(new std::uint8_t[file.size]);
        EncodeInto(list, survey, file.bytes.get());
        out = std::move(file);
    } catch (const std::bad_alloc&) {
        return {false, "Nicht genügend Arbeitsspeicher für " + std::to_string(list.Count()) + " Einträge.",
                true};
    }
    return {true, {}};
}

} // namespace v24
