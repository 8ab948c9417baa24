/*
 * Keeps a compact sending-order copy of a list's cue times and lengths, with one collision bit per
 * cue and a segment tree over blocks of 64 cues, and builds per-column summaries from them.
 * Rebuild and SetLine fill everything. Insert, Remove and Move patch the arrays and bits, recheck
 * the cues whose next cue changed, and refresh only the affected leaves and their ancestors. Query
 * joins scanned partial blocks with tree nodes, and Summarize walks the columns from left to
 * right, carrying the figures of every cue before the current column. Column bounds are compared
 * as exact 128-bit rationals.
 */
#include "timeline.h"

#include <algorithm>
#include <climits>

namespace timeline {

namespace {

// Column bounds are rationals of microseconds, the width and the rate: their products overflow
// 64 bits at the far ends of the time range.
__extension__ using Int128 = __int128;

constexpr std::int64_t UsPerHundredth = 10000;

Int128 FloorDiv(Int128 a, Int128 b) {
    // C++ division truncates toward zero; stepping down when a negative quotient is inexact makes
    // it a floor: -7 / 2 gives -3, then -4.
    Int128 q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

Int128 CeilDiv(Int128 a, Int128 b) {
    // Ceiling as the negated floor of the negation: 7 / 2 gives -floor(-3.5) = 4.
    return -FloorDiv(-a, b);
}

std::size_t BlockCount(std::size_t cues) {
    // Rounds up: 65 cues make 2 blocks, and 0 cues make 0 blocks.
    return (cues + Summary::BlockSize - 1) >> Summary::BlockShift;
}

std::size_t LeavesFor(std::size_t blocks) {
    // Starting at 1 keeps a root even for an empty list: 0 blocks still get one leaf and a tree of
    // two nodes.
    std::size_t leaves = 1;
    while (leaves < blocks)
        leaves <<= 1;
    return leaves;
}

} // namespace

Summary::Node Summary::Combine(const Node& a, const Node& b) {
    return {std::max(a.maxEnd, b.maxEnd), std::max(a.maxEndColliding, b.maxEndColliding),
            std::max(a.maxLength, b.maxLength)};
}

std::int64_t Summary::EndKey(std::size_t rank) const {
    const std::int64_t start = std::int64_t(m_time[rank]) * Scale();
    if (!m_line.HasRate())
        return start;
    // With a rate, a bar of L bytes adds L * bits * 100 units of 1 / (100 * baud) s. At 9600 baud
    // and 10 bits per byte, a 3-byte cue at time 100 ends at 100 * 9600 + 3 * 10 * 100 = 963,000.
    return start + std::int64_t(m_length[rank]) * m_line.BitsPerByte() * 100;
}

bool Summary::ComputeColliding(std::size_t rank) const {
    // The last rank has no following cue and so never collides; the others pass their length and
    // the hundredths to the next cue.
    return rank + 1 < m_time.size() &&
           wiretiming::Collides(m_length[rank], std::int64_t(m_time[rank + 1]) - m_time[rank], m_line);
}

bool Summary::IsColliding(int rank) const {
    const auto r = static_cast<std::size_t>(rank);
    // Bit r & 63 of word r >> 6: rank 70 is bit 6 of word 1.
    return ((m_flags[r >> 6] >> (r & 63)) & 1) != 0;
}

void Summary::SetColliding(std::size_t rank, bool colliding) {
    const std::uint64_t bit = std::uint64_t(1) << (rank & 63);
    if (colliding)
        m_flags[rank >> 6] |= bit;
    else
        m_flags[rank >> 6] &= ~bit;
}

void Summary::RecheckFlag(int rank) {
    // Out-of-range ranks such as -1 are ignored, so callers can pass neighbours without checking
    // them.
    if (rank >= 0 && rank < Count())
        SetColliding(static_cast<std::size_t>(rank), ComputeColliding(static_cast<std::size_t>(rank)));
}

// --- Building and edits -------------------------------------------------------------------------

void Summary::Rebuild(const TV24List& list) {
    const auto n = static_cast<std::size_t>(list.Count());
    m_time.resize(n);
    m_length.resize(n);
    if (list.IsSorted()) {
        // Sending order is list order: walk the list block by block.
        std::size_t r = 0;
        for (const TV24Cue& cue : list) {
            m_time[r] = cue.Time;
            m_length[r] = cue.Length;
            ++r;
        }
    } else {
        const std::vector<int> order = wiretiming::TimeOrder(list);
        for (std::size_t r = 0; r < n; ++r) {
            const TV24Cue& cue = list.GetCue(order[r]);
            m_time[r] = cue.Time;
            m_length[r] = cue.Length;
        }
    }
    // SetLine also computes the flags and the tree, so Rebuild has to end with it.
    SetLine(wiretiming::Decode(list.Settings));
}

void Summary::SetLine(const wiretiming::LineParameters& line) {
    m_line = line;
    // All bits are cleared first, so only set bits need writing; there is one word per 64 cues,
    // rounded up.
    m_flags.assign((m_time.size() + 63) / 64, 0);
    for (std::size_t r = 0; r + 1 < m_time.size(); ++r) {
        if (ComputeColliding(r))
            SetColliding(r, true);
    }
    RebuildTree();
}

void Summary::Insert(int rank, std::int32_t time, std::uint8_t length) {
    const auto p = static_cast<std::size_t>(rank);
    m_time.insert(m_time.begin() + rank, time);
    m_length.insert(m_length.begin() + rank, length);
    // The collision bits from p on move up by one place; the new bit is set below.
    if (m_time.size() > m_flags.size() * 64)
        m_flags.push_back(0);
    const std::size_t word = p >> 6;
    // Words above the insertion word shift left by one and take in the top bit of the word below.
    for (std::size_t i = m_flags.size() - 1; i > word; --i)
        m_flags[i] = (m_flags[i] << 1) | (m_flags[i - 1] >> 63);
    const std::uint64_t low = (std::uint64_t(1) << (p & 63)) - 1;
    // Bits below p stay and bits from p on move up by one, leaving bit p clear until RecheckFlag:
    // with p = 2, 0b1011 becomes 0b10011.
    m_flags[word] = (m_flags[word] & low) | ((m_flags[word] & ~low) << 1);
    // The cue before the new one now has a different next cue, and the new cue's own flag has to
    // be computed.
    RecheckFlag(rank - 1);
    RecheckFlag(rank);
    // From the predecessor's block, whose flag may change, to the last block, because every later
    // cue moved up by one rank.
    RefreshBlocks((p > 0 ? p - 1 : 0) >> BlockShift, BlockCount(m_time.size()) - 1);
}

void Summary::Remove(int rank) {
    const auto p = static_cast<std::size_t>(rank);
    // Taken before the erase, so a block that empties when the count drops to a multiple of 64 is
    // reset to Neutral too.
    const std::size_t oldLastBlock = BlockCount(m_time.size()) - 1;
    m_time.erase(m_time.begin() + rank);
    m_length.erase(m_length.begin() + rank);
    const std::size_t word = p >> 6;
    const std::uint64_t low = (std::uint64_t(1) << (p & 63)) - 1;
    // Bits below p stay, and the bits above p move down by one, overwriting the removed cue's bit.
    m_flags[word] = (m_flags[word] & low) | ((m_flags[word] >> 1) & ~low);
    for (std::size_t i = word + 1; i < m_flags.size(); ++i) {
        // Each following word passes its lowest bit to the top of the word below it.
        m_flags[i - 1] |= (m_flags[i] & 1) << 63;
        m_flags[i] >>= 1;
    }
    m_flags.resize((m_time.size() + 63) / 64);
    // Only the predecessor's next cue changed; the cue now at rank keeps the same next cue as
    // before.
    RecheckFlag(rank - 1);
    RefreshBlocks((p > 0 ? p - 1 : 0) >> BlockShift, oldLastBlock);
}

void Summary::Move(int from, int to, std::int32_t time, std::uint8_t length) {
    const auto f = static_cast<std::size_t>(from);
    const auto t = static_cast<std::size_t>(to);
    const auto rotate = [f, t](auto& v) {
        // When f < t, [f, t] rotates left by one so the moved cue lands at t; when t < f, [t, f]
        // rotates right by one.
        if (f < t)
            std::rotate(v.begin() + std::ptrdiff_t(f), v.begin() + std::ptrdiff_t(f) + 1,
                        v.begin() + std::ptrdiff_t(t) + 1);
        else if (t < f)
            std::rotate(v.begin() + std::ptrdiff_t(t), v.begin() + std::ptrdiff_t(f),
                        v.begin() + std::ptrdiff_t(f) + 1);
    };
    rotate(m_time);
    rotate(m_length);
    // The flags between the two places follow their cues; the moved cue's own is set below.
    if (f < t) {
        // The cues in between move down one rank, so each takes the flag from the rank above.
        for (std::size_t r = f; r < t; ++r)
            SetColliding(r, IsColliding(int(r) + 1));
    } else {
        for (std::size_t r = f; r > t; --r)
            SetColliding(r, IsColliding(int(r) - 1));
    }
    m_time[t] = time;
    m_length[t] = length;
    // Whose next cue changed: the moved cue's former and new predecessors and the cue itself.
    for (const int r : {from - 1, from, to - 1, to})
        RecheckFlag(r);
    const std::size_t lo = std::min(f, t);
    // From the lower rank's predecessor to the higher rank; no cue outside that range moved.
    RefreshBlocks((lo > 0 ? lo - 1 : 0) >> BlockShift, std::max(f, t) >> BlockShift);
}

// --- The block tree -----------------------------------------------------------------------------

Summary::Node Summary::Scan(std::size_t first, std::size_t last) const {
    // Neutral's Empty is below every real end key, so the maxima also work on an empty range.
    Node node = Neutral;
    for (std::size_t r = first; r < last; ++r) {
        const std::int64_t end = EndKey(r);
        node.maxEnd = std::max(node.maxEnd, end);
        if (IsColliding(int(r)))
            node.maxEndColliding = std::max(node.maxEndColliding, end);
        node.maxLength = std::max(node.maxLength, m_length[r]);
    }
    return node;
}

void Summary::RebuildTree() {
    const std::size_t blocks = BlockCount(m_time.size());
    m_leaves = LeavesFor(blocks);
    m_tree.assign(2 * m_leaves, Neutral);
    for (std::size_t b = 0; b < blocks; ++b)
        m_tree[m_leaves + b] = Scan(b << BlockShift, std::min(m_time.size(), (b + 1) << BlockShift));
    // Inner nodes are filled from the bottom up, each from its two children, with the root at
    // index 1.
    for (std::size_t i = m_leaves - 1; i >= 1; --i)
        m_tree[i] = Combine(m_tree[2 * i], m_tree[2 * i + 1]);
}

void Summary::RefreshBlocks(std::size_t firstBlock, std::size_t lastBlock) {
    const std::size_t blocks = BlockCount(m_time.size());
    // A new leaf count moves every node to a new position, so the whole tree is rebuilt.
    if (LeavesFor(blocks) != m_leaves) {
        RebuildTree();
        return;
    }
    // Leaves past the last used block are set to Neutral, which Remove needs when a block empties.
    lastBlock = std::min(lastBlock, m_leaves - 1);
    if (firstBlock > lastBlock)
        return;
    for (std::size_t b = firstBlock; b <= lastBlock; ++b) {
        m_tree[m_leaves + b] =
            b < blocks ? Scan(b << BlockShift, std::min(m_time.size(), (b + 1) << BlockShift)) : Neutral;
    }
    // The parents of the refreshed leaves are recombined level by level up to the root, and the
    // range halves at each level.
    std::size_t lo = (m_leaves + firstBlock) >> 1;
    std::size_t hi = (m_leaves + lastBlock) >> 1;
    while (lo >= 1) {
        for (std::size_t i = lo; i <= hi; ++i)
            m_tree[i] = Combine(m_tree[2 * i], m_tree[2 * i + 1]);
        lo >>= 1;
        hi >>= 1;
    }
}

Summary::Node Summary::Query(std::size_t first, std::size_t last) const {
    if (first >= last)
        return Neutral;
    const std::size_t n = m_time.size();
    // The head up to the first block bound, whole blocks through the tree, the tail after the last
    // bound; the list's last block counts as whole however short it is.
    const std::size_t headEnd = std::min(last, ((first + BlockSize - 1) >> BlockShift) << BlockShift);
    Node result = Scan(first, headEnd);
    if (headEnd == last)
        return result;
    // When the range reaches the end of the list, the short last block is taken whole from the
    // tree and the tail is empty.
    const std::size_t tailStart = last == n ? last : (last >> BlockShift) << BlockShift;
    std::size_t lo = (headEnd >> BlockShift) + m_leaves;
    std::size_t hi = (last == n ? BlockCount(n) : tailStart >> BlockShift) + m_leaves;
    // Bottom-up walk over the leaves [lo, hi). Combine only takes maxima, so left and right nodes
    // may be joined in any order.
    while (lo < hi) {
        if ((lo & 1) != 0)
            result = Combine(result, m_tree[lo++]);
        if ((hi & 1) != 0)
            result = Combine(result, m_tree[--hi]);
        lo >>= 1;
        hi >>= 1;
    }
    return Combine(result, Scan(tailStart, last));
}

// --- Reading ------------------------------------------------------------------------------------

int Summary::LowerBound(std::int64_t us) const {
    // The first whole hundredth at or after us: 15,001 us gives 2. Beyond the int32 range, every
    // cue or none lies after it.
    const Int128 t = CeilDiv(us, UsPerHundredth);
    if (t > INT32_MAX)
        return Count();
    if (t < INT32_MIN)
        return 0;
    return int(std::lower_bound(m_time.begin(), m_time.end(), std::int32_t(t)) - m_time.begin());
}

View Summary::Whole(int width) const {
    if (m_time.empty())
        return {0, 1000000, width};
    const std::int64_t start = std::int64_t(m_time.front()) * UsPerHundredth;
    // An end key divided by Scale gives hundredths, so the root's farthest end becomes key * 10000
    // / Scale microseconds, rounded up.
    const Int128 barEnd = CeilDiv(Int128(m_tree[1].maxEnd) * UsPerHundredth, Scale());
    const std::int64_t end =
        std::max(std::int64_t(barEnd), (std::int64_t(m_time.back()) + 1) * UsPerHundredth);
    return {start, end - start, width};
}

void Summary::Summarize(const View& view, std::vector<Column>& columns) const {
    if (view.width < 1 || view.spanUs < 1) {
        columns.clear();
        return;
    }
    const int width = view.width;
    columns.assign(static_cast<std::size_t>(width), Column{});
    const std::size_t n = m_time.size();
    if (n == 0)
        return;

    // Bound k of the view in microseconds times the width: start * width + k * span.
    const Int128 origin = Int128(view.startUs) * width;
    const auto bound = [&](int k) { return origin + Int128(k) * view.spanUs; };
    // Times in hundredths are compared with bounds scaled by the width, so no division loses
    // precision.
    const Int128 unit = Int128(UsPerHundredth) * width;
    // The first rank from `from` on whose time lies at or after the bound.
    const auto firstFrom = [&](Int128 b, std::size_t from) -> std::size_t {
        // The smallest hundredth t with t * unit >= b, which means at or after the bound.
        const Int128 t = CeilDiv(b, unit);
        if (t > INT32_MAX)
            return n;
        if (t < INT32_MIN)
            return from;
        return std::size_t(
            std::lower_bound(m_time.begin() + std::ptrdiff_t(from), m_time.end(), std::int32_t(t)) -
            m_time.begin());
    };
    const Int128 scale = Scale();
    // Whether a bar end (end key) lies right of the bound.
    const auto reaches = [&](std::int64_t end, Int128 b) {
        // Both sides are in microseconds times width times scale; the comparison is strict, so a
        // bar that ends on the bound does not reach the column.
        return end != Empty && Int128(end) * UsPerHundredth * width > b * scale;
    };

    std::size_t first = firstFrom(bound(0), 0);
    // Figures of every cue before the first column, so bars that start left of the view can cover
    // it.
    Node before = Query(0, first); // every cue left of the current column
    for (int k = 0; k < width; ++k) {
        const Int128 left = bound(k);
        // The search starts at the previous bound's rank, because bounds only grow from column to
        // column.
        const std::size_t last = firstFrom(bound(k + 1), first);
        Column& column = columns[static_cast<std::size_t>(k)];
        column.first = int(first);
        column.count = int(last - first);
        column.covered = reaches(before.maxEnd, left);
        column.coveredColliding = reaches(before.maxEndColliding, left);
        if (last > first) {
            const Node here = Query(first, last);
            column.longestBytes = here.maxLength;
            // A non-Empty colliding end means at least one of the column's cues has its collision
            // bit set.
            column.colliding = here.maxEndColliding != Empty;
            // The column's cues join the ones before it, ready for the next column's coverage
            // test.
            before = Combine(before, here);
        }
        first = last;
    }
}

std::size_t Summary::MemoryBytes() const {
    // Lengths are single bytes, so their capacity is counted as bytes directly.
    return m_time.capacity() * sizeof(std::int32_t) + m_length.capacity() +
           m_flags.capacity() * sizeof(std::uint64_t) + m_tree.capacity() * sizeof(Node);
}

} // namespace timeline
