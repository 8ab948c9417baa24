#include "v24obj.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <thread>
#include <utility>

TV24Cue::TV24Cue(const TV24Cue& other)
    : TV24CueFields(other) {
    if (other.m_spill) {
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize);
        std::memcpy(m_spill.get(), other.m_spill.get(), DataSize - InlineSize);
    }
}

TV24Cue& TV24Cue::operator=(const TV24Cue& other) {
    if (this != &other) {
        TV24Cue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TV24Cue::SetByte(std::uint8_t index, std::uint8_t value) {
    if (index < InlineSize) {
        m_inline[index] = value;
        return;
    }
    if (!m_spill) {
        if (value == 0)
            return;                                                        // reads as 0 already
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize); // value-initialised: zeros
    }
    m_spill[index - InlineSize] = value;
}

void TV24Cue::SetBytes(const std::uint8_t* bytes, int count) {
    count = std::clamp(count, 0, DataSize);
    if (count == 0)
        return; // bytes may be null then
    std::memcpy(m_inline.data(), bytes, static_cast<std::size_t>(std::min(count, InlineSize)));
    if (count <= InlineSize)
        return;
    const std::uint8_t* rest = bytes + InlineSize;
    const auto restCount = static_cast<std::size_t>(count - InlineSize);
    if (!m_spill) {
        if (std::all_of(rest, rest + restCount, [](std::uint8_t b) { return b == 0; }))
            return; // reads as 0 already
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize);
    }
    std::memcpy(m_spill.get(), rest, restCount);
}

void TV24Cue::GetBytes(std::uint8_t* bytes, int count) const {
    count = std::clamp(count, 0, DataSize);
    if (count == 0)
        return; // bytes may be null then, as an empty vector's data() is
    std::memcpy(bytes, m_inline.data(), static_cast<std::size_t>(std::min(count, InlineSize)));
    if (count <= InlineSize)
        return;
    const auto restCount = static_cast<std::size_t>(count - InlineSize);
    if (m_spill)
        std::memcpy(bytes + InlineSize, m_spill.get(), restCount);
    else
        std::memset(bytes + InlineSize, 0, restCount);
}

namespace {
std::string IndexMessage(int index) {
    return "Der Index der Liste überschreitet das Maximum (" + std::to_string(index) + ")";
}
} // namespace

TListIndexError::TListIndexError(int index)
    : std::out_of_range(IndexMessage(index))
    , m_index(index) {}

static_assert(std::forward_iterator<TV24List::ConstIterator>);

TV24List::TV24List(int blockSize) {
    // A full block must split into two non-empty halves; a power of two finds a block by a shift.
    while (m_blockShift > 1 && (1 << (m_blockShift - 1)) >= blockSize)
        --m_blockShift;
    while ((1 << m_blockShift) < blockSize && m_blockShift < 24)
        ++m_blockShift;
    m_blockSize = 1 << m_blockShift;
    Clear();
}

void TV24List::CheckIndex(int index, int limit) const {
    if (index < 0 || index > limit)
        throw TListIndexError(index);
}

TV24List::Place TV24List::Locate(int index) const {
    const auto start = [this](std::size_t block) { return block == 0 ? 0 : m_ends[block - 1]; };
    // A list filled in order has only full blocks, so the block follows from the index; after
    // inserts and deletes a search over the block ends finds it.
    std::size_t block = std::min(static_cast<std::size_t>(index >> m_blockShift), m_blocks.size() - 1);
    if (index < start(block) || index >= m_ends[block])
        block =
            static_cast<std::size_t>(std::upper_bound(m_ends.begin(), m_ends.end(), index) - m_ends.begin());
    return {block, static_cast<std::size_t>(index - start(block))};
}

void TV24List::Recount(std::size_t block) {
    m_ends.resize(m_blocks.size());
    int count = block == 0 ? 0 : m_ends[block - 1];
    for (std::size_t b = block; b < m_blocks.size(); ++b) {
        count += static_cast<int>(m_blocks[b].size());
        m_ends[b] = count;
    }
}

