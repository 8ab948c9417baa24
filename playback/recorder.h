#pragma once

#include "cueframer.h"
#include "serialline.h"
#include "wiretiming.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace playback {

enum class RecordState {
    Idle,      // never started
    Running,   // listening
    Stopped,   // Stop ended it
    Failed,    // the device failed or went away; error says why
    TimeLimit, // the clock reached the largest time a list holds; error says so
};

// What a window or the command line shows while it records; a consistent copy.
struct RecordProgress {
    RecordState state = RecordState::Idle;
    std::int64_t startNs = 0;     // the start on the monotonic clock (CLOCK_MONOTONIC, ns)
    std::int64_t elapsedUs = 0;   // running time since the start (frozen once it ended)
    std::int64_t cues = 0;        // cues completed
    std::int64_t bytes = 0;       // bytes received, also those of a cue still open
    std::int64_t threadCpuUs = 0; // CPU time the reading thread has used
    bool realTime = false;        // the reading thread runs under SCHED_FIFO (when permitted)
    QString error;                // German, when Failed or TimeLimit

    [[nodiscard]] bool Active() const { return state == RecordState::Running; }
};

// The monotonic clock the recorder stamps arrivals with, in ns.
[[nodiscard]] std::int64_t MonotonicNs();

// Records what a device sends into cues, on a dedicated reading thread.
//
// The thread (under SCHED_FIFO when the system permits) blocks in ppoll(2) on the port and on an
// eventfd that Stop signals, with the end of // the open cue's gap (or the time limit) as its only timeout:
// an idle line costs no CPU. It stamps each chunk on CLOCK_MONOTONIC as soon as ppoll returns, reads it, and
// feeds it to a TCueFramer. Completed cues go into a batch behind a mutex that is held only to append or to
// swap, never across I/O; the consumer takes them at its own pace with TakeCues, so the reading thread never
// waits for a window or a disk. When the device fails or disappears the recording ends with a
// German message naming the port and the system's reason; every cue captured until then stays
// available, the open one completed. The port is closed when the recording ends, however it ends.
class Recorder {
public:
    Recorder();
    ~Recorder(); // stops and joins
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the port exclusively with line (no flow control) in the calling thread and starts
    // listening. False with a German error (nothing started) when a settings byte cannot hold the
    // parameters, the port cannot be opened or set up, or a recording is still running. Cues left
    // from an earlier recording and not taken are dropped.
    bool Start(const QString& port, const wiretiming::LineParameters& line, const TFramingRules& rules,
               QString& error);
    // Ends the recording: takes what the driver still holds, completes the open cue, closes the
    // port and joins the thread (a few milliseconds). Harmless when not running.
    void Stop();
    // Waits until the recording has ended by itself or through Stop; false on timeout.
    bool WaitUntilEnded(int timeoutMs) const;
    [[nodiscard]] RecordProgress Snapshot() const;
    // Moves the cues completed since the last call behind what out holds.
    void TakeCues(TCueBatch& out);
    // The settings byte of the line of the last Start: what the recorded list carries.
    [[nodiscard]] std::uint8_t Settings() const { return m_settings; }
    // The callback runs on the reading thread once when the recording ends, however it ends; it
    // must not block or call Stop (a GUI posts itself a queued call from it). False, and nothing
    // changed, while a recording runs.
    bool SetEndCallback(std::function<void()> callback);

private:
    void Run(std::int64_t startNs);
    void Publish(TCueFramer& framer);
    void Finish(TCueFramer& framer, RecordState state, const QString& error);
    void Join();

    std::unique_ptr<SerialLine> m_line;
    TFramingRules m_rules;
    std::uint8_t m_settings = TV24List::DefaultSettings;
    int m_wakeFd = -1;
    int m_wakeErrno = 0;
    std::thread m_thread;
    std::function<void()> m_onEnd;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    RecordProgress m_progress;
    clockid_t m_threadClock{};
    bool m_hasThreadClock = false;
    TCueBatch m_cues;    // completed, not taken yet
    TCueBatch m_scratch; // the reading thread's own
};

} // namespace playback
