#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace v24detail {

// A cue's fields that copy as plain bytes. Kept together so that moving a cue copies them as one
// block: a list of a million cues moves every cue behind an inserted or deleted one, and member by
// member that costs nearly half as much again.
struct TV24CueFields {
    std::int32_t Time = 0;
    bool Flag = false;
    std::uint8_t AuxByte = 0;
    std::uint8_t Length = 0;

protected:
    static constexpr int InlineSize = 16;
    std::array<std::uint8_t, InlineSize> m_inline{};
};

} // namespace v24detail

// One cue: a point in time in hundredths of a second and the bytes of one message (the public fields
// Time, Flag, AuxByte and Length).
//
// All 256 data positions behave as if they exist: a position reads 0 until written, and bytes above
// a shortened Length keep their old values. Only the first InlineSize positions live in the cue
// itself; the rest are allocated on the first non-zero write above them, so a list of a million
// short cues stays small.
class TV24Cue : public v24detail::TV24CueFields {
public:
    static constexpr int DataSize = 256;
    using TV24CueFields::InlineSize;

    TV24Cue() = default;
    TV24Cue(const TV24Cue& other);
    TV24Cue& operator=(const TV24Cue& other);
    TV24Cue(TV24Cue&& other) noexcept
        : TV24CueFields(other)
        , m_spill(std::move(other.m_spill)) {}
    TV24Cue& operator=(TV24Cue&& other) noexcept {
        TV24CueFields::operator=(other);
        m_spill = std::move(other.m_spill);
        return *this;
    }
    ~TV24Cue() = default;

    void SetByte(std::uint8_t index, std::uint8_t value);
    // Bulk forms for the file codec: positions 0 to count - 1 (count at most DataSize).
    void SetBytes(const std::uint8_t* bytes, int count);
    void GetBytes(std::uint8_t* bytes, int count) const;
    [[nodiscard]] std::uint8_t GetByte(std::uint8_t index) const {
        if (index < InlineSize)
            return m_inline[index];
        return m_spill ? m_spill[index - InlineSize] : 0;
    }

private:
    std::unique_ptr<std::uint8_t[]> m_spill; // positions InlineSize..255, or null while all are 0
};

static_assert(sizeof(TV24Cue) <= 32, "a million cues must stay within 32 MB");
static_assert(std::is_nothrow_move_constructible_v<TV24Cue> && std::is_nothrow_move_assignable_v<TV24Cue>);

namespace v24detail {

// Runs work(0) .. work(parts - 1), each part on a thread of its own with this one among them, and
// returns once all have ended. When no thread can be started the parts left run here. The first
// exception a part throws is thrown again here, after every part has ended.
void RunParts(std::size_t parts, const std::function<void(std::size_t)>& work);

// Threads worth using for work over this many items: every core (at most 16), but at least
// perThread items each.
[[nodiscard]] int ThreadsFor(std::size_t items, std::size_t perThread = std::size_t{1} << 15);

} // namespace v24detail

// The order in which TV24List::Sort leaves cues of these times (ascending, equal times in their
// order here): entry i is the former position of the cue that ends at position i. Lets the file
// reader place each cue once, in its final order. A long list is sorted on every core.
[[nodiscard]] std::vector<int> SortedPositions(std::span<const std::int32_t> times);
// The same order the other way round: entry i is the position at which the cue now at i ends.
[[nodiscard]] std::vector<int> SortedRanks(std::span<const std::int32_t> times);

// Index error of the cue list; what() is the German text the application shows.
class TListIndexError : public std::out_of_range {
public:
    explicit TListIndexError(int index);
    [[nodiscard]] int Index() const { return m_index; }

private:
    int m_index;
};

// The ordered, owning list of a document's cues with its interface settings byte.
// The list is not kept sorted; Sort orders it by Time on request.
class TV24List {
    using Block = std::vector<TV24Cue>;

public:
    static constexpr std::uint8_t DefaultSettings = 99;
    static constexpr std::uint8_t NoSettings = 255;
    // Cues per block of storage: inserting or deleting one cue moves at most this many.
    static constexpr int DefaultBlockShift = 11;
    static constexpr int DefaultBlockSize = 1 << DefaultBlockShift;

    std::uint8_t Settings = DefaultSettings;

    TV24List() { Clear(); }
    // A list with another block size, rounded up to a power of two (at least 2); small blocks let tests reach
    // block boundaries with few cues.
    explicit TV24List(int blockSize);

    [[nodiscard]] int Count() const { return m_ends.empty() ? 0 : m_ends.back(); }
    [[nodiscard]] TV24Cue& GetCue(int index);
    [[nodiscard]] const TV24Cue& GetCue(int index) const;

    // Appends the cue and returns its index (the former Count).
    int Add(TV24Cue cue);
    // Appends a new cue with every field zero and returns it for filling in.
    TV24Cue& AddNew();
    // Appends count cues, each made by fill(cue, index) from a zero cue, index being its place in the
    // list. The work is split by whole blocks over up to threads threads (this one among them), so
    // fill runs on several threads at once and must touch nothing shared but what it only reads. When
    // fill throws, the list is left as it was and the first exception is thrown again here.
    template <class Fill> void AppendFilled(int count, int threads, const Fill& fill);
    // Inserts the cue before index; index == Count appends.
    void Insert(int index, TV24Cue cue);
    // Removes and destroys the cue at index.
    void Delete(int index);
    // Inserts the cues before index, in their order; index == Count appends.
    void InsertRange(int index, std::vector<TV24Cue> cues);
    // Removes count cues from first on and hands them back, in their order.
    std::vector<TV24Cue> TakeRange(int first, int count);
    // Destroys every cue and resets Settings to the default.
    void Clear();
    // Replaces the cues by these blocks, in their order, for a reader that fills blocks on several
    // threads: every block holds DefaultBlockSize cues but the last, which holds 1 to
    // DefaultBlockSize. Settings stays. Throws std::invalid_argument (the list untouched) when the
    // blocks differ from that or the list has another block size.
    void AdoptBlocks(std::vector<std::vector<TV24Cue>> blocks);

