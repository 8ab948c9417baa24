#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

namespace playback {

// A show's clock as the timing thread reads it when the show follows a clock from outside
// (timecode) instead of running on its own from Start.
//
// A reading maps the monotonic clock to show time: at `at` the show stood at positionUs and moves
// on at `rate` show microseconds per monotonic microsecond (1.0, slewed a little while it locks
// on). The timing thread works out each cue's deadline from the latest reading and sleeps to it;
// it reads again whenever the clock tells it that the reading changed.
struct ClockReading {
    enum class State {
        Waiting,   // nothing to follow yet: nothing is sent
        Locked,    // following the source
        Freewheel, // the source dropped out a moment ago: running on, still sending
        Stopped,   // the source is gone or stood still too long: nothing is sent
    };
    State state = State::Waiting;
    std::int64_t positionUs = 0;
    std::chrono::steady_clock::time_point at{};
    double rate = 1.0;
    // Counts relocations (a jump of the source forwards or back). A new epoch means: the cues
    // between the old and the new position are not sent, the next due cue is the first at or after
    // the new position, and no cue goes out twice for one pass of the source over it.
    std::uint64_t epoch = 0;

    // Whether cues are sent in this state.
    [[nodiscard]] bool Sending() const { return state == State::Locked || state == State::Freewheel; }
    // Show time at monotonic instant now.
    [[nodiscard]] std::int64_t PositionAt(std::chrono::steady_clock::time_point now) const {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - at).count();
        return positionUs + std::int64_t(double(us) * rate);
    }
};

// A clock fed from outside. Read() is called by the timing thread: it must be thread-safe and must
// not wait on anything another thread holds for long (a seqlock or a brief mutex). The timing thread
// registers Changed() before it starts and clears it (an empty function) before it ends; the clock
// calls it from its own thread after every change that can move a deadline (lock, slew step,
// relocation, stop).
class ExternalClock {
public:
    virtual ~ExternalClock() = default;
    [[nodiscard]] virtual ClockReading Read() const = 0;
    virtual void SetChanged(std::function<void()> changed) = 0;
};

} // namespace playback
