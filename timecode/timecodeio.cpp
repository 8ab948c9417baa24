/*
 * Runs a worker's Open, Run and Close around one thread, which is started by Start and joined by
 * Stop, and records a failure under a mutex. InstantOf maps a show time onto the monotonic clock.
 */
#include "timecodeio.h"

namespace timecode {

TimecodeWorker::~TimecodeWorker() = default;

bool TimecodeWorker::Start(QString& error) {
    // Already running: returns true without opening again.
    if (m_thread.joinable())
        return true;
    m_stop.store(false);
    m_failed.store(false);
    if (!Open(error))
        return false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void TimecodeWorker::Stop() {
    if (!m_thread.joinable())
        return;
    m_stop.store(true, std::memory_order_release);
    // The join comes before Close, so Run no longer touches the device when it closes.
    m_thread.join();
    Close();
}

QString TimecodeWorker::Error() const {
    const std::lock_guard lock(m_errorMutex);
    return m_error;
}

void TimecodeWorker::Fail(const QString& error) {
    {
        const std::lock_guard lock(m_errorMutex);
        m_error = error;
    }
    // The message is stored before the flag is released, so whoever sees Failed() also reads the
    // message.
    m_failed.store(true, std::memory_order_release);
}

std::chrono::steady_clock::time_point InstantOf(const playback::ClockReading& r, double showUs) {
    // A rate of zero or less is treated as 1. Example: a reading at 1000000 µs and showUs 1010000
    // gives 10 ms after r.at.
    const double rate = r.rate > 0 ? r.rate : 1.0;
    const double ahead = (showUs - double(r.positionUs)) / rate;
    return r.at + std::chrono::nanoseconds(std::int64_t(ahead * 1000.0));
}

} // namespace timecode
