/*
 * Flags each cue whose pair with the next cue in time order is judged by Collides, from the cue's
 * message length, the gap between their times and the line parameters. Decode and Encode map the
 * settings byte to line parameters and back, and WireTime turns a count of bits at a baud rate
 * into durations. CheckTiming makes a one-off report for a list or for plain arrays of times and
 * lengths. CollisionTracker keeps that time order, its inverse, a flag per cue and the count of
 * set flags. Rebuild must run first, and each Cue... call comes after the list itself has been
 * edited, since it reads the list's new state.
 */
#include "wiretiming.h"

#include "v24settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <numeric>

namespace wiretiming {

namespace {

// Indexed by baud code, so code 6 is 31250; the trailing 0 of code 7 leaves a line with no rate.
constexpr int Rates[8] = {1200, 2400, 4800, 9600, 19200, 38400, 31250, 0};

bool CollidesWith(const TV24Cue& cue, const TV24Cue& next, const LineParameters& line) {
    // Time difference taken in 64 bits, so two extreme int32 times cannot overflow.
    return Collides(cue.Length, std::int64_t(next.Time) - cue.Time, line);
}

Collision MakeCollision(const TV24List& list, int index, int nextIndex, const LineParameters& line) {
    const TV24Cue& cue = list.GetCue(index);
    return {index, cue.Time, SendTime(cue.Length, line), std::int64_t(list.GetCue(nextIndex).Time) - cue.Time,
            nextIndex};
}

} // namespace

LineParameters Decode(std::uint8_t settings) {
    LineParameters line;
    if (!v24settings::HasSettings(settings))
        return line;
    // Example: the default byte 99 decodes to code 3 (9600 baud), parity None, 2 stop bits and 8
    // data bits.
    line.baud = Rates[v24settings::BaudCode(settings)];
    line.dataBits = v24settings::DataBitCode(settings) == 1 ? 8 : 7;
    const int parity = v24settings::ParityCode(settings);
    line.parity = parity == 1 ? Parity::Odd : parity == 2 ? Parity::Even : Parity::None;
    line.stopBits = v24settings::StopBitCode(settings) == 1 ? 2 : 1;
    return line;
}

std::optional<std::uint8_t> Encode(const LineParameters& line) {
    // The search leaves out the trailing 0, so only the seven real rates are accepted; rate equals
    // the end bound when the baud is not among them.
    const auto rate = std::find(std::begin(Rates), std::end(Rates) - 1, line.baud);
    if (line.baud <= 0 || rate == std::end(Rates) - 1 || (line.dataBits != 7 && line.dataBits != 8) ||
        (line.stopBits != 1 && line.stopBits != 2))
        return std::nullopt;
    // Any parity other than Odd or Even encodes as 0; example: 9600 baud, 8 data bits, no parity,
    // 1 stop bit gives MakeSettings(3, 0, 0, 1) = 67.
    const int parity = line.parity == Parity::Odd ? 1 : line.parity == Parity::Even ? 2 : 0;
    return v24settings::MakeSettings(static_cast<int>(rate - std::begin(Rates)), parity,
                                     line.stopBits == 2 ? 1 : 0, line.dataBits == 8 ? 1 : 0);
}

std::int64_t WireTime::CentiMilliseconds() const {
    if (baud <= 0)
        return 0;
    // Hundredths of a millisecond, rounded half up: 10 bits at 9600 baud give (2000000 + 9600) /
    // 19200 = 104, shown as 1,04 ms.
    return (bits * 100000 * 2 + baud) / (std::int64_t(2) * baud);
}

std::int64_t WireTime::MicrosecondsCeil() const {
    if (baud <= 0)
        return 0;
    // Rounded up: 10 bits at 9600 baud give 1041.67, so 1042.
    return (bits * 1000000 + baud - 1) / baud;
}

WireTime SendTime(int length, const LineParameters& line) {
    return {std::int64_t(length) * line.BitsPerByte(), line.baud};
}

std::vector<int> TimeOrder(const TV24List& list) {
    // The list's own stable sort gives the order: equal times by index.
    std::vector<std::int32_t> times;
    times.reserve(static_cast<std::size_t>(list.Count()));
    for (const TV24Cue& cue : list)
        times.push_back(cue.Time);
    return SortedPositions(times);
}

TimingReport CheckTiming(const TV24List& list) {
    TimingReport report;
    report.line = Decode(list.Settings);
    if (!report.HasRate())
        return report;
    const std::vector<int> order = TimeOrder(list);
    // Only neighbours in sending order are compared; the last cue has no successor.
    for (std::size_t r = 0; r + 1 < order.size(); ++r) {
        if (CollidesWith(list.GetCue(order[r]), list.GetCue(order[r + 1]), report.line))
            report.collisions.push_back(MakeCollision(list, order[r], order[r + 1], report.line));
    }
    // Each list index appears once as a first partner, so the result is unique per index and ends
    // up in list order.
    std::sort(report.collisions.begin(), report.collisions.end(),
              [](const Collision& a, const Collision& b) { return a.index < b.index; });
    return report;
}

TimingReport CheckTiming(std::span<const std::int32_t> times, std::span<const std::uint8_t> lengths,
                         std::uint8_t settings) {
    TimingReport report;
    report.line = Decode(settings);
    // Here Collision.index and nextIndex are positions in the sorted order, the places the file
    // reader gives the cues, not positions in the arrays.
    const std::size_t count = std::min(times.size(), lengths.size());
    if (!report.HasRate() || count < 2)
        return report;
    const std::vector<int> order = SortedPositions(times.first(count));
    // Ranges of the order on every core; each finds its collisions in rising order, so joined in
    // range order they rise too.
    const auto parts = static_cast<std::size_t>(v24detail::ThreadsFor(count, 1 << 16));
    std::vector<std::vector<Collision>> found(parts);
    const LineParameters line = report.line;
    v24detail::RunParts(parts, [&](std::size_t part) {
        // The count - 1 pairs are split evenly; each part writes only its own vector in found, so
        // no locking is needed.
        const std::size_t from = (count - 1) * part / parts;
        const std::size_t to = (count - 1) * (part + 1) / parts;
        for (std::size_t r = from; r < to; ++r) {
            const auto at = static_cast<std::size_t>(order[r]);
            const std::int64_t gap = std::int64_t(times[static_cast<std::size_t>(order[r + 1])]) - times[at];
            if (Collides(lengths[at], gap, line))
                found[part].push_back({static_cast<int>(r), times[at], SendTime(lengths[at], line), gap,
                                       static_cast<int>(r + 1)});
        }
    });
    for (std::vector<Collision>& part : found)
        report.collisions.insert(report.collisions.end(), part.begin(), part.end());
    return report;
}

std::string MillisecondsText(std::int64_t centiMilliseconds) {
    char buffer[48];
    const char* sign = centiMilliseconds < 0 ? "-" : "";
    // The sign is printed apart and the digits come from the magnitude, so % never yields a
    // negative remainder: -5 gives "-0,05 ms".
    const std::int64_t v = centiMilliseconds < 0 ? -centiMilliseconds : centiMilliseconds;
    std::snprintf(buffer, sizeof buffer, "%s%lld,%02lld ms", sign, static_cast<long long>(v / 100),
                  static_cast<long long>(v % 100));
    return buffer;
}

std::string CollisionText(const Collision& collision) {
    // The gap is in hundredths of a second; times 1000 gives hundredths of a millisecond, so a gap
    // of 3 prints as 30,00 ms.
    return "Sendedauer " + MillisecondsText(collision.sendTime.CentiMilliseconds()) + ", Abstand " +
           MillisecondsText(collision.gap * 1000);
}

// --- CollisionTracker ---------------------------------------------------------------------------

bool CollisionTracker::Less(const TV24List& list, int a, int b) const {
    const std::int32_t ta = list.GetCue(a).Time;
    const std::int32_t tb = list.GetCue(b).Time;
    // Ties broken by list index, matching the stable order of SortedPositions.
    return ta < tb || (ta == tb && a < b);
}

bool CollisionTracker::Collides(const TV24List& list, int rank) const {
    if (!m_line.HasRate() || rank + 1 >= Count())
        return false;
    return CollidesWith(list.GetCue(IndexAtRank(rank)), list.GetCue(IndexAtRank(rank + 1)), m_line);
}

void CollisionTracker::Materialize() {
    if (!m_identity)
        return;
    // Turns the implicit identity order into explicit vectors before an edit permutes them; Count
    // is taken from the flags.
    m_order.resize(m_flags.size());
    std::iota(m_order.begin(), m_order.end(), 0);
    m_rank = m_order;
    m_identity = false;
}

void CollisionTracker::Recheck(const TV24List& list, int index) {
    if (index < 0 || index >= Count())
        return;
    auto& flag = m_flags[static_cast<std::size_t>(index)];
    const std::uint8_t now = Collides(list, RankOf(index)) ? 1 : 0;
    // Adjusting by the difference keeps m_collisions equal to the number of set flags; indices out
    // of range, such as -1 for no predecessor, are ignored.
    m_collisions += int(now) - int(flag);
    flag = now;
}

void CollisionTracker::RecheckAll(const TV24List& list) {
    m_collisions = 0;
    std::fill(m_flags.begin(), m_flags.end(), 0);
    const int n = Count();
    // A sorted permutation of 0 .. n - 1 is the identity, so the stored vectors can be dropped.
    if (!m_identity && std::equal(m_order.begin(), m_order.end(), m_rank.begin()) &&
        std::is_sorted(m_order.begin(), m_order.end())) {
        // Edits have left the list in time order again: the order is the identity once more.
        m_identity = true;
        // Swapping with an empty vector releases the memory, which clear would keep.
        std::vector<int>().swap(m_order);
        std::vector<int>().swap(m_rank);
    }
    if (!m_line.HasRate() || n < 2)
        return;
    if (m_identity) {
        // A list in time order (every file as read): each cue against the one after it, in ranges
        // on every core, a block of cues at a time.
        const auto parts =
            static_cast<std::size_t>(v24detail::ThreadsFor(static_cast<std::size_t>(n), 1 << 16));
        std::vector<int> counts(parts);
        v24detail::RunParts(parts, [&](std::size_t part) {
            const auto from = static_cast<int>(static_cast<std::size_t>(n) * part / parts);
            // Capped at n - 1 because the last cue has no successor to collide with.
            const int to =
                std::min(n - 1, static_cast<int>(static_cast<std::size_t>(n) * (part + 1) / parts));
            int found = 0;
            for (int r = from; r < to;) {
                const TV24List::TBlockView<const TV24Cue> block = list.BlockAt(r);
                const int end = std::min(to, block.first + static_cast<int>(block.cues.size()));
                for (; r < end; ++r) {
                    const int next = r + 1 - block.first;
                    // The successor lies in the next block when r is a block's last cue.
                    const TV24Cue& after = next < static_cast<int>(block.cues.size())
                                               ? block.cues[static_cast<std::size_t>(next)]
                                               : list.GetCue(r + 1);
                    if (CollidesWith(block.cues[static_cast<std::size_t>(r - block.first)], after, m_line)) {
                        m_flags[static_cast<std::size_t>(r)] = 1;
                        ++found;
                    }
                }
            }
            counts[part] = found;
        });
        for (const int found : counts)
            m_collisions += found;
        return;
    }
    for (int r = 0; r < n; ++r) {
        const std::uint8_t now = Collides(list, r) ? 1 : 0;
        // Flags are stored by list index, so rank r writes to the cue at order[r].
        m_flags[static_cast<std::size_t>(m_order[static_cast<std::size_t>(r)])] = now;
        m_collisions += now;
    }
}

void CollisionTracker::Rebuild(const TV24List& list, bool inTimeOrder) {
    m_line = Decode(list.Settings);
    const auto count = static_cast<std::size_t>(list.Count());
    // The sending order of a list in time order is the list's own: nothing to sort or to keep.
    m_identity = inTimeOrder || list.IsSorted();
    if (m_identity) {
        std::vector<int>().swap(m_order);
        std::vector<int>().swap(m_rank);
    } else {
        m_order = TimeOrder(list);
        m_rank.assign(count, 0);
        for (std::size_t r = 0; r < count; ++r)
            m_rank[static_cast<std::size_t>(m_order[r])] = static_cast<int>(r);
    }
    m_flags.assign(count, 0);
    RecheckAll(list);
}

void CollisionTracker::SettingsChanged(const TV24List& list) {
    m_line = Decode(list.Settings);
    RecheckAll(list);
}

CollisionTracker::RankMove CollisionTracker::CueChanged(const TV24List& list, int index) {
    Materialize();
    const int n = Count();
    const int r = m_rank[static_cast<std::size_t>(index)];
    // The cue ranked before this one gets a new successor when this one moves away, so it is
    // rechecked below.
    const int oldPred = r > 0 ? m_order[static_cast<std::size_t>(r) - 1] : -1;

    // The new place p in the order without this cue: a lower bound over the other n - 1 entries.
    int lo = 0;
    int hi = n - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // Ranks from r on skip this cue's own entry, so the search runs over the other n - 1
        // entries.
        const int other = m_order[static_cast<std::size_t>(mid < r ? mid : mid + 1)];
        if (Less(list, other, index))
            lo = mid + 1;
        else
            hi = mid;
    }
    const int p = lo;
    auto at = [this](int k) { return m_order.begin() + k; };
    // Moves the entry from rank r to p; with order [a, b, c, d], r = 1 and p = 2 the result is [a,
    // c, b, d].
    if (p < r)
        std::rotate(at(p), at(r), at(r + 1));
    else if (p > r)
        std::rotate(at(r), at(r + 1), at(p + 1));
    // Only ranks between the old and new place change.
    for (int k = std::min(p, r); k <= std::max(p, r); ++k)
        m_rank[static_cast<std::size_t>(m_order[static_cast<std::size_t>(k)])] = k;

