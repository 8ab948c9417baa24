#pragma once

#include "v24obj.h"
#include "wiretiming.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The cues of a list over time, summarised per pixel column of a strip: what a timeline draws,
// at a cost per repaint that does not grow with the list.
namespace timeline {

// A stretch of time drawn into `width` pixel columns. Column c shows the instants t (microseconds
// from 00:00:00.00) with c <= (t - startUs) * width / spanUs < c + 1; the column bounds are exact
// rationals, so a cue or a bar end on a bound belongs to the column right of it.
struct View {
    std::int64_t startUs = 0;
    std::int64_t spanUs = 1000000; // > 0
    int width = 1;                 // > 0
};

// One pixel column. A cue is a bar from its time for as long as its bytes take on the wire
// (half open: a bar that ends on a column's left bound does not reach into it); a cue of 0 bytes,
// and every cue of settings without a rate, is a tick of no length.
struct Column {
    int first = 0;                 // sending-order rank of the first cue at or after the column's left bound
    int count = 0;                 // cues that start in the column
    std::uint8_t longestBytes = 0; // largest Length among them: the longest bar (ticks only: no bar)
    bool colliding = false;        // one of them collides with the cue after it in sending order
    bool covered = false;          // a bar that started left of the column (also left of the view) runs in it
    bool coveredColliding = false; // one such bar belongs to a colliding cue
};

// The cues of a list in sending order (Time, then list index), with their collision flags at the
// list's line parameters, kept compact for summaries.
//
// Per cue it keeps the time (4 bytes), the length (1 byte) and a collision bit; per block of 64
// cues a node of a segment tree with the block's longest length and its farthest bar ends (of all
// cues and of the colliding ones), about 0.8 bytes per cue: some 6 bytes per cue in all.
//
// Costs at n cues and w columns:
//   Summarize                    O(w * (log n + 64)): a binary search per column bound, a tree query
//                                and at most two partial blocks per column; independent of n
//                                otherwise, whatever the zoom;
//   Rebuild                      O(n) for a sorted list, O(n log n) otherwise;
//   SetLine                      O(n);
//   Move                         O(|from - to| + log n);
//   Insert, Remove               O(n) in sequential passes (the arrays shift by one place).
// The edits take sending-order ranks, which CollisionTracker's updates return; the caller keeps
// the order: a cue moved or inserted at a rank must lie between its neighbours there.
class Summary {
public:
    static constexpr int BlockShift = 6;
    static constexpr int BlockSize = 1 << BlockShift;

    // Starts over from the list's cues and Settings.
    void Rebuild(const TV24List& list);
    // New line parameters: bars and collision flags recomputed.
    void SetLine(const wiretiming::LineParameters& line);
    // A cue of this time and length now lies at rank, the ranks from there on move up by one.
    void Insert(int rank, std::int32_t time, std::uint8_t length);
    // The cue at rank is gone, the ranks behind it move down by one.
    void Remove(int rank);
    // The cue at rank from has a new time and/or length and now lies at rank to.
    void Move(int from, int to, std::int32_t time, std::uint8_t length);

    [[nodiscard]] int Count() const { return static_cast<int>(m_time.size()); }
    [[nodiscard]] const wiretiming::LineParameters& Line() const { return m_line; }
    [[nodiscard]] std::int32_t Time(int rank) const { return m_time[static_cast<std::size_t>(rank)]; }
    [[nodiscard]] std::uint8_t Length(int rank) const { return m_length[static_cast<std::size_t>(rank)]; }
    [[nodiscard]] bool IsColliding(int rank) const;
    // The first rank whose cue lies at or after the instant us.
    [[nodiscard]] int LowerBound(std::int64_t us) const;
    // A view of every cue and the whole of every bar: from the first cue's time to the farthest bar
    // end, at least one hundredth past the last cue's time (a second from 0 for an empty list).
    [[nodiscard]] View Whole(int width) const;

    // The view's columns into columns (resized to view.width; empty for a width or span below 1).
    // Allocates nothing once columns has the capacity.
    void Summarize(const View& view, std::vector<Column>& columns) const;

    // Bytes held for the cues (capacity, not size).
    [[nodiscard]] std::size_t MemoryBytes() const;

private:
    // A block's or a range's figures. End keys are bar ends in units of 1 / (100 * K) s, K the rate
    // (1 without one): exact integers for a comparison with column bounds.
    struct Node {
        std::int64_t maxEnd;
        std::int64_t maxEndColliding; // Empty when none of them collides
        std::uint8_t maxLength;
    };
    static constexpr std::int64_t Empty = INT64_MIN;
    static constexpr Node Neutral{Empty, Empty, 0};
    static Node Combine(const Node& a, const Node& b);

    [[nodiscard]] std::int64_t Scale() const { return m_line.HasRate() ? m_line.baud : 1; }
    [[nodiscard]] std::int64_t EndKey(std::size_t rank) const;
    [[nodiscard]] bool ComputeColliding(std::size_t rank) const;
    void SetColliding(std::size_t rank, bool colliding);
    void RecheckFlag(int rank);
    // The figures of the ranks [first, last), by scanning (within a block) or through the tree.
    [[nodiscard]] Node Scan(std::size_t first, std::size_t last) const;
    [[nodiscard]] Node Query(std::size_t first, std::size_t last) const;
    // Rebuilds the tree leaves of blocks [firstBlock, lastBlock] and their ancestors; the whole
    // tree when the number of blocks changed.
    void RefreshBlocks(std::size_t firstBlock, std::size_t lastBlock);
    void RebuildTree();

    wiretiming::LineParameters m_line;
    std::vector<std::int32_t> m_time;   // by rank
    std::vector<std::uint8_t> m_length; // by rank
    std::vector<std::uint64_t> m_flags; // collision bits by rank
    std::vector<Node> m_tree;           // m_tree[1] the root, leaves from m_leaves on
    std::size_t m_leaves = 0;           // a power of two, at least the number of blocks
};

} // namespace timeline
