#pragma once

#include "v24limits.h"
#include "v24obj.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where a recorded cue's time counts from.
enum class TRecordZero {
    Start,     // the start of the recording is 00:00:00.00
    FirstByte, // the first byte received is 00:00:00.00
};

// How received bytes are cut into cues.
struct TFramingRules {
    std::int64_t gapNs = 5'000'000;      // a pause longer than this ends a cue
    std::optional<std::uint8_t> endByte; // a cue also ends after this byte (kept in the cue)
    TRecordZero zero = TRecordZero::Start;
};

// One recorded cue: its bytes are Bytes()[offset, offset + length) of the batch that holds it.
struct TRecordedCue {
    std::int32_t time = 0;      // hundredths from the zero, rounded to the nearest
    std::int64_t arrivalNs = 0; // the first byte's arrival on the monotonic clock, before rounding
    std::size_t offset = 0;
    std::uint8_t length = 0; // 1 to TCueFramer::MaxCueBytes
};

// Completed cues with their bytes in one buffer: a recording of hours holds millions of short cues,
// which a vector per cue would spread over as many allocations.
struct TCueBatch {
    std::vector<TRecordedCue> cues;
    std::vector<std::uint8_t> bytes;

    [[nodiscard]] bool Empty() const { return cues.empty(); }
    void Clear();
    // Appends other's cues behind these (their offsets moved into this buffer); all or, when memory
    // runs out (std::bad_alloc), nothing.
    void Append(const TCueBatch& other);
    // Moves other's cues behind these and leaves other empty; a swap when this batch is empty.
    void Take(TCueBatch& other);
    [[nodiscard]] const std::uint8_t* Data(const TRecordedCue& cue) const {
        return bytes.data() + cue.offset;
    }
    // Appends one TV24Cue per recorded cue (Flag false, AuxByte 0) in recording order.
    void AppendTo(TV24List& list) const;
};

// Cuts a stream of received bytes into cues; pure logic on a clock that the caller supplies.
//
// The caller feeds each chunk that one read returned, stamped with its arrival, and tells the framer
// when time has passed without bytes, so that a pause ends the open cue even when nothing follows it.
// A cue ends
//   - before a chunk that arrives more than the gap after the previous chunk,
//   - when time passes beyond the gap after its last chunk (Advance),
//   - after the end byte, when one is set (the end byte stays in the cue),
//   - when it holds MaxCueBytes bytes: the rest goes on in the next cue.
// Bytes of one chunk share its arrival; a cue begun in the middle of a chunk takes that chunk's
// arrival as its time. Times are rounded to the nearest hundredth (halves up) from the zero. A cue
// whose time would exceed MaxTime cannot be stored: the recording reaches its limit at the instant
// from which every new cue would, and from then the framer takes nothing more (LimitReached).
class TCueFramer {
public:
    static constexpr int MaxCueBytes = v24limits::MaxCueBytes;
    static constexpr std::int32_t MaxTime = v24limits::LastTime;
    static constexpr std::int64_t NsPerHundredth = 10'000'000;
    // From this distance to the zero on, a time rounds beyond MaxTime.
    static constexpr std::int64_t LimitNs = std::int64_t(MaxTime) * NsPerHundredth + NsPerHundredth / 2;

    // startNs: the start of the recording on the caller's clock.
    TCueFramer(const TFramingRules& rules, std::int64_t startNs);

    // A chunk of bytes that arrived together at arrivalNs (not earlier than the previous chunk).
    // False when the recording has reached its limit; the chunk is then not taken.
    bool Feed(const std::uint8_t* data, std::size_t size, std::int64_t arrivalNs);
    // Time has passed up to nowNs without bytes: ends the open cue once the gap is over, and the
    // recording once its limit is reached.
    void Advance(std::int64_t nowNs);
    // The recording ends (stopped, the device failed): the open cue is completed as it stands.
    void Finish();

    // When Advance has something to do next: the end of the open cue's gap or the limit. Nothing
    // while no cue is open and the limit does not count yet (zero at the first byte), or after it.
    [[nodiscard]] std::optional<std::int64_t> NextDeadline() const;
    // Moves the cues completed so far into out, behind what it holds.
    void TakeCompleted(TCueBatch& out);

    [[nodiscard]] bool LimitReached() const { return m_limitReached; }
    [[nodiscard]] bool HasOpenCue() const { return m_openLength > 0; }
    [[nodiscard]] std::int64_t CompletedCues() const { return m_completedCues; }
    [[nodiscard]] std::int64_t ReceivedBytes() const { return m_receivedBytes; }
    [[nodiscard]] const TFramingRules& Rules() const { return m_rules; }
    // The zero of the times, once known.
    [[nodiscard]] std::optional<std::int64_t> ZeroNs() const { return m_zeroNs; }

    // Hundredths from zeroNs to atNs, rounded to the nearest, halves up; 0 before the zero.
    [[nodiscard]] static std::int64_t Hundredths(std::int64_t atNs, std::int64_t zeroNs);

private:
    void CloseOpen();

    TFramingRules m_rules;
    std::optional<std::int64_t> m_zeroNs;
    std::int64_t m_lastArrivalNs = 0;
    bool m_limitReached = false;

    std::array<std::uint8_t, MaxCueBytes> m_open{};
    int m_openLength = 0;
    std::int32_t m_openTime = 0;
    std::int64_t m_openArrivalNs = 0;

    TCueBatch m_done;
    std::int64_t m_completedCues = 0;
    std::int64_t m_receivedBytes = 0;
};