void TV24List::Mend(std::size_t block) {
    if (block >= m_blocks.size() || m_blocks[block].size() >= static_cast<std::size_t>(m_blockSize / 4))
        return;
    const auto fits = [this](std::size_t a, std::size_t b) {
        return m_blocks[a].size() + m_blocks[b].size() <= static_cast<std::size_t>(m_blockSize);
    };
    std::size_t into = 0;
    if (block + 1 < m_blocks.size() && fits(block, block + 1))
        into = block;
    else if (block > 0 && fits(block - 1, block))
        into = block - 1;
    else
        return;
    Block& target = m_blocks[into];
    Block& source = m_blocks[into + 1];
    try {
        target.reserve(target.size() + source.size());
    } catch (const std::bad_alloc&) {
        return; // the blocks stay apart, which is only a little slower
    }
    target.insert(target.end(), std::make_move_iterator(source.begin()),
                  std::make_move_iterator(source.end()));
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(into + 1));
    Recount(into);
}

TV24Cue& TV24List::GetCue(int index) {
    CheckIndex(index, Count() - 1);
    const Place place = Locate(index);
    return m_blocks[place.block][place.offset];
}

const TV24Cue& TV24List::GetCue(int index) const {
    CheckIndex(index, Count() - 1);
    const Place place = Locate(index);
    return m_blocks[place.block][place.offset];
}

TV24List::TBlockView<TV24Cue> TV24List::BlockAt(int index) {
    CheckIndex(index, Count() - 1);
    const Place place = Locate(index);
    return {m_blocks[place.block], index - static_cast<int>(place.offset)};
}

TV24List::TBlockView<const TV24Cue> TV24List::BlockAt(int index) const {
    CheckIndex(index, Count() - 1);
    const Place place = Locate(index);
    return {m_blocks[place.block], index - static_cast<int>(place.offset)};
}

std::size_t TV24List::ReserveBlocks(int count) {
    const auto size = static_cast<std::size_t>(m_blockSize);
    const std::size_t first = m_blocks.size();
    const std::size_t added = (static_cast<std::size_t>(count) + size - 1) / size;
    m_blocks.reserve(first + added);
    m_ends.reserve(first + added);
    try {
        for (auto left = static_cast<std::size_t>(count); left > 0; left -= std::min(left, size))
            m_blocks.emplace_back().reserve(std::min(left, size));
    } catch (...) {
        DropBlocks(first);
        throw;
    }
    return first;
}

void TV24List::DropBlocks(std::size_t first) {
    m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(first), m_blocks.end());
    m_ends.resize(first);
}

TV24Cue& TV24List::AddNew() {
    if (!m_blocks.empty() && m_blocks.back().size() < static_cast<std::size_t>(m_blockSize)) {
        TV24Cue& cue = m_blocks.back().emplace_back();
        ++m_ends.back();
        return cue;
    }
    Block block;
    if (!m_blocks.empty())
        block.reserve(static_cast<std::size_t>(m_blockSize)); // a small list keeps a small first block
    block.emplace_back();
    m_ends.reserve(m_blocks.size() + 1);
    const int count = Count() + 1;
    m_blocks.push_back(std::move(block));
    m_ends.push_back(count);
    return m_blocks.back().back();
}

int TV24List::Add(TV24Cue cue) {
    AddNew() = std::move(cue);
    return Count() - 1;
}

void TV24List::Insert(int index, TV24Cue cue) {
    CheckIndex(index, Count());
    if (index == Count()) {
        Add(std::move(cue));
        return;
    }
    const auto size = static_cast<std::size_t>(m_blockSize);
    auto [b, offset] = Locate(index);
    const std::size_t located = b; // a split changes its count too
    if (offset == 0 && b > 0 && m_blocks[b - 1].size() < size) {
        // Before the first cue of a block: the end of the one before moves nothing.
        m_blocks[b - 1].push_back(std::move(cue));
        Recount(b - 1);
        return;
    }
    if (m_blocks[b].size() >= size) {
        // Split the full block; every allocation comes before the first cue moves.
        m_ends.reserve(m_blocks.size() + 1);
        Block tail;
        tail.reserve(size);
        m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b + 1), std::move(tail));
        Block& head = m_blocks[b];
        const std::size_t half = head.size() / 2;
        m_blocks[b + 1].assign(std::make_move_iterator(head.begin() + static_cast<std::ptrdiff_t>(half)),
                               std::make_move_iterator(head.end()));
        head.erase(head.begin() + static_cast<std::ptrdiff_t>(half), head.end());
        if (offset > half) {
            ++b;
            offset -= half;
        }
    }
    Block& block = m_blocks[b];
    block.insert(block.begin() + static_cast<std::ptrdiff_t>(offset), std::move(cue));
    Recount(located);
}

