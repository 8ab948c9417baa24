/*
 * Searches the data bytes of cues for a pattern and plans replacements. Contains checks one cue by
 * reading its bytes in place. The local Scan walks a range of the list one block at a time, and
 * FindCue runs it once or twice so that a search can go on from a position and optionally wrap
 * round. PlanReplace copies each matching cue's bytes into a CueBytes buffer, finds the
 * non-overlapping Occurrences and builds edited copies from them, handing them out only when every
 * cue fits. Replace then passes that plan to SwapCues.
 */
#include "bytetools.h"

#include <algorithm>
#include <array>

namespace cuetools {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The offset of the first occurrence of pattern in bytes at or after from, or -1; pattern not empty.
// A plain loop: a cue holds a few bytes, too few for a library search to pay for its call.
int FindIn(Bytes bytes, Bytes pattern, std::size_t from) {
    // This guard keeps the unsigned subtraction below from wrapping round. When from lies past
    // last, the loop does not run and the result is -1.
    if (bytes.size() < pattern.size())
        return -1;
    const std::size_t last = bytes.size() - pattern.size();
    for (std::size_t at = from; at <= last; ++at)
        if (bytes[at] == pattern[0] && std::equal(pattern.begin() + 1, pattern.end(),
                                                  bytes.begin() + static_cast<std::ptrdiff_t>(at) + 1))
            return static_cast<int>(at);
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
    // Positions above m_length are never read, since View covers only the first m_length bytes.
    std::array<std::uint8_t, TV24Cue::DataSize> m_bytes;
    int m_length;
};

// The first index from first towards last (either way round, both included, both in the list) of a
// cue that holds pattern, or -1. Locates once per block of the list.
int Scan(const TV24List& list, int first, int last, Bytes pattern) {
    const int step = first <= last ? 1 : -1;
    for (int index = first; step > 0 ? index <= last : index >= last;) {
        // BlockAt is asked once per block, and the inner loop then indexes that block's cues
        // directly. For example, going forward from 2 with blocks of 4 cues, cues 2 and 3 come
        // from the block at 0, and the next pass of the outer loop asks for the block at 4.
        const auto block = list.BlockAt(index);
        const int blockLast = block.first + static_cast<int>(block.cues.size()) - 1;
        // The stop is the nearer of the range end and the block's edge in the walking direction,
        // so index leaves the inner loop one past the block and the outer loop picks up the
        // neighbouring block.
        const int stop = step > 0 ? std::min(last, blockLast) : std::max(last, block.first);
        for (; step > 0 ? index <= stop : index >= stop; index += step)
            if (Contains(block.cues[static_cast<std::size_t>(index - block.first)], pattern))
                return index;
    }
    return -1;
}

} // namespace

bool Contains(const TV24Cue& cue, Bytes pattern) {
    if (pattern.empty() || cue.Length < pattern.size())
        return false;
    // Read in place: GetByte is inline, and most cues hold all their bytes within the cue itself.
    const int last = cue.Length - static_cast<int>(pattern.size());
    for (int at = 0; at <= last; ++at) {
        // Positions stay below Length, so the cast to uint8_t loses nothing.
        if (cue.GetByte(static_cast<std::uint8_t>(at)) != pattern[0])
            continue;
        std::size_t k = 1;
        while (k < pattern.size() &&
               cue.GetByte(static_cast<std::uint8_t>(at + static_cast<int>(k))) == pattern[k])
            ++k;
        if (k == pattern.size())
            return true;
    }
    return false;
}

int FindCue(const TV24List& list, int from, Bytes pattern, Direction direction, bool wrap) {
    const int count = list.Count();
    if (pattern.empty() || count == 0)
        return -1;
    // Both passes together visit every cue at most once, from itself last.
    int found = -1;
    if (direction == Direction::Forward) {
        // With count 5 and from 2, this pass looks at 3..4 and the wrap pass at 0..2. From -1, one
        // pass covers 0..4 and nothing wraps. From 7, only the wrap pass runs, over 0..4.
        if (from + 1 < count)
            found = Scan(list, std::max(from + 1, 0), count - 1, pattern);
        if (found < 0 && wrap && from >= 0)
            found = Scan(list, 0, std::min(from, count - 1), pattern);
    } else {
        // With count 5 and from 2, this pass looks at 1..0 and the wrap pass at 4..2. A from at or
        // beyond count starts at the last cue.
        if (from > 0)
            found = Scan(list, std::min(from - 1, count - 1), 0, pattern);
        if (found < 0 && wrap && from < count)
            found = Scan(list, count - 1, std::max(from, 0), pattern);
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
        // Resuming after the end of the match makes the occurrences non-overlapping.
        from = static_cast<std::size_t>(at) + pattern.size();
    }
    return offsets;
}

Status PlanReplace(const TV24List& list, const CueSet& cues, Bytes pattern, Bytes replacement,
                   CueEdits& edits, int& replacements) {
    // Both outputs are reset first, so every refusal leaves them empty and 0.
    edits = {};
    replacements = 0;
    if (Status status = cues.Check(list); !status)
        return status;
    if (pattern.empty())
        return {};
    CueEdits planned;
    int replaced = 0;
    std::vector<std::uint8_t> changed;
    Status status;
    ForEachCue(list, cues, [&](int k, const TV24Cue& cue) {
        if (!Contains(cue, pattern))
            return true;
        const int index = cues.At(k);
        const CueBytes bytes(cue);
        const Bytes data = bytes.View();
        const std::vector<int> offsets = Occurrences(data, pattern);
        const auto found = static_cast<std::int64_t>(offsets.size());
        // This is computed in 64 bits so that many occurrences cannot overflow. For example,
        // Length 10 with two occurrences of a 2-byte pattern replaced by 1 byte gives 10 + 2 * (1
        // - 2) = 8.
        const std::int64_t length =
            std::int64_t{cue.Length} + found * (static_cast<std::int64_t>(replacement.size()) -
                                                static_cast<std::int64_t>(pattern.size()));
        if (length > v24limits::MaxCueBytes) {
            status =
                Status::Refused(index, LineText(index) + ": Nach dem Ersetzen hätte sie " +
                                           std::to_string(length) + " Bytes; eine Zeile hält höchstens " +
                                           std::to_string(v24limits::MaxCueBytes) + ".");
            return false;
        }
        // One buffer is reused for every cue. It receives, in turn, the bytes between matches, the
        // replacement, and finally the tail after the last match.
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
        // When the result is empty, the old bytes are left in place and only Length drops to 0.
        if (!changed.empty())
            edited.SetBytes(changed.data(), static_cast<int>(changed.size()));
        edited.Length = static_cast<std::uint8_t>(changed.size());
        planned.indices.push_back(index);
        planned.cues.push_back(std::move(edited));
        replaced += static_cast<int>(found);
        return true;
    });
    // A refusal set inside the walk discards everything planned so far.
    if (!status)
        return status;
    edits = std::move(planned);
    replacements = replaced;
    return {};
}

Status Replace(TV24List& list, const CueSet& cues, Bytes pattern, Bytes replacement, int& replacements) {
    CueEdits edits;
    Status status = PlanReplace(list, cues, pattern, replacement, edits, replacements);
    // The list is changed only after the whole plan succeeded, so a refusal leaves it untouched.
    if (status)
        SwapCues(list, edits);
    return status;
}

} // namespace cuetools
