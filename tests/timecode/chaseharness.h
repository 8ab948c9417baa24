#pragma once

#include "chase.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

// Scripted timecode into a chase on an injected clock, faster than real time, and the transport's
// rule applied to the chase's readings (playback/transport.cpp): a cue goes out when the position
// reaches its time in a sending state; a new epoch moves the next cue to the first at or after the
// reading's position; sending again in the same epoch moves it there only forward.
namespace chasetest {

using TimePoint = std::chrono::steady_clock::time_point;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// An instant far from the clock's zero, so that differences never wrap.
inline const TimePoint kStart{std::chrono::hours(1000)};

inline TimePoint At(double us) {
    return kStart + std::chrono::nanoseconds(std::int64_t(us * 1000.0));
}

class TransportSim {
public:
    explicit TransportSim(std::vector<std::int64_t> cues)
        : m_cues(std::move(cues))
        , m_sends(m_cues.size(), 0) {}

    void OnReading(const playback::ClockReading& r) {
        if (r.epoch != m_reading.epoch)
            m_next = Seek(r.positionUs);
        else if (r.Sending() && !m_reading.Sending())
            m_next =
                std::max(m_next, Seek(r.positionUs)); // locked on again: no catching up before the position
        m_reading = r;
    }
    void Advance(TimePoint now) {
        if (!m_reading.Sending())
            return;
        const std::int64_t pos = m_reading.PositionAt(now);
        while (m_next < m_cues.size() && m_cues[m_next] <= pos) {
            ++m_sends[m_next];
            m_sendTimes.push_back({m_next, now});
            ++m_next;
        }
    }
    [[nodiscard]] const std::vector<int>& Sends() const { return m_sends; }
    [[nodiscard]] const std::vector<std::int64_t>& Cues() const { return m_cues; }
    struct Send {
        std::size_t cue;
        TimePoint at;
    };
    [[nodiscard]] const std::vector<Send>& SendTimes() const { return m_sendTimes; }

private:
    [[nodiscard]] std::size_t Seek(std::int64_t positionUs) const {
        return std::size_t(std::lower_bound(m_cues.begin(), m_cues.end(), positionUs) - m_cues.begin());
    }

    std::vector<std::int64_t> m_cues;
    std::vector<int> m_sends;
    std::vector<Send> m_sendTimes;
    playback::ClockReading m_reading;
    std::size_t m_next = 0;
};

// A chase driven like its owner drives it: a tick every millisecond between frames.
class Harness {
public:
    Harness(timecode::ChaseSettings settings, timecode::FrameRate rate)
        : chase(settings)
        , rate(rate) {}

    timecode::Chase chase;
    timecode::FrameRate rate;
    TimePoint now = kStart;
    TransportSim* transport = nullptr;
    int changes = 0;

    [[nodiscard]] double FrameUs() const { return timecode::FrameMicroseconds(rate); }

    void RunTo(TimePoint t) {
        while (now < t) {
            now = std::min(now + milliseconds(1), t);
            Step(chase.Tick(now));
        }
    }
    // Frame number n (counted from midnight, wrapping at a day) heard at instant at.
    // fractionUs: the source stood that far into the frame.
    void Frame(std::int64_t n, TimePoint at, double fractionUs = 0) {
        RunTo(at);
        Step(chase.Frame(timecode::FromFrameCount(n, rate), rate, at, fractionUs));
    }
    // count frames from frame first on, one frame apart from instant start, each off by jitterUs(i).
    template <typename Jitter> void Play(std::int64_t first, int count, TimePoint start, Jitter jitterUs) {
        for (int i = 0; i < count; ++i)
            Frame(first + i,
                  start + std::chrono::nanoseconds(std::int64_t((i * FrameUs() + jitterUs(i)) * 1000.0)));
    }
    void Play(std::int64_t first, int count, TimePoint start) {
        Play(first, count, start, [](int) { return 0.0; });
    }
    // The show position the chase reports now.
    [[nodiscard]] std::int64_t Position() const { return chase.Reading().PositionAt(now); }

private:
    void Step(bool changed) {
        if (changed) {
            ++changes;
            if (transport)
                transport->OnReading(chase.Reading());
        }
        if (transport)
            transport->Advance(now);
    }
};

} // namespace chasetest
