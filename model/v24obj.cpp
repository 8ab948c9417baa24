#include "v24obj.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

TV24Cue::TV24Cue(const TV24Cue& other)
    : TV24CueFields(other) {
    if (other.m_spill) {
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize);
        std::memcpy(m_spill.get(), other.m_spill.get(), DataSize - InlineSize);
    }
}

TV24Cue& TV24Cue::operator=(const TV24Cue& other) {
    if (this != &other) {
        TV24Cue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TV24Cue::SetByte(std::uint8_t index, std::uint8_t value) {
    if (index < InlineSize) {
        m_inline[index] = value;
        return;
    }
    if (!m_spill) {
        if (value == 0)
            return;                                                        // reads as 0 already
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize); // value-initialised: zeros
    }
    m_spill[index - InlineSize] = value;
}

void TV24Cue::SetBytes(const std::uint8_t* bytes, int count) {
    count = std::clamp(count, 0, DataSize);
    std::memcpy(m_inline.data(), bytes, static_cast<std::size_t>(std::min(count, InlineSize)));
    if (count <= InlineSize)
        return;
    const std::uint8_t* rest = bytes + InlineSize;
    const auto restCount = static_cast<std::size_t>(count - InlineSize);
    if (!m_spill) {
        if (std::all_of(rest, rest + restCount, [](std::uint8_t b) { return b == 0; }))
            return; // reads as 0 already
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize);
    }
    std::memcpy(m_spill.get(), rest, restCount);
}

void TV24Cue::GetBytes(std::uint8_t* bytes, int count) const {
    count = std::clamp(count, 0, DataSize);
    std::memcpy(bytes, m_inline.data(), static_cast<std::size_t>(std::min(count, InlineSize)));
    if (count <= InlineSize)
        return;
    const auto restCount = static_cast<std::size_t>(count - InlineSize);
    if (m_spill)
        std::memcpy(bytes + InlineSize, m_spill.get(), restCount);
    else
        std::memset(bytes + InlineSize, 0, restCount);
}

namespace {
std::string IndexMessage(int index) {
    return "Der Index der Liste überschreitet das Maximum (" + std::to_string(index) + ")";
}
} // namespace

TListIndexError::TListIndexError(int index)
    : std::out_of_range(IndexMessage(index))
    , m_index(index) {}

void TV24List::CheckIndex(int index, int limit) const {
    if (index < 0 || index > limit)
        throw TListIndexError(index);
}

TV24Cue& TV24List::GetCue(int index) {
    CheckIndex(index, Count() - 1);
    return m_cues[static_cast<std::size_t>(index)];
}

const TV24Cue& TV24List::GetCue(int index) const {
    CheckIndex(index, Count() - 1);
    return m_cues[static_cast<std::size_t>(index)];
}

int TV24List::Add(TV24Cue cue) {
    m_cues.push_back(std::move(cue));
    return Count() - 1;
}

void TV24List::Insert(int index, TV24Cue cue) {
    CheckIndex(index, Count());
    m_cues.insert(m_cues.begin() + index, std::move(cue));
}

void TV24List::Delete(int index) {
    CheckIndex(index, Count() - 1);
    m_cues.erase(m_cues.begin() + index);
}

void TV24List::InsertRange(int index, std::vector<TV24Cue> cues) {
    CheckIndex(index, Count());
    if (cues.size() == 1) {
        // The deque's single insert moves the shorter side with less bookkeeping than its range insert.
        m_cues.insert(m_cues.begin() + index, std::move(cues.front()));
        return;
    }
    m_cues.insert(m_cues.begin() + index, std::make_move_iterator(cues.begin()),
                  std::make_move_iterator(cues.end()));
}

std::vector<TV24Cue> TV24List::TakeRange(int first, int count) {
    if (count <= 0)
        return {};
    CheckIndex(first, Count() - 1);
    CheckIndex(first + count - 1, Count() - 1);
    const auto begin = m_cues.begin() + first;
    const auto end = begin + count;
    std::vector<TV24Cue> taken(std::make_move_iterator(begin), std::make_move_iterator(end));
    m_cues.erase(begin, end);
    return taken;
}

