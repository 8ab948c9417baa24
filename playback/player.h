#pragma once

#include "serialline.h"
#include "v24obj.h"

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace playback {

// The cues to play: a copy of a list's cues in sending order (Time, then list index), with the time
// that counts as the start and the time where a loop starts again. Taken once, so the list may
// change while it plays.
//
// Times are whole hundredths, so a range [from, to] holds the to - from + 1 hundredths from `from`
// up to and including `to`, and a loop over it lasts exactly that long: Period() = End() - Origin()
// + 1. Passes follow each other without a gap or an overlap, and a cue at `to` goes out one hundredth
// before the cue at `from` of the next pass, never together with it. (To loop ten seconds from 0,
// give 00:00:09.99 as the end.) A schedule without an explicit end ends at its last cue.
class Schedule {
public:
    struct Entry {
        std::int32_t time;    // the cue's Time in hundredths
        int index;            // its list index (the line shown is index + 1)
        std::uint32_t offset; // its first byte in Bytes()
        std::uint8_t length;  // its Length
    };

    // Every cue; the clock starts at 00:00:00.00, or earlier when a cue has a negative time.
    static Schedule FromBeginning(const TV24List& list);
    // From the cue at list index line on, in sending order; the clock starts at that cue's time.
    // An index outside the list gives an empty schedule.
    static Schedule FromLine(const TV24List& list, int line);
    // Every cue at or after time; the clock starts at time.
    static Schedule FromTime(const TV24List& list, std::int32_t time);
    // Every cue with from <= Time <= to; the clock starts at from, a loop ends after to.
    static Schedule Range(const TV24List& list, std::int32_t from, std::int32_t to);

    [[nodiscard]] std::int32_t Origin() const { return m_origin; }
    // The last hundredth of a pass: the range's end, or the last cue's time.
    [[nodiscard]] std::int32_t End() const { return m_end; }
    // The length of one pass in hundredths, at least 1.
    [[nodiscard]] std::int64_t Period() const { return std::int64_t(m_end) - m_origin + 1; }
    // When entry `entry` of pass `pass` (from 0) is due, in microseconds after the start: every pass
    // on the same absolute grid, so nothing drifts however many passes play.
    [[nodiscard]] std::int64_t OffsetUs(std::int64_t pass, std::size_t entry) const {
        return (pass * Period() + m_entries[entry].time - m_origin) * 10000;
    }
    [[nodiscard]] std::uint8_t Settings() const { return m_settings; }
    [[nodiscard]] const std::vector<Entry>& Entries() const { return m_entries; }
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    static Schedule Build(const TV24List& list, const std::vector<int>& order, std::size_t first,
                          std::size_t last, std::int32_t origin);

    std::int32_t m_origin = 0;
    std::int32_t m_end = 0;
    std::uint8_t m_settings = TV24List::DefaultSettings;
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_bytes;
};

// How a playback runs.
struct PlayOptions {
    int loops = 1;        // passes over the schedule; 0: until stopped
    bool realtime = true; // use real-time priority when the system permits it
};

// Lateness of the cues sent so far, in microseconds: how long after its deadline a cue's bytes were
// handed to the driver. Percentiles are exact to 1 µs up to 10 ms and to four significant digits
// beyond (10 µs up to 100 ms, 100 µs up to 1 s, …); the maximum is exact.
struct Lateness {
    std::int64_t count = 0;
    std::int64_t medianUs = 0;
    std::int64_t p99Us = 0;
    std::int64_t maxUs = 0;
};

enum class PlayState {
    Idle,     // never started
    Running,  // sending
    Finished, // every cue was sent
    Stopped,  // Stop came first
    Failed,   // the port failed; error says why
};

// What a window or the command line shows while it plays; a consistent copy.
struct Progress {
    PlayState state = PlayState::Idle;
    std::chrono::steady_clock::time_point started; // the instant of the schedule's origin
    std::int64_t elapsedUs = 0;                    // running time since the start (frozen once it ended)
    std::int32_t showTime = 0;                     // origin + elapsed, in hundredths, for hh:mm:ss.cc
    int currentIndex = -1;                         // list index of the cue sent last; -1 before the first
    int sent = 0;                                  // cues sent, over every pass
    int total = 0;                                 // cues in the schedule (one pass)
    int loop = 1;                                  // the pass of the cue sent last, from 1
    int loops = 1;                                 // passes asked for; 0: until stopped
    bool realtime = false;                         // the timing thread runs under real-time priority
    Lateness lateness;
    std::int64_t threadCpuUs = 0; // CPU time the timing thread has used
    // Page faults the timing thread took from its first deadline to its end (known once it ended):
    // each one a wait for memory that another thread may hold up.
    std::int64_t pageFaults = 0;
    QString error; // German, when Failed

    // Cues left in the running pass.
    [[nodiscard]] int Remaining() const {
        return int(std::int64_t(total) - (std::int64_t(sent) - std::int64_t(loop - 1) * total));
    }
    [[nodiscard]] bool Active() const { return state == PlayState::Running; }
};

// "mit Echtzeitpriorität" or "ohne Echtzeitpriorität", for the window and the command line.
[[nodiscard]] QString PriorityText(bool realtime);

// Plays a schedule out over a serial line on a dedicated thread.
//
// The thread sleeps until each cue's absolute deadline on the monotonic clock (a condition
// variable's wait_until on steady_clock, with 1 µs timer slack) and then writes the cue's bytes; it
// never spins and never uses an event loop. A cue that is late (the device blocked, the machine was
// busy) is sent at once and its lateness recorded; none is skipped. Cues of equal time go out back
// to back in list order. A loop plays the schedule again and again on one grid of deadlines (pass k
// at start + k * Period()), so late cues in one pass do not delay the next. Stop wakes the thread at
// once; it discards what the driver has not sent, closes the port and returns within milliseconds.
// A failing device ends playback with a German message naming the port and the system's reason.
// The port is closed when playback ends, however it ends.
//
// When the system permits it the thread runs under real-time priority (realtime.h). Between two
// deadlines it allocates nothing and takes no lock that another thread holds for long: it publishes
// its progress through atomics, and Snapshot() works out the percentiles on the reader's side.
//
// Progress is read by polling Snapshot() (thread-safe, cheap enough for a 10 Hz timer). The
// callback given to SetEndCallback runs on the timing thread once when playback ends; a GUI posts
// itself a queued call from it. Stop() must not be called from that callback.
class Player {
public:
    Player();
    ~Player(); // stops and joins
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Opens the port with the schedule's line parameters in the calling thread and starts sending;
    // returns once the timing thread runs (Snapshot() then tells its priority). False with a German
    // error (nothing started) when the port cannot be opened or set up, or a playback is still
    // running.
    bool Start(const QString& port, Schedule schedule, QString& error, const PlayOptions& options = {});
    // Ends the playback and waits for the thread (a few milliseconds); harmless when not running.
    void Stop();
    [[nodiscard]] Progress Snapshot() const;
    // The running time alone, for a playhead drawn on every frame: two atomic loads and the clock, no
    // lock and no allocation. running is false before the first Start and once playback has ended.
    struct Elapsed {
        bool running = false;
        std::int64_t us = 0; // since the schedule's origin, over every pass
    };
    [[nodiscard]] Elapsed ElapsedNow() const;
    // Sets the callback for the next playbacks; false (and nothing changed) while one is running.
    bool SetEndCallback(std::function<void()> callback);

private:
    struct Session;
    [[nodiscard]] bool Running() const;
    void Run(Session& session, std::promise<bool>& ready);
    void Finish(Session& session, PlayState state, const QString& error);
    void Join();

    std::unique_ptr<SerialLine> m_line;
    std::thread m_thread;
    std::function<void()> m_onEnd;

    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<std::chrono::steady_clock::rep> m_started{0}; // the origin's instant, for ElapsedNow

    // Held only to copy or replace these two, never while computing.
    mutable std::mutex m_progressMutex;
    Progress m_progress;                // state, error, start, frozen running time
    std::shared_ptr<Session> m_session; // the running or last playback
};

} // namespace playback
