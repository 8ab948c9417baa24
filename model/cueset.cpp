/*
 * Builds cue sets and checks them against a list, swaps edited cues into the list, and formats the
 * line labels used in the tools' German reasons.
 */
#include "cueset.h"

#include <algorithm>

namespace cuetools {

CueSet CueSet::Of(std::vector<int> indices) {
    // Sorting and then dropping adjacent duplicates gives the ascending, once-each order that
    // Check and ForEachCue rely on.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return CueSet(false, std::move(indices));
}

CueSet CueSet::InTimeRange(const TV24List& list, std::int32_t from, std::int32_t to) {
    std::vector<int> indices;
    int index = 0;
    // The list is walked in order, so the indices come out ascending with no need to sort.
    for (const TV24Cue& cue : list) {
        if (cue.Time >= from && cue.Time <= to)
            indices.push_back(index);
        ++index;
    }
    return CueSet(false, std::move(indices));
}

Status CueSet::Check(const TV24List& list) const {
    if (m_all || m_indices.empty())
        return {};
    // Because the indices are sorted, only the first and the last can lie outside the list.
    if (m_indices.front() < 0)
        return Status::Refused(m_indices.front(), LineText(m_indices.front()) + " gibt es nicht.");
    if (m_indices.back() >= list.Count())
        return Status::Refused(m_indices.back(), LineText(m_indices.back()) + " gibt es nicht.");
    return {};
}

void SwapCues(TV24List& list, CueEdits& edits) {
    if (edits.indices.size() != edits.cues.size())
        throw std::invalid_argument("cuetools::SwapCues: indices and cues differ in number");
    // Every index is checked before the first swap, so a bad one throws with both the list and
    // edits untouched.
    for (const int index : edits.indices)
        if (index < 0 || index >= list.Count())
            throw TListIndexError(index);
    for (std::size_t k = 0; k < edits.indices.size(); ++k)
        std::swap(list.GetCue(edits.indices[k]), edits.cues[k]);
}

std::string LineText(int index) {
    // Widened before adding one, so INT_MAX does not overflow.
    return "Zeile " + std::to_string(static_cast<long long>(index) + 1);
}

} // namespace cuetools
