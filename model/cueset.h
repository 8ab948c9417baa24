#pragma once

#include "v24limits.h"
#include "v24obj.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What the editing tools over many cues share: the limits they keep, the set of cues they work on,
// their outcome and the cues they would replace. No Qt.
namespace cuetools {

// Outcome of a tool. When ok is false nothing was changed; index is the list index of the first cue
// to blame (shown to the user as line index + 1), -1 when the request itself is at fault, and reason
// is a German sentence (UTF-8).
struct Status {
    bool ok = true;
    int index = -1;
    std::string reason;
    explicit operator bool() const { return ok; }

    static Status Refused(int index, std::string reason) { return {false, index, std::move(reason)}; }
};

// The cues a tool works on: every cue of the list, or some of them by index. The indices are kept
// ascending and each once, so the tools visit the cues in list order.
class CueSet {
public:
    // Every cue, however many the list holds when the tool runs.
    [[nodiscard]] static CueSet All() { return CueSet(true, {}); }
    // The given lines, in any order; duplicates count once.
    [[nodiscard]] static CueSet Of(std::vector<int> indices);
    // The cues whose time lies in from .. to, both included, as the list stands now: the set stays
    // the same cues after their times change, so undoing a shift moves the same ones back.
    [[nodiscard]] static CueSet InTimeRange(const TV24List& list, std::int32_t from, std::int32_t to);

    [[nodiscard]] bool IsAll() const { return m_all; }
    // Ascending; empty for All.
    [[nodiscard]] const std::vector<int>& Indices() const { return m_indices; }
    // How many cues of this list the set names.
    [[nodiscard]] int Size(const TV24List& list) const {
        return m_all ? list.Count() : static_cast<int>(m_indices.size());
    }
    // The list index of the k-th cue of the set.
    [[nodiscard]] int At(int k) const { return m_all ? k : m_indices[static_cast<std::size_t>(k)]; }
    // Refused when an index lies outside the list.
    [[nodiscard]] Status Check(const TV24List& list) const;

private:
    CueSet(bool all, std::vector<int> indices)
        : m_indices(std::move(indices))
        , m_all(all) {}

    std::vector<int> m_indices;
    bool m_all = false;
};

// Calls f(k, cue) for the k-th cue of the set, in set order, until f returns false. Walks the list a
// block at a time, so a million cues cost a million calls and not a million look-ups. The set must
// name cues of the list only (Check).
template <class List, class F> void ForEachCue(List& list, const CueSet& cues, F&& f) {
    const int count = cues.Size(list);
    for (int k = 0; k < count;) {
        const auto block = list.BlockAt(cues.At(k));
        const int end = block.first + static_cast<int>(block.cues.size());
        for (int index = cues.At(k); index < end; index = cues.At(k)) {
            if (!f(k, block.cues[static_cast<std::size_t>(index - block.first)]))
                return;
            if (++k == count)
                return;
        }
    }
}

// New versions of some cues, ready to trade places with those in the list: SwapCues puts them in and
// leaves the former ones here, so the same call applies an edit and, called again, takes it back.
struct CueEdits {
    std::vector<int> indices; // ascending
    std::vector<TV24Cue> cues;

    [[nodiscard]] bool Empty() const { return indices.empty(); }
};

// Exchanges every cue of edits with the cue at its index in the list. Throws, with nothing
// exchanged, TListIndexError when an index lies outside the list and std::invalid_argument when
// edits holds more indices than cues or the other way round.
void SwapCues(TV24List& list, CueEdits& edits);

// The line a user sees for a list index ("Zeile 5" for index 4), as the tools' reasons write it.
[[nodiscard]] std::string LineText(int index);

} // namespace cuetools
