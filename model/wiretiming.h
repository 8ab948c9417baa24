#pragma once

#include "v24obj.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How long cues take on the serial line, and which of them cannot be sent as written.
// Integer arithmetic only: a transmission is compared against hundredths of a second exactly.
namespace wiretiming {

enum class Parity { None, Odd, Even };

// The line parameters of a settings byte.
struct LineParameters {
    int baud = 0; // 0: the settings byte defines no rate (baud code 7, or 255 = no settings)
    int dataBits = 8;
    Parity parity = Parity::None;
    int stopBits = 1;

    [[nodiscard]] bool HasRate() const { return baud > 0; }
    // 1 start bit + data bits + a parity bit if any + stop bits.
    [[nodiscard]] int BitsPerByte() const {
        return 1 + dataBits + (parity == Parity::None ? 0 : 1) + stopBits;
    }
};

// Decodes a settings byte. Baud codes 0-6 are 1200, 2400, 4800, 9600, 19200, 38400 and 31250;
// code 7 gives no rate. Parity code 3 ("no defined parity") sends no parity bit, as the status bar
// and the settings dialog treat it. 255 (no settings) gives no rate and 8N1 for the rest. Bit 7 is
// ignored.
[[nodiscard]] LineParameters Decode(std::uint8_t settings);
// The settings byte that holds these parameters (bit 7 clear), the inverse of Decode; nothing when
// a settings byte cannot hold them (a rate other than the seven, data bits other than 7 or 8, stop
// bits other than 1 or 2).
[[nodiscard]] std::optional<std::uint8_t> Encode(const LineParameters& line);

// An exact duration on the wire: bits / baud seconds.
struct WireTime {
    std::int64_t bits = 0;
    std::int32_t baud = 0;

    // True when the transmission lasts at least the given hundredths of a second.
    [[nodiscard]] bool Reaches(std::int64_t hundredths) const { return bits * 100 >= hundredths * baud; }
    // The duration in hundredths of a millisecond, rounded half up (0 without a rate).
    [[nodiscard]] std::int64_t CentiMilliseconds() const;
    // The duration in microseconds, rounded up (0 without a rate).
    [[nodiscard]] std::int64_t MicrosecondsCeil() const;
};

// The send time of a cue of `length` bytes at these parameters; bits 0 for 0 bytes.
[[nodiscard]] WireTime SendTime(int length, const LineParameters& line);

// Whether a cue of `length` bytes is still sending `gap` hundredths after its time: the test every
// collision check here applies to a cue and the cue after it in sending order. False without a rate.
[[nodiscard]] inline bool Collides(int length, std::int64_t gap, const LineParameters& line) {
    return line.HasRate() && SendTime(length, line).Reaches(gap);
}

// A cue whose transmission does not end strictly before the next cue in time order begins.
struct Collision {
    int index = 0;         // list index of the cue
    std::int32_t time = 0; // its time in hundredths
    WireTime sendTime;     // how long its Length bytes take
    std::int64_t gap = 0;  // hundredths from its time to the next cue's time (0 for equal times)
    int nextIndex = 0;     // list index of that next cue
};

// The outcome of a full check. Without a rate nothing is checked and `collisions` stays empty.
struct TimingReport {
    LineParameters line;
    std::vector<Collision> collisions; // ascending by list index

