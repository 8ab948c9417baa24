#pragma once

#include "chase.h"
#include "showclock.h"
#include "timecode.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

// Sources that feed a chase and senders that give the show's timecode, each on a thread of its own.
namespace timecode {

// Something that runs on a thread of its own until stopped, and can fail while it runs (a device
// that goes away): the failure is kept as a German message.
class TimecodeWorker {
public:
    virtual ~TimecodeWorker();
    TimecodeWorker(const TimecodeWorker&) = delete;
    TimecodeWorker& operator=(const TimecodeWorker&) = delete;

    // Opens the device or socket and starts the thread. False with a German error naming the
    // device and the reason when it cannot be opened.
    bool Start(QString& error);
    // Ends the thread and closes the device; waits for it. Safe to call twice.
    void Stop();
    [[nodiscard]] bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    [[nodiscard]] QString Error() const;

protected:
    TimecodeWorker() = default;
    // In the caller's thread.
    virtual bool Open(QString& error) = 0;
    // On the worker's thread until stopping() is true; returns early on a failure.
    virtual void Run() = 0;
    // After the thread ended, in the caller's thread.
    virtual void Close() = 0;
    [[nodiscard]] bool Stopping() const { return m_stop.load(std::memory_order_acquire); }
    [[nodiscard]] const std::atomic<bool>& StopFlag() const { return m_stop; }
    void Fail(const QString& error);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_errorMutex;
    QString m_error;
};

// What a sender follows: the show's own clock as a reading (positionUs is show time) and the
// timecode of show time 0, at the rate it sends.
struct SendClock {
    std::function<playback::ClockReading()> read;
    std::int64_t offsetUs = 0;
    FrameRate rate = FrameRate::Fps25;
};

// The monotonic instant a reading reaches show time showUs (never before the reading's instant).
[[nodiscard]] std::chrono::steady_clock::time_point InstantOf(const playback::ClockReading& r, double showUs);

} // namespace timecode
