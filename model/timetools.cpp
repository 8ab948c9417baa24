/*
 * Implements the shift and stretch tools on a set of cues, plus two read-only lookups and the time
 * text used in refusals. Each check or plan walks the set's cues in set order on the unchanged
 * list and stops at the first cue whose new time would fall outside 0 .. LastTime. A shift adds
 * one delta. A stretch computes every new time through ExactMap, a reduced fraction evaluated in
 * 128-bit arithmetic, and collects them in a vector. SwapTimes then exchanges that vector with the
 * cues' times, so swapping again restores them.
 */
#include "timetools.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace cuetools {

namespace {

// GCC and Clang both have it; a product of two 41-bit differences needs more than 64 bits.
__extension__ using Int128 = __int128;

// With every map point within plus or minus 2^40, p and q stay below 2^42 and newA * q stays below
// 2^82, so the numerator fits 128 bits.
constexpr std::int64_t MapLimit = std::int64_t{1} << 40;

bool InRange(std::int64_t time) {
    return time >= 0 && time <= v24limits::LastTime;
}

Status OutOfRange(int index, std::int64_t time) {
    return Status::Refused(index, LineText(index) + ": Die neue Zeit " + PlainTimeText(time) +
                                      " läge außerhalb von " + PlainTimeText(0) + " bis " +
                                      PlainTimeText(v24limits::LastTime) + ".");
}

// f(k, cue) for every cue of the set, in set order; the set is checked already.
template <class List, class F> void ForEach(List& list, const CueSet& cues, F&& f) {
    ForEachCue(list, cues, [&f](int k, auto& cue) {
        f(k, cue);
        return true;
    });
}

// The exact map newA + (t - oldA) * p / q with q > 0 and p / q in lowest terms, rounded to the
// nearest integer, a half away from zero.
class ExactMap {
public:
    explicit ExactMap(const TimeMap& map)
        : m_oldA(map.oldA)
        , m_newA(map.newA) {
        // CheckMap has already required newA == newB here, so the default p = q = 1 yields time +
        // newA - oldA.
        if (map.oldA == map.oldB)
            return; // a shift: p = q = 1
        m_p = map.newB - map.newA;
        m_q = map.oldB - map.oldA;
        if (m_q < 0) {
            m_p = -m_p;
            m_q = -m_q;
        }
        // q is at least 1 here, so the gcd is never 0. Example: old points 100 and 300, new points
        // 100 and 400 give 300 / 200, reduced to p = 3, q = 2.
        const std::int64_t divisor = std::gcd(m_p, m_q);
        m_p /= divisor;
        m_q /= divisor;
    }

    [[nodiscard]] std::int64_t operator()(std::int32_t time) const {
        // The numerator is q times the exact result, so one division rounds the exact value. With
        // the example map, time 101 gives 100 * 2 + 1 * 3 = 203, and Round(203, 2) = 102, from
        // 101.5.
        const Int128 numerator = Int128{m_newA} * m_q + Int128{time - m_oldA} * m_p;
        // Almost every map in use keeps the numerator within 64 bits, where division is cheap.
        if (numerator >= std::numeric_limits<std::int64_t>::min() / 2 &&
            numerator <= std::numeric_limits<std::int64_t>::max() / 2)
            return Round(static_cast<std::int64_t>(numerator), m_q);
        // Taken only for numerators beyond half the 64-bit range, where adding q / 2 could
        // overflow 64 bits.
        return static_cast<std::int64_t>(Round(numerator, Int128{m_q}));
    }

private:
    // n / q rounded, a half away from zero; q > 0, and |n| + q / 2 does not overflow.
    template <class T> static T Round(T n, T q) { return n >= 0 ? (n + q / 2) / q : -((-n + q / 2) / q); }

    std::int64_t m_oldA;
    std::int64_t m_newA;
    std::int64_t m_p = 1;
    std::int64_t m_q = 1;
};

} // namespace

std::string PlainTimeText(std::int64_t time) {
    // Hours are magnitude / 360000, minutes / 6000 % 60, seconds / 100 % 60, then hundredths.
    // Example: 16777215 prints as 46:36:12.15.
    const bool negative = time < 0;
    // The magnitude of any 64-bit value, the smallest included.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(time) : static_cast<std::uint64_t>(time);
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%s%llu:%02u:%02u.%02u", negative ? "-" : "",
                  static_cast<unsigned long long>(magnitude / 360000),
                  static_cast<unsigned>(magnitude / 6000 % 60), static_cast<unsigned>(magnitude / 100 % 60),
                  static_cast<unsigned>(magnitude % 100));
    return text.data();
}

Status CheckShift(const TV24List& list, const CueSet& cues, std::int32_t delta) {
    if (Status status = cues.Check(list); !status)
        return status;
    Status status;
    // The lambda returns status.ok, so the walk is told to stop at the first cue that is out of
    // range.
    ForEachCue(list, cues, [&](int k, const TV24Cue& cue) {
        // The sum is formed in 64 bits, so a cue near LastTime plus a delta near INT32_MAX is
        // reported rather than overflowing.
        const std::int64_t time = std::int64_t{cue.Time} + delta;
        if (!InRange(time))
            status = OutOfRange(cues.At(k), time);
        return status.ok;
    });
    return status;
}

