#include "v24obj.h"

#include <algorithm>
#include <cstring>
#include <string>

TV24Cue::TV24Cue(const TV24Cue& other)
    : Time(other.Time)
    , Flag(other.Flag)
    , AuxByte(other.AuxByte)
    , Length(other.Length)
    , m_inline(other.m_inline)
{
    if (other.m_spill) {
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize);
        std::memcpy(m_spill.get(), other.m_spill.get(), DataSize - InlineSize);
    }
}

TV24Cue& TV24Cue::operator=(const TV24Cue& other)
{
    if (this != &other) {
        TV24Cue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void TV24Cue::SetByte(std::uint8_t index, std::uint8_t value)
{
    if (index < InlineSize) {
        m_inline[index] = value;
        return;
    }
    if (!m_spill) {
        if (value == 0)
            return; // reads as 0 already
        m_spill = std::make_unique<std::uint8_t[]>(DataSize - InlineSize); // value-initialised: zeros
    }
    m_spill[index - InlineSize] = value;
}

namespace {
std::string IndexMessage(int index)
{
    return "Der Index der Liste überschreitet das Maximum (" + std::to_string(index) + ")";
}
} // namespace

TListIndexError::TListIndexError(int index)
    : std::out_of_range(IndexMessage(index))
    , m_index(index)
{
}

void TV24List::CheckIndex(int index, int limit) const
{
    if (index < 0 || index > limit)
        throw TListIndexError(index);
}

TV24Cue& TV24List::GetCue(int index)
{
    CheckIndex(index, Count() - 1);
    return m_cues[static_cast<std::size_t>(index)];
}

const TV24Cue& TV24List::GetCue(int index) const
{
    CheckIndex(index, Count() - 1);
    return m_cues[static_cast<std::size_t>(index)];
}

int TV24List::Add(TV24Cue cue)
{
    m_cues.push_back(std::move(cue));
    return Count() - 1;
}

void TV24List::Insert(int index, TV24Cue cue)
{
    CheckIndex(index, Count());
    m_cues.insert(m_cues.begin() + index, std::move(cue));
}

void TV24List::Delete(int index)
{
    CheckIndex(index, Count() - 1);
    m_cues.erase(m_cues.begin() + index);
}

void TV24List::Clear()
{
    std::vector<TV24Cue>().swap(m_cues); // also gives back the storage of a large document
    Settings = DefaultSettings;
}

std::uint8_t TV24List::MaxLength() const
{
    std::uint8_t result = 0;
    for (const auto& cue : m_cues)
        result = std::max(result, cue.Length);
    return result;
}

void TV24List::Sort()
{
    const int count = Count();
    int h = 1;
    while (h <= count / 9)
        h = 3 * h + 1;
    while (h > 0) {
        for (int i = h; i < count; ++i) {
            TV24Cue v = std::move(m_cues[static_cast<std::size_t>(i)]);
            int j = i;
            while (j >= h && m_cues[static_cast<std::size_t>(j - h)].Time > v.Time) {
                m_cues[static_cast<std::size_t>(j)] = std::move(m_cues[static_cast<std::size_t>(j - h)]);
                j -= h;
            }
            m_cues[static_cast<std::size_t>(j)] = std::move(v);
        }
        h /= 3;
    }
}