void TV24List::Delete(int index) {
    CheckIndex(index, Count() - 1);
    const auto [b, offset] = Locate(index);
    Block& block = m_blocks[b];
    block.erase(block.begin() + static_cast<std::ptrdiff_t>(offset));
    if (block.empty()) {
        m_blocks.erase(m_blocks.begin() + static_cast<std::ptrdiff_t>(b));
        Recount(b);
        return;
    }
    Recount(b);
    Mend(b);
}

void TV24List::InsertRange(int index, std::vector<TV24Cue> cues) {
    CheckIndex(index, Count());
    if (cues.empty())
        return;
    if (cues.size() == 1) {
        Insert(index, std::move(cues.front()));
        return;
    }
    const auto size = static_cast<std::size_t>(m_blockSize);
    if (index == Count()) {
        for (TV24Cue& cue : cues)
            AddNew() = std::move(cue);
        return;
    }
    const auto [b, offset] = Locate(index);
    if (m_blocks[b].size() + cues.size() <= size) {
        Block& block = m_blocks[b];
        block.insert(block.begin() + static_cast<std::ptrdiff_t>(offset),
                     std::make_move_iterator(cues.begin()), std::make_move_iterator(cues.end()));
        Recount(b);
        return;
    }

    // The block's cues from offset on follow the new ones; together they fill the block and as many
    // new blocks as they need. Every allocation comes before the first cue moves.
    const std::size_t total = m_blocks[b].size() + cues.size();
    const std::size_t added = (total + size - 1) / size - 1;
    std::vector<Block> fresh(added);
    for (Block& block : fresh)
        block.reserve(size);
    Block tail;
    tail.reserve(m_blocks[b].size() - offset);
    m_blocks[b].reserve(size);
    m_blocks.reserve(m_blocks.size() + added);
    m_ends.reserve(m_blocks.size() + added);

    Block& first = m_blocks[b];
    tail.assign(std::make_move_iterator(first.begin() + static_cast<std::ptrdiff_t>(offset)),
                std::make_move_iterator(first.end()));
    first.erase(first.begin() + static_cast<std::ptrdiff_t>(offset), first.end());
    Block* target = &first;
    std::size_t next = 0;
    const auto place = [&](TV24Cue& cue) {
        if (target->size() == size)
            target = &fresh[next++];
        target->push_back(std::move(cue));
    };
    for (TV24Cue& cue : cues)
        place(cue);
    for (TV24Cue& cue : tail)
        place(cue);
    m_blocks.insert(m_blocks.begin() + static_cast<std::ptrdiff_t>(b + 1),
                    std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    Recount(b);
    Mend(b + added);
}

std::vector<TV24Cue> TV24List::TakeRange(int first, int count) {
    if (count <= 0)
        return {};
    CheckIndex(first, Count() - 1);
    CheckIndex(first + count - 1, Count() - 1);
    std::vector<TV24Cue> taken;
    taken.reserve(static_cast<std::size_t>(count));
    const auto [b, offset] = Locate(first);
    auto left = static_cast<std::size_t>(count);
    std::size_t block = b;
    std::size_t from = offset;
    while (left > 0) {
        Block& cues = m_blocks[block];
        const std::size_t n = std::min(left, cues.size() - from);
        const auto begin = cues.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = begin + static_cast<std::ptrdiff_t>(n);
        taken.insert(taken.end(), std::make_move_iterator(begin), std::make_move_iterator(end));
        cues.erase(begin, end);
        left -= n;
        ++block;
        from = 0;
    }
    m_blocks.erase(std::remove_if(m_blocks.begin() + static_cast<std::ptrdiff_t>(b),
                                  m_blocks.begin() + static_cast<std::ptrdiff_t>(block),
                                  [](const Block& cues) { return cues.empty(); }),
                   m_blocks.begin() + static_cast<std::ptrdiff_t>(block));
    Recount(b);
    // The blocks on both sides of the gap may be short now.
    Mend(b + 1);
    Mend(b);
    return taken;
}

void TV24List::Clear() {
    std::vector<Block>().swap(m_blocks); // also gives back the storage of a large document
    std::vector<int>().swap(m_ends);
    Settings = DefaultSettings;
}

std::uint8_t TV24List::MaxLength() const {
    std::uint8_t result = 0;
    for (const auto& cue : *this)
        result = std::max(result, cue.Length);
    return result;
}

void v24detail::RunParts(std::size_t parts, const std::function<void(std::size_t)>& work) {
    if (parts == 0)
        return;
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](std::size_t part) {
        try {
            work(part);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(parts - 1);
        for (std::size_t part = 1; part < parts; ++part)
            helpers.emplace_back(run, part);
    } catch (...) {
        // No thread to spare: the parts not started run here.
        for (std::size_t part = helpers.size() + 1; part < parts; ++part)
            run(part);
    }
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

int v24detail::ThreadsFor(std::size_t items, std::size_t perThread) {
    const auto cores = static_cast<std::size_t>(std::max(1U, std::thread::hardware_concurrency()));
    return static_cast<int>(std::clamp<std::size_t>(items / std::max<std::size_t>(perThread, 1), 1,
                                                    std::min<std::size_t>(cores, 16)));
}

void TV24List::AdoptBlocks(std::vector<std::vector<TV24Cue>> blocks) {
    const auto size = static_cast<std::size_t>(DefaultBlockSize);
    if (m_blockSize != DefaultBlockSize)
        throw std::invalid_argument("TV24List::AdoptBlocks: the list has another block size");
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const std::size_t n = blocks[b].size();
        if (b + 1 < blocks.size() ? n != size : (n == 0 || n > size))
            throw std::invalid_argument("TV24List::AdoptBlocks: a block of the wrong size");
    }
    m_ends.reserve(blocks.size());
    m_blocks.swap(blocks);
    Recount(0);
}

namespace {

// Radix digits of 8 bits: three passes cover the 24 bits a file holds, four any 32-bit time; the
// passes above the highest digit of the range between the least and the greatest time are skipped.
// A pass writes to as many places at once as a digit has values: 256 stay in the cache and the
// address translation buffer, where 4096 (two passes of 12 bits) missed both at a million keys.
constexpr int DigitBits = 8;
constexpr int Digits = (32 + DigitBits - 1) / DigitBits;
constexpr std::uint32_t DigitMask = (1U << DigitBits) - 1;
constexpr std::size_t DigitValues = std::size_t{1} << DigitBits;

struct SortKey {
    std::uint32_t key; // the time less the smallest time: never negative, order kept
    std::int32_t from;
};

// A least-significant-digit radix sort on (time, position) pairs: each pass is a stable counting
// sort, so cues of equal time keep their list order, and the whole costs a few linear passes where a
// comparison sort of a million keys takes twenty. Each pass splits the keys into ranges, one per
// thread; a range's keys of one digit go after those of the ranges before it, which keeps it stable.
// Answers positions (entry i: the former position of the cue that ends at i) or, with ranks, the
// inverse (entry i: where the cue at i ends).
std::vector<int> RadixOrder(std::span<const std::int32_t> times, bool ranks) {
    const std::size_t count = times.size();
    std::vector<int> result(count);
    if (count == 0)
        return result;
    const auto parts = static_cast<std::size_t>(v24detail::ThreadsFor(count, std::size_t{1} << 16));
    const auto begin = [count, parts](std::size_t part) { return count * part / parts; };

    // The least and greatest time, and whether the times are in order already.
    struct Span {
        std::int32_t low = 0;
        std::int32_t high = 0;
        bool sorted = true;
    };
    std::vector<Span> spans(parts);
    v24detail::RunParts(parts, [&](std::size_t part) {
        const auto first = times.begin() + static_cast<std::ptrdiff_t>(begin(part));
        const auto last = times.begin() + static_cast<std::ptrdiff_t>(begin(part + 1));
        const auto [low, high] = std::minmax_element(first, last);
        spans[part] = {*low, *high, std::is_sorted(first, last)};
    });
    std::int32_t least = spans.front().low;
    std::int32_t greatest = spans.front().high;
    bool sorted = true;
    for (std::size_t part = 0; part < parts; ++part) {
        least = std::min(least, spans[part].low);
        greatest = std::max(greatest, spans[part].high);
        sorted = sorted && spans[part].sorted && (part == 0 || times[begin(part) - 1] <= times[begin(part)]);
    }
    const auto range = static_cast<std::uint32_t>(static_cast<std::int64_t>(greatest) - least);
    if (range == 0 || sorted) {
        v24detail::RunParts(parts, [&](std::size_t part) {
            for (std::size_t i = begin(part), end = begin(part + 1); i < end; ++i)
                result[i] = static_cast<int>(i);
        });
        return result;
    }

    std::vector<SortKey> keys(count);
    v24detail::RunParts(parts, [&](std::size_t part) {
        for (std::size_t i = begin(part), end = begin(part + 1); i < end; ++i)
            keys[i] = {static_cast<std::uint32_t>(static_cast<std::int64_t>(times[i]) - least),
                       static_cast<std::int32_t>(i)};
    });
    int passes = 0;
    while (passes < Digits && (range >> (passes * DigitBits)) != 0)
        ++passes;
    // The last pass writes the answer; only those before it need room of their own.
    std::vector<SortKey> spare(passes > 1 ? count : 0);
    std::vector<std::size_t> starts(parts * DigitValues);
    for (int d = 0; d < passes; ++d) {
        const int shift = d * DigitBits;
        const bool last = d + 1 == passes;
        v24detail::RunParts(parts, [&](std::size_t part) {
            std::size_t* counts = starts.data() + part * DigitValues;
            std::fill(counts, counts + DigitValues, 0);
            const SortKey* const end = keys.data() + begin(part + 1);
            for (const SortKey* k = keys.data() + begin(part); k != end; ++k)
                ++counts[(k->key >> shift) & DigitMask];
        });
        std::size_t sum = 0;
        for (std::size_t digit = 0; digit < DigitValues; ++digit)
            for (std::size_t part = 0; part < parts; ++part)
                sum += std::exchange(starts[part * DigitValues + digit], sum);
        v24detail::RunParts(parts, [&](std::size_t part) {
            // Plain pointers and bounds: through the captured vectors every store would reload them.
            std::size_t* start = starts.data() + part * DigitValues;
            const SortKey* from = keys.data() + begin(part);
            const SortKey* const end = keys.data() + begin(part + 1);
            int* out = result.data();
            if (!last) {
                SortKey* into = spare.data();
                for (; from != end; ++from)
                    into[start[(from->key >> shift) & DigitMask]++] = *from;
            } else if (ranks) {
                for (; from != end; ++from)
                    out[from->from] = static_cast<int>(start[(from->key >> shift) & DigitMask]++);
            } else {
                for (; from != end; ++from)
                    out[start[(from->key >> shift) & DigitMask]++] = from->from;
            }
        });
        keys.swap(spare);
    }
    return result;
}

} // namespace

std::vector<int> SortedPositions(std::span<const std::int32_t> times) {
    return RadixOrder(times, false);
}

std::vector<int> SortedRanks(std::span<const std::int32_t> times) {
    return RadixOrder(times, true);
}

bool TV24List::IsSorted() const {
    // Every save asks this of the whole list: a long one is looked at in ranges of blocks on every
    // core, each range from the last cue before it on.
    const std::size_t blocks = m_blocks.size();
    const auto parts = std::min<std::size_t>(
        static_cast<std::size_t>(v24detail::ThreadsFor(static_cast<std::size_t>(Count()), 1 << 16)), blocks);
    const auto rises = [this](std::size_t first, std::size_t last, const std::atomic<bool>& fallen) {
        std::int32_t previous =
            first > 0 ? m_blocks[first - 1].back().Time : std::numeric_limits<std::int32_t>::min();
        for (std::size_t b = first; b < last && !fallen.load(std::memory_order_relaxed); ++b) {
            for (const TV24Cue& cue : m_blocks[b]) {
                if (cue.Time < previous)
                    return false;
                previous = cue.Time;
            }
        }
        return true;
    };
    std::atomic<bool> fallen{false};
    if (parts <= 1)
        return rises(0, blocks, fallen);
    v24detail::RunParts(parts, [&](std::size_t part) {
        if (!rises(blocks * part / parts, blocks * (part + 1) / parts, fallen))
            fallen = true;
    });
    return !fallen;
}

void TV24List::Sort() {
    // A list in time order is left exactly as it is; saving a sorted document is the common case.
    if (IsSorted())
        return;
    try {
        SortByKeys();
    } catch (const std::bad_alloc&) {
        // No room for the keys and the new order: sort the cues themselves, which needs none.
        SortInPlace();
    }
}

TV24Cue& TV24List::At(int index) {
    const Place place = Locate(index);
    return m_blocks[place.block][place.offset];
}

void TV24List::SwapAt(int a, int b) {
    TV24Cue v = std::move(At(a));
    At(a) = std::move(At(b));
    At(b) = std::move(v);
}

// Rotates [first, last) so that middle comes first, by three reversals.
void TV24List::RotateAt(int first, int middle, int last) {
    const auto reverse = [this](int from, int to) {
        while (from < to - 1)
            SwapAt(from++, --to);
    };
    reverse(first, middle);
    reverse(middle, last);
    reverse(first, last);
}

// Merges the sorted runs [first, middle) and [middle, last) without memory of its own: the longer
// run is cut in half, the other at the matching time, the two inner parts swap places by rotation
// and each side is merged again. A cue of the left run stays before an equal one of the right.
void TV24List::MergeInPlace(int first, int middle, int last) {
    if (first >= middle || middle >= last)
        return;
    if (last - first == 2) {
        if (At(middle).Time < At(first).Time)
            SwapAt(first, middle);
        return;
    }
    int leftCut = 0;
    int rightCut = 0;
    if (middle - first > last - middle) {
        leftCut = first + (middle - first) / 2;
        const std::int32_t time = At(leftCut).Time;
        int low = middle; // the first cue of the right run not before time
        for (int high = last; low < high;) {
            const int mid = low + (high - low) / 2;
            if (At(mid).Time < time)
                low = mid + 1;
            else
                high = mid;
        }
        rightCut = low;
    } else {
        rightCut = middle + (last - middle) / 2;
        const std::int32_t time = At(rightCut).Time;
        int low = first; // the first cue of the left run after time
        for (int high = middle; low < high;) {
            const int mid = low + (high - low) / 2;
            if (At(mid).Time <= time)
                low = mid + 1;
            else
                high = mid;
        }
        leftCut = low;
    }
    RotateAt(leftCut, middle, rightCut);
    const int newMiddle = leftCut + (rightCut - middle);
    MergeInPlace(first, leftCut, newMiddle);
    MergeInPlace(newMiddle, rightCut, last);
}

void TV24List::SortInPlace() {
    // Stable and without memory of its own, for the one case where none is left: short runs by
    // insertion, then neighbouring runs merged in place, twice the width each round.
    constexpr int Run = 16;
    const int count = Count();
    for (int start = 0; start < count; start += Run) {
        const int end = std::min(count, start + Run);
        for (int i = start + 1; i < end; ++i)
            for (int j = i; j > start && At(j - 1).Time > At(j).Time; --j)
                SwapAt(j - 1, j);
    }
    for (int width = Run; width < count; width *= 2) {
        for (int first = 0; first + width < count; first += 2 * width)
            MergeInPlace(first, first + width, std::min(count, first + 2 * width));
    }
}

void TV24List::SortByKeys() {
    std::vector<std::int32_t> times;
    times.reserve(static_cast<std::size_t>(Count()));
    for (const TV24Cue& cue : *this)
        times.push_back(cue.Time);
    const std::vector<int> positions = SortedPositions(times);
    times = {};
    Permute(positions);
}

void TV24List::Permute(std::span<const int> order) {
    if (order.size() != static_cast<std::size_t>(Count()))
        throw std::invalid_argument("TV24List::Permute: order and list differ in size");
    // All storage first: nothing below throws.
    std::vector<TV24Cue*> from;
    from.reserve(order.size());
    for (Block& block : m_blocks)
        for (TV24Cue& cue : block)
            from.push_back(&cue);
    const auto size = static_cast<std::size_t>(m_blockSize);
    std::vector<Block> placed((order.size() + size - 1) / size);
    for (std::size_t b = 0; b < placed.size(); ++b)
        placed[b].reserve(std::min(size, order.size() - b * size));
    // The cues move, they are not copied.
    constexpr std::size_t Ahead = 16; // the cues are visited out of order: fetch them early
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + Ahead < order.size())
            __builtin_prefetch(from[static_cast<std::size_t>(order[k + Ahead])]);
        placed[k / size].push_back(std::move(*from[static_cast<std::size_t>(order[k])]));
    }
    m_blocks.swap(placed);
    Recount(0);
}