    [[nodiscard]] bool HasRate() const { return line.HasRate(); }
};

// The list indices in sending order: ascending by Time, equal times in list order. O(n) when the
// list is already in that order, O(n log n) otherwise.
[[nodiscard]] std::vector<int> TimeOrder(const TV24List& list);

// Checks the whole list in O(n log n) (O(n) when it is sorted). A cue collides when its bytes,
// sent at its time, do not end strictly before the time of the cue after it in sending order; cues
// of equal time therefore always collide, while a cue of 0 bytes before a later cue does not.
[[nodiscard]] TimingReport CheckTiming(const TV24List& list);

// The same check over bare times and Length bytes (a file's records in file order) with their
// settings byte, as if they were a list sorted by time: a collision's index is its place in time
// order, equal times in the order given. Spares building the cues when only their timing matters.
[[nodiscard]] TimingReport CheckTiming(std::span<const std::int32_t> times,
                                       std::span<const std::uint8_t> lengths, std::uint8_t settings);

// "12,50 ms": milliseconds with two decimals and a decimal comma.
[[nodiscard]] std::string MillisecondsText(std::int64_t centiMilliseconds);
// "Sendedauer 12,50 ms, Abstand 10,00 ms": the tool tip and list text of a collision.
[[nodiscard]] std::string CollisionText(const Collision& collision);

// The collisions of a list kept up to date under single edits, for a view that marks them at a
// million cues without checking the whole list on every change.
//
// It keeps the sending order (list indices sorted by Time, then index), each index's rank in it and
// one flag per cue; for a list in time order (every file as read) the order is the identity and is
// only written out on the first change. Costs at n cues:
//   Rebuild                O(n) for a sorted list (one pass on every core, no order kept),
//                          O(n log n) otherwise;
//   SettingsChanged        O(n), no sorting;
//   CueChanged (Length)    O(1);
//   CueChanged (Time)      O(log n + d), d = how many places the cue moves in sending order (the
//                          first change after a Rebuild of a sorted list O(n), writing the order out);
//   CueInserted/CueRemoved O(n) for renumbering the indices behind it (sequential passes and
//                          memmoves, no sorting and no collision checks beyond the neighbours);
//   IsColliding, CollisionAt, CollisionCount O(1); Collisions O(n).
// Each update must be called right after the one change it names, with the changed list; the
// tracker reads only Time and Length from it.
class CollisionTracker {
public:
    // Starts over from the list and its Settings (after opening a file, New or a sort). inTimeOrder:
    // the caller knows the list to be in time order (as every file is read), which spares looking.
    void Rebuild(const TV24List& list, bool inTimeOrder = false);
    // The Settings byte changed: every flag is recomputed in the kept order.
    void SettingsChanged(const TV24List& list);
    // Where an update moved a cue in sending order, for views that keep their own copy of that
    // order (the timeline): -1 for "not there before" or "not there after".
    struct RankMove {
        int from = -1;
        int to = -1;
    };

    // The Time and/or Length of the cue at index changed.
    RankMove CueChanged(const TV24List& list, int index);
    // A cue was inserted at index (indices at and behind it moved up by one); also for Add.
    RankMove CueInserted(const TV24List& list, int index);
    // The cue at index was deleted (indices behind it moved down by one).
    RankMove CueRemoved(const TV24List& list, int index);

    [[nodiscard]] bool HasRate() const { return m_line.HasRate(); }
    [[nodiscard]] const LineParameters& Line() const { return m_line; }
    [[nodiscard]] int Count() const { return static_cast<int>(m_flags.size()); }
    [[nodiscard]] int CollisionCount() const { return m_collisions; }
    [[nodiscard]] bool IsColliding(int index) const;
    // The details for a tool tip; nothing when the cue does not collide.
    [[nodiscard]] std::optional<Collision> CollisionAt(const TV24List& list, int index) const;
    // Every collision, ascending by list index.
    [[nodiscard]] std::vector<Collision> Collisions(const TV24List& list) const;
    // The list index at a place in sending order, and the place of a list index.
    [[nodiscard]] int IndexAtRank(int rank) const {
        return m_identity ? rank : m_order[static_cast<std::size_t>(rank)];
    }
    [[nodiscard]] int RankOf(int index) const {
        return m_identity ? index : m_rank[static_cast<std::size_t>(index)];
    }

private:
    [[nodiscard]] bool Less(const TV24List& list, int a, int b) const;
    [[nodiscard]] bool Collides(const TV24List& list, int rank) const;
    void Recheck(const TV24List& list, int index);
    void RecheckAll(const TV24List& list);
    // The order and ranks written out, before a change moves a cue in them.
    void Materialize();

    LineParameters m_line;
    bool m_identity = false;           // the order is the list's own: m_order and m_rank are empty
    std::vector<int> m_order;          // sending order of list indices
    std::vector<int> m_rank;           // m_rank[index] = place of index in m_order
    std::vector<std::uint8_t> m_flags; // by list index: 1 when colliding
    int m_collisions = 0;
};

} // namespace wiretiming
