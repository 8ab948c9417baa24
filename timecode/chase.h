#pragma once

#include "showclock.h"
#include "timecode.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// Following a timecode source: the show's clock from the frames a source gives.
namespace timecode {

struct ChaseSettings {
    // Frames a dropout runs on before the chase stops.
    int freewheelFrames = 10;
    // The timecode that is show time 0 (`--tc-offset`, a show entry's tc_start), in real time
    // since midnight of the timecode.
    std::int64_t offsetUs = 0;
};

// The chase as a state machine on an injected clock: no threads, no sockets. A source feeds it the
// frames it hears, each with the monotonic instant the source stood at that timecode (a decoder's
// delay already taken off); the owner calls Tick() between frames so that a dropout is noticed.
//
// - Waiting / Stopped: nothing is sent. Four consecutive valid frames (each a frame or two on in
//   timecode and, within half a frame, in time; one rate) lock. One frame off among them is held
//   back rather than restarting the count: a damaged frame costs nothing, a jump shows itself when
//   the next frame agrees with it.
// - Locked: between frames the position runs on the monotonic clock. At each frame an error under
//   one frame is slewed away by at most 1 ms per frame (a rate a little off 1 until the next frame),
//   an error of one frame or more is corrected at once. A frame two frames or more away, forward or
//   back, holds the reading (Stopped) where the chase stands, so that no cue the source jumped over
//   goes out; the next frame that agrees with it relocates with a new epoch from that frame, one
//   that agrees with the old line ends the hold (a damaged frame) and the held cues go out late.
// - Freewheel: half a frame after a missing frame the position runs on alone for the set number of
//   frames, then the chase stops and holds the position. Freewheel sends: a source that really
//   stopped has had up to that many frames of cues sent ahead of it.
//
// Epochs follow the transport's rule (playback/showclock.h): a new epoch starts at the first lock,
// at a relocation, at a full-frame locate elsewhere, and when the source comes back somewhere else
// than where it left. A source that comes back where it stopped (between its last frame and where
// freewheel ran to, two frames either side) keeps the epoch, so nothing is sent twice. A lock
// reads from the first frame of the four that made it (back to where the source went quiet when
// it comes back there): the cues it passed while the chase locked go out at once, late by at most
// those frames, not lost.
//
// Positions are show time in microseconds: the source's timecode since midnight, unwrapped over
// midnight, minus the offset.
class Chase {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using State = playback::ClockReading::State;

    explicit Chase(ChaseSettings settings = {});

    // A running source stood at label tc at instant at (plus fractionUs into that frame). True
    // when the reading changed.
    bool Frame(const Timecode& tc, FrameRate rate, TimePoint at, double fractionUs = 0);
    // The source located to tc and stands there (MIDI timecode's full frame). True when the reading changed.
    bool Locate(const Timecode& tc, FrameRate rate, TimePoint at);
    // The time passes without a frame. True when the reading changed.
    bool Tick(TimePoint now);

    [[nodiscard]] const playback::ClockReading& Reading() const { return m_reading; }
    [[nodiscard]] State CurrentState() const { return m_reading.state; }
    // The rate of the frames followed (null before the first frame).
    [[nodiscard]] std::optional<FrameRate> Rate() const { return m_rate; }
    // The last label heard, for display.
    [[nodiscard]] std::optional<Timecode> LastTimecode() const { return m_lastLabel; }
    [[nodiscard]] const ChaseSettings& Settings() const { return m_settings; }

private:
    // Show time of a label, unwrapped over midnight to lie nearest to near.
    [[nodiscard]] double ShowPosition(const Timecode& tc, FrameRate rate, double fractionUs,
                                      double near) const;
    [[nodiscard]] double Expected(TimePoint at) const;
    void SetReading(State state, double positionUs, TimePoint at, double rate);
    bool Follow(double pos, TimePoint at);
    bool Acquire(double pos, TimePoint at);
    // Whether a frame at (pos, at) follows one at (fromPos, fromAt): a frame or two on, in step with time.
    [[nodiscard]] bool Follows(double fromPos, TimePoint fromAt, double pos, TimePoint at) const;
    void Stop(double heldUs, TimePoint at);

    ChaseSettings m_settings;
    playback::ClockReading m_reading;
    // The position followed: where the chase stood at m_baseAt, moving at m_baseRate. The reading
    // shows it, except while a jump waits for its second frame (then it holds).
    double m_basePos = 0;
    TimePoint m_baseAt{};
    double m_baseRate = 0.0;
    bool m_following = false;
    std::optional<FrameRate> m_rate;
    double m_frameUs = 40000;
    std::optional<Timecode> m_lastLabel;

    // The run of consecutive frames while not locked.
    int m_runLength = 0;
    double m_runStartPos = 0;
    TimePoint m_runStartAt{};
    double m_runLastPos = 0;
    TimePoint m_runLastAt{};
    double m_runErrorSum = 0;
    std::optional<std::pair<double, TimePoint>> m_runOutlier;

    // While following: the last frame that agreed, and a jump waiting for its confirmation.
    TimePoint m_lastFrameAt{};
    double m_lastSourcePos = 0;
    // The last two frames that did not agree, oldest first.
    std::array<std::optional<std::pair<double, TimePoint>>, 2> m_pendingJumps;
    std::optional<TimePoint> m_holdSince; // when the reading began to hold for it

    // Whether anything was ever followed, and where the chase stood when it stopped.
    bool m_followed = false;
    double m_heldPos = 0;
    // Where a lone frame put the source before it went quiet.
    std::optional<double> m_quietAfter;
};

// A chase shared between the thread that feeds it (a source) and the transport's timing thread,
// which reads it as the show's clock. Reads take a brief mutex; Changed() is called from the
// feeding thread after every change, outside that mutex.
class ChaseClock : public playback::ExternalClock {
public:
    explicit ChaseClock(ChaseSettings settings = {})
        : m_chase(settings) {}

    [[nodiscard]] playback::ClockReading Read() const override;
    void SetChanged(std::function<void()> changed) override;

    void Frame(const Timecode& tc, FrameRate rate, Chase::TimePoint at, double fractionUs = 0);
    void Locate(const Timecode& tc, FrameRate rate, Chase::TimePoint at);
    void Tick(Chase::TimePoint now);

    // For display: the state, the rate and the last label heard.
    struct Status {
        Chase::State state = Chase::State::Waiting;
        std::optional<FrameRate> rate;
        std::optional<Timecode> lastTimecode;
    };
    [[nodiscard]] Status CurrentStatus() const;

private:
    void Notify(bool changed);

    mutable std::mutex m_mutex;
    Chase m_chase;
    std::mutex m_changedMutex;
    std::function<void()> m_changed;
};

} // namespace timecode