    const int newPred = p > 0 ? m_order[static_cast<std::size_t>(p) - 1] : -1;
    // The old predecessor, the new predecessor and the cue itself are the only cues whose
    // successor can have changed.
    Recheck(list, oldPred);
    Recheck(list, newPred);
    Recheck(list, index);
    return {r, p};
}

CollisionTracker::RankMove CollisionTracker::CueInserted(const TV24List& list, int index) {
    Materialize();
    // The list already holds the new cue, so every stored index at or above it has moved up one.
    for (int& v : m_order)
        v += v >= index ? 1 : 0;
    // Its place in sending order among the renumbered others.
    int lo = 0;
    int hi = Count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (Less(list, m_order[static_cast<std::size_t>(mid)], index))
            lo = mid + 1;
        else
            hi = mid;
    }
    const int p = lo;
    // Existing cues at rank p and beyond move down one place in sending order.
    for (int& rank : m_rank)
        rank += rank >= p ? 1 : 0;
    m_order.insert(m_order.begin() + p, index);
    m_rank.insert(m_rank.begin() + index, p);
    m_flags.insert(m_flags.begin() + index, std::uint8_t(0));

    // The predecessor now has the new cue as its successor; the return value uses -1 for the
    // missing former rank.
    Recheck(list, p > 0 ? m_order[static_cast<std::size_t>(p) - 1] : -1);
    Recheck(list, index);
    return {-1, p};
}

