#include "chase.h"

#include <algorithm>
#include <cmath>

namespace timecode {

namespace {

double Micros(Chase::TimePoint a, Chase::TimePoint b) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(a - b).count()) / 1000.0;
}

Chase::TimePoint After(Chase::TimePoint t, double us) {
    return t + std::chrono::nanoseconds(std::llround(us * 1000.0));
}

// The largest correction at one frame while the error is under a frame.
constexpr double kSlewPerFrameUs = 1000.0;
constexpr int kFramesToLock = 4;

} // namespace

Chase::Chase(ChaseSettings settings)
    : m_settings(settings) {
    m_reading.rate = 0.0;
}

double Chase::ShowPosition(const Timecode& tc, FrameRate rate, double fractionUs, double near) const {
    const double raw = double(ToMicroseconds(tc, rate)) + fractionUs - double(m_settings.offsetUs);
    const double day = double(DayMicroseconds(rate));
    return raw + std::round((near - raw) / day) * day;
}

double Chase::Expected(TimePoint at) const {
    return m_basePos + Micros(at, m_baseAt) * m_baseRate;
}

void Chase::SetReading(State state, double positionUs, TimePoint at, double rate) {
    m_basePos = positionUs;
    m_baseAt = at;
    m_baseRate = rate;
    m_following = state == State::Locked || state == State::Freewheel;
    m_reading.state = state;
    m_reading.positionUs = std::llround(positionUs);
    m_reading.at = at;
    m_reading.rate = rate;
}

void Chase::Stop(double heldUs, TimePoint at) {
    m_heldPos = heldUs;
    m_runLength = 0;
    m_runOutlier.reset();
    m_pendingJumps = {};
    SetReading(State::Stopped, heldUs, at, 0.0);
}

bool Chase::Frame(const Timecode& tc, FrameRate rate, TimePoint at, double fractionUs) {
    m_lastLabel = tc;
    bool changed = false;
    if (m_rate != rate) {
        // Frames at another rate are another source: what was heard before is no guide.
        m_rate = rate;
        m_frameUs = FrameMicroseconds(rate);
        m_runLength = 0;
        if (m_following) {
            Stop(Expected(at), at);
            changed = true;
        }
    }
    if (m_following)
        return Follow(ShowPosition(tc, rate, fractionUs, Expected(at)), at) || changed;
    const double near = m_runLength > 0 ? m_runLastPos + Micros(at, m_runLastAt)
                        : m_followed    ? m_heldPos
                                        : 0.0;
    return Acquire(ShowPosition(tc, rate, fractionUs, near), at) || changed;
}

bool Chase::Follow(double pos, TimePoint at) {
    const double expected = Expected(at);
    const double error = pos - expected;
    if (std::abs(error) >= 2 * m_frameUs) {
        // The earlier of the frames held back first: a jump's first frame, then a damaged one.
        for (const auto& candidate : m_pendingJumps) {
            if (!candidate)
                continue;
            const auto [jumpPos, jumpAt] = *candidate;
            const double since = Micros(at, jumpAt);
            if (since > 0 && std::abs((pos - jumpPos) - since) < m_frameUs / 2) {
                // Confirmed: the source is elsewhere now. Show time restarts from the jump's first frame.
                m_pendingJumps = {};
                ++m_reading.epoch;
                m_lastFrameAt = at;
                m_lastSourcePos = pos;
                SetReading(State::Locked, jumpPos, jumpAt, 1.0);
                return true;
            }
        }
        // The source is not where the chase is: one stray frame is not followed, but running on
        // past where the source was would send cues it jumped over. Hold until a second frame
        // tells which.
        m_pendingJumps[0] = m_pendingJumps[1];
        m_pendingJumps[1] = std::make_pair(pos, at);
        if (m_reading.state == State::Stopped)
            return false; // already holding
        m_holdSince = at;
        m_reading.state = State::Stopped;
        m_reading.positionUs = std::llround(expected);
        m_reading.at = at;
        m_reading.rate = 0.0;
        return true;
    }
    const std::optional<TimePoint> heldSince = m_pendingJumps[1] ? m_holdSince : std::nullopt;
    m_pendingJumps = {};
    m_lastFrameAt = at;
    m_lastSourcePos = pos;
    if (std::abs(error) >= m_frameUs) {
        SetReading(State::Locked, pos, at, 1.0);
    } else {
        // Run at a rate that makes up the error (at most a millisecond) by the next frame.
        const double step = std::clamp(error, -kSlewPerFrameUs, kSlewPerFrameUs);
        SetReading(State::Locked, expected, at, 1.0 + step / m_frameUs);
    }
    if (heldSince) {
        // The stray frame was a glitch. The same line of time, read from where the hold began:
        // the transport, sending again, goes on from the reading's position, and the cues the
        // source passed during the hold are still to go out.
        m_reading.positionUs = std::llround(Expected(*heldSince));
        m_reading.at = *heldSince;
    }
    return true;
}

