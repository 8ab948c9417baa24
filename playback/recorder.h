#pragma once

#include "cueframer.h"
#include "cuehandover.h"
#include "serialline.h"
#include "wiretiming.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace playback {

enum class RecordState {
    Idle,      // never started
    Running,   // listening
    Stopped,   // Stop ended it
    Failed,    // the device failed or went away, or memory ran out; error says why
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
// The thread (under SCHED_FIFO when the system permits, its buffers and stack locked in memory)
// blocks in ppoll(2) on the port and on an eventfd that Stop signals, with the end of the open
// cue's gap (or the time limit) as its only timeout: an idle line costs no CPU. It stamps each chunk
// on CLOCK_MONOTONIC as soon as ppoll returns, reads it, and feeds it to a TCueFramer. Completed cues
// go to the consumer through a CueHandOver, and the figures of the progress through atomics: the
// reading thread takes no lock that another thread holds and never waits for a window or a disk.
// One consumer drains the hand-over at its own pace (Drain or TakeCues) and passes every cue to each
// sink, so a second reader of the cues needs nothing of the reading thread. When the device fails
// or disappears, or memory for the cues runs out, the recording ends with a German message; every cue
// captured until then stays available, the open one completed when memory allows. The port is closed
// when the recording ends, however it ends.
class Recorder {
public:
    Recorder();
    ~Recorder(); // stops and joins
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Opens the port exclusively with line (no flow control) in the calling thread and starts
    // listening. False with a German error (nothing started) when a settings byte cannot hold the
    // parameters, the port cannot be opened or set up, or a recording is still running. Cues left
    // from an earlier recording and not drained are dropped.
    bool Start(const QString& port, const wiretiming::LineParameters& line, const TFramingRules& rules,
               QString& error);
    // Ends the recording: takes what the driver still holds, completes the open cue, closes the
    // port and joins the thread (a few milliseconds). Harmless when not running.
    void Stop();
    // Waits until the recording has ended by itself or through Stop; false on timeout.
    bool WaitUntilEnded(int timeoutMs) const;
    // A consistent copy of the figures; takes no lock and reads no other thread's clock.
    [[nodiscard]] RecordProgress Snapshot() const;

    // The readers of the recorded cues besides the one that drains; only while not running. The
    // sinks must outlive the recording's last Drain.
    bool SetSinks(std::vector<CueSink*> sinks);
    // The one consumer: passes the cues completed since the last call to every sink, appends them
    // to out when given, and returns the hand-over's batches to the reading thread. The number of
    // cues drained. Always from the same thread (the one that starts and stops).
    std::size_t Drain(TCueBatch* out = nullptr);
    // Drain into out: the cues completed since the last call behind what out holds.
    void TakeCues(TCueBatch& out) { Drain(&out); }

    // The settings byte of the line of the last Start: what the recorded list carries.
    [[nodiscard]] std::uint8_t Settings() const { return m_settings; }
    // The callback runs on the reading thread once when the recording ends, however it ends; it
    // must not block or call Stop (a GUI posts itself a queued call from it). False, and nothing
    // changed, while a recording runs.
    bool SetEndCallback(std::function<void()> callback);

private:
    void Run(std::int64_t startNs);
    void Loop(TCueFramer& framer);
    void Publish(TCueFramer& framer);
    void Finish(TCueFramer& framer, RecordState state, const QString& error);
    [[nodiscard]] bool Running() const;
    void Join();

    std::unique_ptr<SerialLine> m_line;
    TFramingRules m_rules;
    std::uint8_t m_settings = TV24List::DefaultSettings;
    int m_wakeFd = -1; // Stop to the reading thread
    int m_endFd = -1;  // the reading thread's end to WaitUntilEnded
    int m_fdErrno = 0;
    std::thread m_thread;
    std::function<void()> m_onEnd;
    std::vector<CueSink*> m_sinks;
    // Prepared before the thread starts: when memory has run out, the message must not need any.
    QString m_noMemoryError;

    // Written by the reading thread, read by any; error and the leftover cues are written before
    // state leaves Running (release) and read after it did (acquire).
    std::int64_t m_startNs = 0;
    std::atomic<int> m_state{int(RecordState::Idle)};
    std::atomic<std::int64_t> m_endNs{0};
    std::atomic<std::int64_t> m_cues{0};
    std::atomic<std::int64_t> m_bytes{0};
    std::atomic<std::int64_t> m_threadCpuUs{0};
    std::atomic<bool> m_realTime{false};
    QString m_error;

    CueHandOver m_handOver;
    TCueBatch m_leftover; // what the reading thread could not hand over at its end
};

} // namespace playback