void TV24List::Clear() {
    std::deque<TV24Cue>().swap(m_cues); // also gives back the storage of a large document
    Settings = DefaultSettings;
}

std::uint8_t TV24List::MaxLength() const {
    std::uint8_t result = 0;
    for (const auto& cue : m_cues)
        result = std::max(result, cue.Length);
    return result;
}

namespace {

// The gap to start with: the smallest of 1, 4, 13, 40, … that is greater than count div 9.
int FirstGap(int count) {
    int h = 1;
    while (h <= count / 9)
        h = 3 * h + 1;
    return h;
}

// From this size on the sort runs on (time, position) pairs and moves each cue once at the end:
// the same comparisons give the same order, with far less data moved around.
constexpr int KeySortFrom = 1024;

} // namespace

std::vector<int> SortedPositions(std::span<const std::int32_t> times) {
    struct Key {
        std::int32_t time;
        std::int32_t from;
    };
    const int count = static_cast<int>(times.size());
    std::vector<Key> keys(times.size());
    for (int i = 0; i < count; ++i)
        keys[static_cast<std::size_t>(i)] = {times[static_cast<std::size_t>(i)], i};

    Key* k = keys.data();
    for (int h = FirstGap(count); h > 0; h /= 3) {
        for (int i = h; i < count; ++i) {
            // A key already in place is left where it is.
            if (!(k[i - h].time > k[i].time))
                continue;
            const Key v = k[i];
            int j = i;
            while (j >= h && k[j - h].time > v.time) {
                k[j] = k[j - h];
                j -= h;
            }
            k[j] = v;
        }
    }

    std::vector<int> positions(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        positions[i] = keys[i].from;
    return positions;
}

bool TV24List::IsSorted() const {
    return std::is_sorted(m_cues.begin(), m_cues.end(),
                          [](const TV24Cue& a, const TV24Cue& b) { return a.Time < b.Time; });
}

void TV24List::Sort() {
    // A list in time order already comes out of the passes unchanged, as none moves a cue past an
    // equal time; saving a sorted document is the common case.
    if (IsSorted())
        return;
    if (Count() >= KeySortFrom) {
        try {
            SortByKeys();
            return;
        } catch (const std::bad_alloc&) {
            // No room for the keys and the new order: sort the cues themselves, which needs none.
        }
    }
    SortInPlace();
}

void TV24List::SortInPlace() {
    const int count = Count();
    for (int h = FirstGap(count); h > 0; h /= 3) {
        for (int i = h; i < count; ++i) {
            // A cue already in place is left where it is, without moving it out and back.
            if (!(m_cues[static_cast<std::size_t>(i - h)].Time > m_cues[static_cast<std::size_t>(i)].Time))
                continue;
            TV24Cue v = std::move(m_cues[static_cast<std::size_t>(i)]);
            int j = i;
            while (j >= h && m_cues[static_cast<std::size_t>(j - h)].Time > v.Time) {
                m_cues[static_cast<std::size_t>(j)] = std::move(m_cues[static_cast<std::size_t>(j - h)]);
                j -= h;
            }
            m_cues[static_cast<std::size_t>(j)] = std::move(v);
        }
    }
}

void TV24List::SortByKeys() {
    std::vector<std::int32_t> times(m_cues.size());
    for (std::size_t i = 0; i < m_cues.size(); ++i)
        times[i] = m_cues[i].Time;
    const std::vector<int> positions = SortedPositions(times);
    if (std::is_sorted(positions.begin(), positions.end()))
        return; // already in order
    Permute(positions);
}

void TV24List::Permute(std::span<const int> order) {
    if (order.size() != m_cues.size())
        throw std::invalid_argument("TV24List::Permute: order and list differ in size");
    std::deque<TV24Cue> placed(m_cues.size()); // all storage first: nothing below throws
    // The cues move, they are not copied.
    constexpr std::size_t Ahead = 16; // the cues are visited out of order: fetch them early
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + Ahead < order.size())
            __builtin_prefetch(&m_cues[static_cast<std::size_t>(order[k + Ahead])]);
        placed[k] = std::move(m_cues[static_cast<std::size_t>(order[k])]);
    }
    m_cues.swap(placed);
}
