#pragma once

#include "cueset.h"

#include <cstdint>
#include <span>

// Finding and replacing byte sequences in the data of cues (the bytes 0 .. Length - 1). No Qt.
namespace cuetools {

enum class Direction { Forward, Backward };

// True when the cue's data bytes contain pattern; an empty pattern is in no cue.
[[nodiscard]] bool Contains(const TV24Cue& cue, std::span<const std::uint8_t> pattern);

// The index of the next (Forward) or previous (Backward) cue from `from` whose data contain pattern;
// the cue at `from` itself is not looked at first. from may lie outside the list: Forward from -1
// starts with the first cue, Backward from Count with the last. Without wrap the search stops at the
// end of the list; with wrap it goes on from the other end and comes round to `from` itself last,
// so the only cue that matches is found again. -1 when none matches, and always for an empty
// pattern.
[[nodiscard]] int FindCue(const TV24List& list, int from, std::span<const std::uint8_t> pattern,
                          Direction direction, bool wrap);

// The occurrences of pattern in bytes, taken left to right without overlapping: the next one is
// looked for after the end of the last (pattern "AA" is once in "AAA", at 0). Their offsets; none for
// an empty pattern.
[[nodiscard]] std::vector<int> Occurrences(std::span<const std::uint8_t> bytes,
                                           std::span<const std::uint8_t> pattern);

// The cues of the set changed by replacing every occurrence of pattern (see Occurrences) with
// replacement, in edits (only the cues that change), and how many occurrences that replaces. A cue's
// length may change; its Flag, AuxByte and the bytes above its new Length stay as they were.
// Refused, edits empty and replacements 0, when a cue would hold more than v24limits::MaxCueBytes bytes (the
// first one is named) or the set names a cue outside the list. An empty pattern replaces nothing.
[[nodiscard]] Status PlanReplace(const TV24List& list, const CueSet& cues,
                                 std::span<const std::uint8_t> pattern,
                                 std::span<const std::uint8_t> replacement, CueEdits& edits,
                                 int& replacements);
// PlanReplace, and SwapCues when it allows.
Status Replace(TV24List& list, const CueSet& cues, std::span<const std::uint8_t> pattern,
               std::span<const std::uint8_t> replacement, int& replacements);

} // namespace cuetools
