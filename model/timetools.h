#pragma once

#include "cueset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Moving and stretching the times of many cues at once, and finding a cue by its time.
//
// The tools change times in place and never reorder the list, so cues of equal time keep their
// order. Each comes in two halves, so that a caller with a history records one step cheaply: a check
// (or a plan) on the unchanged list that refuses with the first cue to blame, and an apply that
// cannot fail. Integer hundredths throughout.
namespace cuetools {

// ---- Shift ----

// Refused when a cue of the set would leave 0 .. v24limits::LastTime (the first such one in list order is
// named), or when the set names a cue outside the list.
[[nodiscard]] Status CheckShift(const TV24List& list, const CueSet& cues, std::int32_t delta);
// Adds delta to the time of every cue of the set, without checking. ApplyShift with -delta and the
// same set takes a shift back.
void ApplyShift(TV24List& list, const CueSet& cues, std::int32_t delta);
// CheckShift, and ApplyShift when it allows.
Status Shift(TV24List& list, const CueSet& cues, std::int32_t delta);

// ---- Stretch ----

// A linear map of times through two points: oldA becomes newA and oldB becomes newB, every other
// time in proportion. The exact result is rounded to the nearest hundredth, a half away from zero
// (0.5 to 1, 2.5 to 3; -0.5 would become -1 and so is refused as out of range).
//
// A map is refused when it would reverse or collapse the order of times (the new points in the
// other order or on the same time), or when its old points coincide with different new ones.
// Coinciding old points with the same new one are a plain shift by newA - oldA. Points beyond
// +-2^40 hundredths (some 350 years) are refused, which keeps the exact arithmetic within 128 bits.
struct TimeMap {
    std::int64_t oldA = 0;
    std::int64_t newA = 0;
    std::int64_t oldB = 0;
    std::int64_t newB = 0;
};
// A change of tempo: every time's distance from origin is multiplied by percent / 100, where
// percentHundredths holds the percentage in hundredths (10000 = 100 %, unchanged; 20000 doubles
// every distance; 5000 halves it). Percentages of 0 and below are refused by the map's check.
[[nodiscard]] TimeMap TempoMap(std::int32_t origin, std::int32_t percentHundredths);

// Refused with index -1 when the map itself is refused (see TimeMap).
[[nodiscard]] Status CheckMap(const TimeMap& map);
// The new times of the set's cues, in set order, in times. Refused (times emptied) when the map is,
// or when a cue's new time would leave 0 .. v24limits::LastTime (the first such one is named).
[[nodiscard]] Status PlanStretch(const TV24List& list, const CueSet& cues, const TimeMap& map,
                                 std::vector<std::int32_t>& times);
// Exchanges times (one per cue of the set, in set order) with the times of the set's cues: after a
// plan it applies the stretch and leaves the former times in times, so calling it again takes the
// stretch back. Throws std::invalid_argument, nothing changed, when the sizes differ.
void SwapTimes(TV24List& list, const CueSet& cues, std::vector<std::int32_t>& times);
// PlanStretch, and SwapTimes when it allows; the former times are not kept.
Status Stretch(TV24List& list, const CueSet& cues, const TimeMap& map);

// ---- Times of a set ----

struct TimeSpan {
    std::int32_t first = 0; // the earliest time of the set
    std::int32_t last = 0;  // the latest
};
// The earliest and the latest time of the set's cues (the two points a stretch of the set starts
// from); nothing for an empty set.
[[nodiscard]] std::optional<TimeSpan> TimesOf(const TV24List& list, const CueSet& cues);

// The cue to go to for a time: the earliest time at or after it, of several such cues the first in
// list order; -1 when every cue is earlier. The list need not be sorted.
[[nodiscard]] int CueAtOrAfter(const TV24List& list, std::int32_t time);

// h:mm:ss.cc without wrapping at 24 hours, a '-' before a negative time; the time form of the
// tools' reasons.
[[nodiscard]] std::string PlainTimeText(std::int64_t time);

} // namespace cuetools