CollisionTracker::RankMove CollisionTracker::CueRemoved(const TV24List& list, int index) {
    Materialize();
    const int r = m_rank[static_cast<std::size_t>(index)];
    int pred = r > 0 ? m_order[static_cast<std::size_t>(r) - 1] : -1;
    // The removed cue's flag leaves the count before the flag itself is erased.
    m_collisions -= m_flags[static_cast<std::size_t>(index)];
    m_order.erase(m_order.begin() + r);
    m_rank.erase(m_rank.begin() + index);
    m_flags.erase(m_flags.begin() + index);
    for (int& v : m_order)
        v -= v > index ? 1 : 0;
    for (int& rank : m_rank)
        rank -= rank > r ? 1 : 0;
    // pred is renumbered like every other index above the removed one; only its successor has
    // changed.
    if (pred > index)
        --pred;
    Recheck(list, pred);
    return {r, -1};
}

bool CollisionTracker::IsColliding(int index) const {
    return index >= 0 && index < Count() && m_flags[static_cast<std::size_t>(index)] != 0;
}

std::optional<Collision> CollisionTracker::CollisionAt(const TV24List& list, int index) const {
    if (!IsColliding(index))
        return std::nullopt;
    // A set flag implies a cue at the next rank, so next is always valid here.
    const int next = IndexAtRank(RankOf(index) + 1);
    return MakeCollision(list, index, next, m_line);
}

std::vector<Collision> CollisionTracker::Collisions(const TV24List& list) const {
    std::vector<Collision> result;
    result.reserve(static_cast<std::size_t>(m_collisions));
    // Collisions come out in list-index order; capacity is reserved from the stored count.
    for (int i = 0; i < Count(); ++i) {
        if (m_flags[static_cast<std::size_t>(i)] != 0)
            result.push_back(*CollisionAt(list, i));
    }
    return result;
}

} // namespace wiretiming