bool Chase::Follows(double fromPos, TimePoint fromAt, double pos, TimePoint at) const {
    const double since = Micros(at, fromAt);
    return since > 0 && since < 2.5 * m_frameUs && pos > fromPos &&
           std::abs((pos - fromPos) - since) < m_frameUs / 2;
}

bool Chase::Acquire(double pos, TimePoint at) {
    const bool consecutive = m_runLength > 0 && Follows(m_runLastPos, m_runLastAt, pos, at) &&
                             std::abs((pos - m_runStartPos) - Micros(at, m_runStartAt)) < m_frameUs / 2;
    if (!consecutive) {
        if (m_runLength > 0 && !m_runOutlier && Micros(at, m_runLastAt) < 1.5 * m_frameUs) {
            // One frame off the run is held back, not counted: a damaged frame must not restart
            // the count, a jump shows itself by the next frame agreeing with it.
            m_runOutlier = std::make_pair(pos, at);
            return false;
        }
        const bool fromOutlier = m_runOutlier && Follows(m_runOutlier->first, m_runOutlier->second, pos, at);
        m_runLength = 0;
        m_runStartPos = fromOutlier ? m_runOutlier->first : pos;
        m_runStartAt = fromOutlier ? m_runOutlier->second : at;
        m_runErrorSum = 0;
        if (fromOutlier) {
            m_runLength = 1;
            m_runLastPos = m_runStartPos;
            m_runLastAt = m_runStartAt;
        }
    }
    m_runOutlier.reset();
    ++m_runLength;
    m_runLastPos = pos;
    m_runLastAt = at;
    m_runErrorSum += (pos - m_runStartPos) - Micros(at, m_runStartAt);
    if (m_runLength < kFramesToLock)
        return false;

    // Where the run began, by the mean of its frames (one frame's jitter would take a few frames to slew
    // away).
    const double start = m_runStartPos + m_runErrorSum / m_runLength;
    const auto near = [this, start](double from, double to) {
        return start >= from - 2 * m_frameUs && start <= to + 2 * m_frameUs;
    };
    // The reading starts where the source came back, or a little before when it comes back
    // where it went quiet: the transport, sending again, goes on from the reading's position.
    // A lone frame before the quiet is the last the source said: it goes first.
    double anchor = start;
    if (m_quietAfter && near(*m_quietAfter, *m_quietAfter)) {
        ++m_reading.epoch;
        anchor = std::min(start, *m_quietAfter);
    } else if (m_followed && near(m_lastSourcePos, m_heldPos)) {
        anchor = std::min(start, m_lastSourcePos);
    } else {
        ++m_reading.epoch;
    }
    m_quietAfter.reset();
    m_followed = true;
    m_runLength = 0;
    m_pendingJumps = {};
    m_lastFrameAt = at;
    m_lastSourcePos = pos;
    SetReading(State::Locked, anchor, After(m_runStartAt, anchor - start), 1.0);
    return true;
}

