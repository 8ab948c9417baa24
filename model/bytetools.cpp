#include "bytetools.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cuetools {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The offset of the first occurrence of pattern in bytes at or after from, or -1; pattern not empty.
int FindIn(Bytes bytes, Bytes pattern, std::size_t from) {
    if (bytes.size() < pattern.size())
        return -1;
    const std::size_t last = bytes.size() - pattern.size();
    const std::uint8_t first = pattern.front();
    std::size_t at = from;
    while (at <= last) {
        const void* hit = std::memchr(bytes.data() + at, first, last - at + 1);
        if (!hit)
            return -1;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes.data());
        if (std::memcmp(bytes.data() + at + 1, pattern.data() + 1, pattern.size() - 1) == 0)
            return static_cast<int>(at);
        ++at;
    }
    return -1;
}

// A cue's data bytes; every position of a cue exists, so 256 always suffice.
class CueBytes {
public:
    explicit CueBytes(const TV24Cue& cue)
        : m_length(cue.Length) {
        cue.GetBytes(m_bytes.data(), m_length);
    }
    [[nodiscard]] Bytes View() const { return {m_bytes.data(), static_cast<std::size_t>(m_length)}; }

private:
    std::array<std::uint8_t, TV24Cue::DataSize> m_bytes;
    int m_length;
};

} // namespace

bool Contains(const TV24Cue& cue, Bytes pattern) {
    if (pattern.empty() || cue.Length < pattern.size())
        return false;
    return FindIn(CueBytes(cue).View(), pattern, 0) >= 0;
}

int FindCue(const TV24List& list, int from, Bytes pattern, Direction direction, bool wrap) {
    const int count = list.Count();
    if (pattern.empty() || count == 0)
        return -1;
    const auto scan = [&](int first, int last, int step) {
        for (int index = first; step > 0 ? index <= last : index >= last; index += step)
            if (Contains(list.GetCue(index), pattern))
                return index;
        return -1;
    };
    // Both passes together visit every cue at most once, from itself last.
    int found = -1;
    if (direction == Direction::Forward) {
        found = scan(std::max(from + 1, 0), count - 1, 1);
        if (found < 0 && wrap)
            found = scan(0, std::min(from, count - 1), 1);
    } else {
        found = scan(std::min(from - 1, count - 1), 0, -1);
        if (found < 0 && wrap)
            found = scan(count - 1, std::max(from, 0), -1);
    }
    return found;
}

std::vector<int> Occurrences(Bytes bytes, Bytes pattern) {
    std::vector<int> offsets;
    if (pattern.empty())
        return offsets;
    std::size_t from = 0;
    for (int at = FindIn(bytes, pattern, from); at >= 0; at = FindIn(bytes, pattern, from)) {
        offsets.push_back(at);
        from = static_cast<std::size_t>(at) + pattern.size();
    }
    return offsets;
}

Status PlanReplace(const TV24List& list, const CueSet& cues, Bytes pattern, Bytes replacement,
                   CueEdits& edits, int& replacements) {
    edits = {};
    replacements = 0;
    if (Status status = cues.Check(list); !status)
        return status;
    if (pattern.empty())
        return {};
    CueEdits planned;
    int replaced = 0;
    std::vector<std::uint8_t> changed;
    const int count = cues.Size(list);
    for (int k = 0; k < count; ++k) {
        const int index = cues.At(k);
        const TV24Cue& cue = list.GetCue(index);
        if (cue.Length < pattern.size())
            continue;
        const CueBytes bytes(cue);
        const Bytes data = bytes.View();
        const std::vector<int> offsets = Occurrences(data, pattern);
        if (offsets.empty())
            continue;
        const auto found = static_cast<std::int64_t>(offsets.size());
        const std::int64_t length =
            std::int64_t{cue.Length} + found * (static_cast<std::int64_t>(replacement.size()) -
                                                static_cast<std::int64_t>(pattern.size()));
        if (length > MaxBytes)
            return Status::Refused(index, LineText(index) + ": Nach dem Ersetzen hätte sie " +
                                              std::to_string(length) + " Bytes; eine Zeile hält höchstens " +
                                              std::to_string(MaxBytes) + ".");
        changed.clear();
        std::size_t copied = 0;
        for (const int offset : offsets) {
            changed.insert(changed.end(), data.begin() + static_cast<std::ptrdiff_t>(copied),
                           data.begin() + offset);
            changed.insert(changed.end(), replacement.begin(), replacement.end());
            copied = static_cast<std::size_t>(offset) + pattern.size();
        }
        changed.insert(changed.end(), data.begin() + static_cast<std::ptrdiff_t>(copied), data.end());
        TV24Cue edited = cue;
        if (!changed.empty())
            edited.SetBytes(changed.data(), static_cast<int>(changed.size()));
        edited.Length = static_cast<std::uint8_t>(changed.size());
        planned.indices.push_back(index);
        planned.cues.push_back(std::move(edited));
        replaced += static_cast<int>(found);
    }
    edits = std::move(planned);
    replacements = replaced;
    return {};
}

Status Replace(TV24List& list, const CueSet& cues, Bytes pattern, Bytes replacement, int& replacements) {
    CueEdits edits;
    Status status = PlanReplace(list, cues, pattern, replacement, edits, replacements);
    if (status)
        SwapCues(list, edits);
    return status;
}

} // namespace cuetools
