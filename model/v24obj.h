#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <stdexcept>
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

// The order in which TV24List::Sort leaves cues of these times: entry i is the former position of
// the cue that ends at position i. Lets the file reader place each cue once, in its final order.
[[nodiscard]] std::vector<int> SortedPositions(std::span<const std::int32_t> times);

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
public:
    static constexpr std::uint8_t DefaultSettings = 99;
    static constexpr std::uint8_t NoSettings = 255;

    std::uint8_t Settings = DefaultSettings;

    TV24List() { Clear(); }

    [[nodiscard]] int Count() const { return static_cast<int>(m_cues.size()); }
    [[nodiscard]] TV24Cue& GetCue(int index);
    [[nodiscard]] const TV24Cue& GetCue(int index) const;

    // Appends the cue and returns its index (the former Count).
    int Add(TV24Cue cue);
    // Appends a new cue with every field zero and returns it for filling in.
    TV24Cue& AddNew() { return m_cues.emplace_back(); }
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

    // The largest Length over all cues; 0 for an empty list.
    [[nodiscard]] std::uint8_t MaxLength() const;

    // Shell sort by ascending Time, gaps 1, 4, 13, 40, … The comparison is strictly
    // greater-than, so with fewer than 9 cues equal times keep their order.
    void Sort();
    // True when no cue has a greater Time than the one after it.
    [[nodiscard]] bool IsSorted() const;
    // Reorders the cues: entry i of order is the former position of the cue that ends at position i
    // (SortedPositions gives such an order). order must hold each position 0 .. Count - 1 once.
    void Permute(std::span<const int> order);

    [[nodiscard]] auto begin() const { return m_cues.begin(); }
    [[nodiscard]] auto end() const { return m_cues.end(); }

private:
    void CheckIndex(int index, int limit) const;
    void SortInPlace();
    void SortByKeys();

    // A deque: inserting or deleting a line moves only the cues on the shorter side of it, and the
    // first line costs no more than the last.
    std::deque<TV24Cue> m_cues;
};