bool Chase::Locate(const Timecode& tc, FrameRate rate, TimePoint at) {
    m_lastLabel = tc;
    if (m_rate != rate) {
        m_rate = rate;
        m_frameUs = FrameMicroseconds(rate);
    }
    m_runLength = 0;
    if (m_following) {
        const double pos = ShowPosition(tc, rate, 0, Expected(at));
        if (std::abs(pos - Expected(at)) < 2 * m_frameUs)
            return false; // confirms where the chase stands
        ++m_reading.epoch;
        m_lastSourcePos = pos;
        Stop(pos, at);
        return true;
    }
    const double pos = ShowPosition(tc, rate, 0, m_followed ? m_heldPos : 0.0);
    if (m_followed && pos >= m_lastSourcePos - 2 * m_frameUs && pos <= m_heldPos + 2 * m_frameUs)
        return false;
    ++m_reading.epoch;
    m_followed = true;
    m_lastSourcePos = pos;
    Stop(pos, at);
    return true;
}

bool Chase::Tick(TimePoint now) {
    if (!m_following)
        return false;
    bool changed = false;
    const double gap = Micros(now, m_lastFrameAt);
    const double stopAfter = (1.0 + m_settings.freewheelFrames) * m_frameUs;
    if (m_pendingJumps[1]) {
        // Holding for a jump's second frame that did not come: the source went quiet, either
        // where the chase holds (the last frame was damaged) or where that frame put it. The run
        // it comes back with tells which.
        if (gap < stopAfter)
            return false;
        const double strayPos = m_pendingJumps[1]->first;
        Stop(m_reading.positionUs, After(m_lastFrameAt, stopAfter));
        m_quietAfter = strayPos;
        return true;
    }
    if (m_reading.state == State::Locked && gap > 1.5 * m_frameUs) {
        const TimePoint from = After(m_lastFrameAt, 1.5 * m_frameUs);
        SetReading(State::Freewheel, Expected(from), from, 1.0);
        changed = true;
    }
    if (m_reading.state == State::Freewheel && gap >= stopAfter) {
        const TimePoint end = After(m_lastFrameAt, stopAfter);
        Stop(Expected(end), end);
        changed = true;
    }
    return changed;
}

playback::ClockReading ChaseClock::Read() const {
    const std::lock_guard lock(m_mutex);
    return m_chase.Reading();
}

void ChaseClock::SetChanged(std::function<void()> changed) {
    const std::lock_guard lock(m_changedMutex);
    m_changed = std::move(changed);
}

void ChaseClock::Notify(bool changed) {
    if (!changed)
        return;
    const std::lock_guard lock(m_changedMutex);
    if (m_changed)
        m_changed();
}

void ChaseClock::Frame(const Timecode& tc, FrameRate rate, Chase::TimePoint at, double fractionUs) {
    bool changed = false;
    {
        const std::lock_guard lock(m_mutex);
        changed = m_chase.Frame(tc, rate, at, fractionUs);
    }
    Notify(changed);
}

void ChaseClock::Locate(const Timecode& tc, FrameRate rate, Chase::TimePoint at) {
    bool changed = false;
    {
        const std::lock_guard lock(m_mutex);
        changed = m_chase.Locate(tc, rate, at);
    }
    Notify(changed);
}

void ChaseClock::Tick(Chase::TimePoint now) {
    bool changed = false;
    {
        const std::lock_guard lock(m_mutex);
        changed = m_chase.Tick(now);
    }
    Notify(changed);
}

ChaseClock::Status ChaseClock::CurrentStatus() const {
    const std::lock_guard lock(m_mutex);
    return Status{m_chase.CurrentState(), m_chase.Rate(), m_chase.LastTimecode()};
}

} // namespace timecode