    // The largest Length over all cues; 0 for an empty list.
    [[nodiscard]] std::uint8_t MaxLength() const;

    // Sorts by ascending Time, stably: cues of equal time keep their list order, and a list already in
    // time order is left exactly as it is.
    void Sort();
    // The same order without any memory of its own, much slower: what Sort falls back on when
    // memory runs out.
    void SortInPlace();
    // True when no cue has a greater Time than the one after it.
    [[nodiscard]] bool IsSorted() const;
    // Reorders the cues: entry i of order is the former position of the cue that ends at position i
    // (SortedPositions gives such an order). order must hold each position 0 .. Count - 1 once.
    void Permute(std::span<const int> order);

    // The block of storage holding the cue at index (0 <= index < Count), with the list index of its
    // first cue: a walk over many cues locates once per block instead of once per cue. Valid until
    // the next insert, delete, sort or clear.
    template <class Cue> struct TBlockView {
        std::span<Cue> cues;
        int first = 0;
    };
    [[nodiscard]] TBlockView<TV24Cue> BlockAt(int index);
    [[nodiscard]] TBlockView<const TV24Cue> BlockAt(int index) const;

    // Walks the cues in list order, block by block.
    class ConstIterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TV24Cue;
        using difference_type = std::ptrdiff_t;
        using pointer = const TV24Cue*;
        using reference = const TV24Cue&;

        ConstIterator() = default;
        reference operator*() const { return *m_cue; }
        pointer operator->() const { return m_cue; }
        ConstIterator& operator++() {
            if (++m_cue == m_blockEnd) {
                ++m_block;
                Enter();
            }
            return *this;
        }
        ConstIterator operator++(int) {
            ConstIterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const ConstIterator& a, const ConstIterator& b) {
            return a.m_block == b.m_block && a.m_cue == b.m_cue;
        }

    private:
        friend class TV24List;
        ConstIterator(const Block* block, const Block* lastBlock)
            : m_block(block)
            , m_lastBlock(lastBlock) {
            Enter();
        }
        // Blocks are never empty, so a block entered always has a first cue.
        void Enter() {
            if (m_block == m_lastBlock) {
                m_cue = nullptr;
                m_blockEnd = nullptr;
            } else {
                m_cue = m_block->data();
                m_blockEnd = m_cue + m_block->size();
            }
        }

        const Block* m_block = nullptr;
        const Block* m_lastBlock = nullptr; // one past the last block
        const TV24Cue* m_cue = nullptr;
        const TV24Cue* m_blockEnd = nullptr;
    };

    [[nodiscard]] ConstIterator begin() const { return {m_blocks.data(), m_blocks.data() + m_blocks.size()}; }
    [[nodiscard]] ConstIterator end() const {
        return {m_blocks.data() + m_blocks.size(), m_blocks.data() + m_blocks.size()};
    }

private:
    struct Place {
        std::size_t block;
        std::size_t offset;
    };

    // Appends empty blocks with room for count cues, all storage taken here; answers the first.
    std::size_t ReserveBlocks(int count);
    // Drops the blocks from first on after a failed AppendFilled.
    void DropBlocks(std::size_t first);
    void CheckIndex(int index, int limit) const;
    // The block and offset of the cue at index (0 <= index < Count).
    [[nodiscard]] Place Locate(int index) const;
    // Recounts m_ends from block on.
    void Recount(std::size_t block);
    // Joins a short block at block with a neighbour when both fit in one block.
    void Mend(std::size_t block);
    void SortByKeys();
    // The steps of SortInPlace, on list positions.
    TV24Cue& At(int index);
    void SwapAt(int a, int b);
    void RotateAt(int first, int middle, int last);
    void MergeInPlace(int first, int middle, int last);

    // Blocks of at most m_blockSize cues, none empty: inserting or deleting a line moves only the
    // cues of its block, however long the document. m_ends[b] is the number of cues in blocks 0..b.
    std::vector<Block> m_blocks;
    std::vector<int> m_ends;
    int m_blockShift = DefaultBlockShift;
    int m_blockSize = DefaultBlockSize;
};

template <class Fill> void TV24List::AppendFilled(int count, int threads, const Fill& fill) {
    if (count <= 0)
        return;
    const int base = Count();
    const std::size_t first = ReserveBlocks(count);
    const std::size_t blocks = m_blocks.size() - first;
    const auto parts =
        static_cast<std::size_t>(std::clamp<std::size_t>(static_cast<std::size_t>(threads), 1, blocks));
    try {
        v24detail::RunParts(parts, [&](std::size_t part) {
            for (std::size_t b = first + blocks * part / parts; b < first + blocks * (part + 1) / parts;
                 ++b) {
                Block& block = m_blocks[b];
                const int from = static_cast<int>((b - first) << m_blockShift);
                const int to = std::min(count, from + m_blockSize);
                for (int index = from; index < to; ++index)
                    fill(block.emplace_back(), base + index);
            }
        });
    } catch (...) {
        DropBlocks(first);
        throw;
    }
    Recount(first);
}
