/*
 * Turns timed chunks of received bytes into completed cues kept in one shared buffer, and moves
 * those buffers between owners. TCueFramer copies each chunk into a fixed open-cue array and
 * closes the cue on a gap, an end byte or a full array. CloseOpen appends the open bytes to
 * m_done, and TakeCompleted hands m_done to the caller through TCueBatch::Take. Feed, Advance and
 * NextDeadline share the zero, the last arrival and the limit flag. Once the flag is set, Feed
 * refuses chunks and Advance does nothing, while Finish can still close an open cue.
 */
#include "cueframer.h"

#include <algorithm>
#include <cstring>

void TCueBatch::Clear() {
    cues.clear();
    bytes.clear();
}

void TCueBatch::Append(const TCueBatch& other) {
    // Both reserved first (growing by half at least, as push_back would): a failed allocation
    // leaves this batch as it was, never half appended.
    const auto grow = [](auto& vector, std::size_t more) {
        const std::size_t needed = vector.size() + more;
        if (needed > vector.capacity())
            vector.reserve(std::max(needed, vector.capacity() + vector.capacity() / 2));
    };
    grow(bytes, other.bytes.size());
    grow(cues, other.cues.size());
    // Other's offsets are relative to other's buffer, so each one is shifted by this buffer's old
    // size: a cue at offset 3 appended behind 10 bytes is stored at offset 13.
    const std::size_t base = bytes.size();
    bytes.insert(bytes.end(), other.bytes.begin(), other.bytes.end());
    for (TRecordedCue cue : other.cues) {
        cue.offset += base;
        cues.push_back(cue);
    }
}

void TCueBatch::Take(TCueBatch& other) {
    // Swapping into an empty batch hands over other's buffers without copying; other then holds
    // this batch's empty vectors.
    if (cues.empty() && bytes.empty()) {
        std::swap(cues, other.cues);
        std::swap(bytes, other.bytes);
    } else {
        Append(other);
    }
    // If Append throws, this line is never reached, so other keeps its cues.
    other.Clear();
}

void TCueBatch::AppendTo(TV24List& list) const {
    for (const TRecordedCue& recorded : cues) {
        TV24Cue& cue = list.AddNew();
        cue.Time = recorded.time;
        cue.SetBytes(Data(recorded), recorded.length);
        cue.Length = recorded.length;
    }
}

TCueFramer::TCueFramer(const TFramingRules& rules, std::int64_t startNs)
    : m_rules(rules)
    , m_lastArrivalNs(startNs) {
    // A negative gap becomes 0, so any later arrival at all ends the open cue.
    m_rules.gapNs = std::max<std::int64_t>(0, m_rules.gapNs);
    // Under FirstByte m_zeroNs stays empty until Feed sees the first non-empty chunk.
    if (m_rules.zero == TRecordZero::Start)
        m_zeroNs = startNs;
}

std::int64_t TCueFramer::Hundredths(std::int64_t atNs, std::int64_t zeroNs) {
    // Instants before the zero clamp to 0, which also keeps the rounding division away from
    // negative values.
    if (atNs <= zeroNs)
        return 0;
    // Half a hundredth is added before the division to round halves up: 15,000,000 ns past the
    // zero gives (15,000,000 + 5,000,000) / 10,000,000 = 2.
    return (atNs - zeroNs + NsPerHundredth / 2) / NsPerHundredth;
}

bool TCueFramer::Feed(const std::uint8_t* data, std::size_t size, std::int64_t arrivalNs) {
    if (m_limitReached)
        return false;
    if (size == 0)
        return true;
    // An earlier stamp is raised to the last arrival, so time never runs backwards and the gap
    // test never sees a negative pause.
    arrivalNs = std::max(arrivalNs, m_lastArrivalNs);
    // The gap is checked before the limit, so a pause still closes the old cue even when this
    // chunk is refused.
    if (HasOpenCue() && arrivalNs - m_lastArrivalNs > m_rules.gapNs)
        CloseOpen();
    if (!m_zeroNs)
        m_zeroNs = arrivalNs;
    // Checked before any byte is copied, so a refused chunk leaves nothing behind and is not
    // counted.
    if (arrivalNs - *m_zeroNs >= LimitNs) {
        CloseOpen();
        m_limitReached = true;
        return false;
    }
    m_lastArrivalNs = arrivalNs;
    // One time for the whole chunk: every cue begun inside it, after an end byte or a full cue,
    // gets this same time.
    const auto time = static_cast<std::int32_t>(Hundredths(arrivalNs, *m_zeroNs));
    std::size_t done = 0;
    while (done < size) {
        if (m_openLength == 0) {
            m_openTime = time;
            m_openArrivalNs = arrivalNs;
        }
        // Capped at the room left in the open cue; whatever does not fit is taken on the next pass
        // of the loop into a new cue.
        std::size_t take = std::min(size - done, static_cast<std::size_t>(MaxCueBytes - m_openLength));
        bool ends = false;
        if (m_rules.endByte) {
            // Only the bytes that fit are searched; take is then cut to end just after the end
            // byte, which stays in the cue.
            if (const void* end = std::memchr(data + done, *m_rules.endByte, take)) {
                take = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - (data + done)) + 1;
                ends = true;
            }
        }
        std::memcpy(m_open.data() + m_openLength, data + done, take);
        m_openLength += static_cast<int>(take);
        done += take;
        if (ends || m_openLength == MaxCueBytes)
            CloseOpen();
    }
    m_receivedBytes += static_cast<std::int64_t>(size);
    return true;
}

void TCueFramer::Advance(std::int64_t nowNs) {
    if (m_limitReached)
        return;
    if (HasOpenCue() && nowNs - m_lastArrivalNs > m_rules.gapNs)
        CloseOpen();
    // Without a zero (FirstByte before any byte) no limit applies yet.
    if (m_zeroNs && nowNs - *m_zeroNs >= LimitNs) {
        CloseOpen();
        m_limitReached = true;
    }
}

void TCueFramer::Finish() {
    CloseOpen();
}

std::optional<std::int64_t> TCueFramer::NextDeadline() const {
    if (m_limitReached)
        return std::nullopt;
    std::optional<std::int64_t> deadline;
    if (m_zeroNs)
        deadline = *m_zeroNs + LimitNs;
    if (HasOpenCue()) {
        // The gap ends a cue only once it is exceeded.
        const std::int64_t gapEnd = m_lastArrivalNs + m_rules.gapNs + 1;
        // The earlier of the limit and the gap's end: a last arrival at 100 with a gap of
        // 5,000,000 gives 5,000,101.
        deadline = deadline ? std::min(*deadline, gapEnd) : gapEnd;
    }
    return deadline;
}

void TCueFramer::TakeCompleted(TCueBatch& out) {
    out.Take(m_done);
}

void TCueFramer::CloseOpen() {
    // With nothing open this does nothing, so Finish, Advance and the limit path may call it at
    // any time.
    if (m_openLength == 0)
        return;
    TRecordedCue cue;
    cue.time = m_openTime;
    cue.arrivalNs = m_openArrivalNs;
    // The offset is the buffer's size before the insert, which is where Data will find these
    // bytes.
    cue.offset = m_done.bytes.size();
    cue.length = static_cast<std::uint8_t>(m_openLength);
    m_done.bytes.insert(m_done.bytes.end(), m_open.begin(), m_open.begin() + m_openLength);
    m_done.cues.push_back(cue);
    ++m_completedCues;
    m_openLength = 0;
}