void ApplyShift(TV24List& list, const CueSet& cues, std::int32_t delta) {
    // Unsigned arithmetic wraps where signed would overflow; a checked shift and its undo never do.
    ForEach(list, cues, [delta](int, TV24Cue& cue) {
        cue.Time = static_cast<std::int32_t>(static_cast<std::uint32_t>(cue.Time) +
                                             static_cast<std::uint32_t>(delta));
    });
}

Status Shift(TV24List& list, const CueSet& cues, std::int32_t delta) {
    Status status = CheckShift(list, cues, delta);
    if (status)
        ApplyShift(list, cues, delta);
    return status;
}

TimeMap TempoMap(std::int32_t origin, std::int32_t percentHundredths) {
    // The old points are origin and origin + 10000; the new points are origin and origin +
    // percentHundredths. With 15000, a distance of 10000 becomes 15000. With 0 or less, newB is at
    // or before newA and CheckMap refuses the map.
    return {origin, origin, std::int64_t{origin} + 10000, std::int64_t{origin} + percentHundredths};
}

Status CheckMap(const TimeMap& map) {
    for (const std::int64_t point : {map.oldA, map.newA, map.oldB, map.newB})
        if (point < -MapLimit || point > MapLimit)
            return Status::Refused(-1,
                                   "Die Zeit " + PlainTimeText(point) + " ist zu groß für eine Abbildung.");
    if (map.oldA == map.oldB) {
        if (map.newA != map.newB)
            return Status::Refused(-1, "Dieselbe alte Zeit " + PlainTimeText(map.oldA) +
                                           " kann nicht zwei verschiedene neue Zeiten bekommen.");
        return {};
    }
    if (map.newA == map.newB)
        return Status::Refused(-1, "Verschiedene alte Zeiten können nicht dieselbe neue Zeit " +
                                       PlainTimeText(map.newA) + " bekommen.");
    // p / q must be positive; a map that reverses order would put later cues before earlier ones.
    if ((map.oldA < map.oldB) != (map.newA < map.newB))
        return Status::Refused(-1, "Die neuen Zeiten müssen in derselben Reihenfolge stehen wie die alten.");
    return {};
}

Status PlanStretch(const TV24List& list, const CueSet& cues, const TimeMap& map,
                   std::vector<std::int32_t>& times) {
    times.clear();
    if (Status status = cues.Check(list); !status)
        return status;
    if (Status status = CheckMap(map); !status)
        return status;
    const ExactMap exact(map);
    // times is indexed by the set position k, not the list index, matching what SwapTimes expects.
    times.resize(static_cast<std::size_t>(cues.Size(list)));
    Status status;
    ForEachCue(list, cues, [&](int k, const TV24Cue& cue) {
        const std::int64_t time = exact(cue.Time);
        if (!InRange(time)) {
            status = OutOfRange(cues.At(k), time);
            return false;
        }
        times[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(time);
        return true;
    });
    // A refused plan leaves times empty, so SwapTimes on it would throw rather than apply half a
    // stretch.
    if (!status)
        times.clear();
    return status;
}

void SwapTimes(TV24List& list, const CueSet& cues, std::vector<std::int32_t>& times) {
    // Both checks come before any swap, so either throw leaves the list unchanged.
    if (times.size() != static_cast<std::size_t>(cues.Size(list)))
        throw std::invalid_argument("cuetools::SwapTimes: one time per cue of the set expected");
    if (Status status = cues.Check(list); !status)
        throw TListIndexError(status.index);
    ForEach(list, cues,
            [&times](int k, TV24Cue& cue) { std::swap(cue.Time, times[static_cast<std::size_t>(k)]); });
}

Status Stretch(TV24List& list, const CueSet& cues, const TimeMap& map) {
    std::vector<std::int32_t> times;
    Status status = PlanStretch(list, cues, map, times);
    if (status)
        SwapTimes(list, cues, times);
    return status;
}

std::optional<TimeSpan> TimesOf(const TV24List& list, const CueSet& cues) {
    if (!cues.Check(list) || cues.Size(list) == 0)
        return std::nullopt;
    // The set is non-empty here, so the first cue replaces both starting values.
    TimeSpan span{std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()};
    ForEach(list, cues, [&span](int, const TV24Cue& cue) {
        span.first = std::min(span.first, cue.Time);
        span.last = std::max(span.last, cue.Time);
    });
    return span;
}

int CueAtOrAfter(const TV24List& list, std::int32_t time) {
    int best = -1;
    std::int32_t bestTime = 0;
    int index = 0;
    for (const TV24Cue& cue : list) {
        // The strict < keeps the earlier cue in list order when several share the best time.
        if (cue.Time >= time && (best < 0 || cue.Time < bestTime)) {
            best = index;
            bestTime = cue.Time;
            if (bestTime == time)
                break; // nothing comes closer
        }
        ++index;
    }
    return best;
}

} // namespace cuetools
