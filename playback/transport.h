#pragma once

#include "output.h"
#include "player.h"
#include "showclock.h"
#include "v24obj.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace playback {

// The cues of a show: every entry's cues on one time axis (the cue's time plus the entry's offset),
// in sending order (show time, then entry, then the list's own sending order), each naming its
// output. Like Schedule, a range [from, to] of show time holds to - from + 1 hundredths and a loop
// over it lasts exactly that long. Taken once: the lists may change while it plays.
class ShowSchedule {
public:
    struct Part {
        const TV24List* list = nullptr;
        std::int32_t offset = 0; // hundredths added to every cue's time
        int output = 0;          // index of the output its cues go to
    };
    struct Entry {
        std::int32_t time;    // show time in hundredths
        std::uint16_t output; // index of the output
        std::uint16_t part;   // index of the part (the show's entry)
        int index;            // the cue's list index
        std::uint32_t offset; // its first byte in Bytes()
        std::uint8_t length;
    };

    // Every cue of the parts with from <= show time <= to; without from the clock starts at
    // 00:00:00.00 or at the earliest cue when that is earlier, without to a pass ends at the
    // latest cue.
    static ShowSchedule Build(const std::vector<Part>& parts, std::optional<std::int32_t> from = {},
                              std::optional<std::int32_t> to = {});

    [[nodiscard]] std::int32_t Origin() const { return m_origin; }
    [[nodiscard]] std::int32_t End() const { return m_end; }
    [[nodiscard]] std::int64_t Period() const { return std::int64_t(m_end) - m_origin + 1; }
    // Where entry `entry` of pass `pass` stands on the running clock, in microseconds of show time
    // from the origin of the first pass.
    [[nodiscard]] std::int64_t OffsetUs(std::int64_t pass, std::size_t entry) const {
        return (pass * Period() + m_entries[entry].time - m_origin) * 10000;
    }
    [[nodiscard]] const std::vector<Entry>& Entries() const { return m_entries; }
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }

private:
    std::int32_t m_origin = 0;
    std::int32_t m_end = 0;
    std::vector<Entry> m_entries;
    std::vector<std::uint8_t> m_bytes;
};

// How a show runs.
struct TransportOptions {
    int loops = 1;        // passes over the schedule; 0: until stopped. A clock from outside: 1
    bool realtime = true; // real-time priority for the timing thread(s) when the system permits it
    // One timing thread for every output (the default, see transport.cpp for the figures), or one
    // per output, all on the same start.
    bool threadPerOutput = false;
    // Null: the show runs on its own from Start (monotonic, absolute deadlines). Otherwise it
    // follows this clock, which must outlive the playback.
    ExternalClock* clock = nullptr;
};

enum class TransportState {
    Idle,     // never started
    Playing,  // sending, or waiting for a clock from outside
    Paused,   // held at a position; Resume goes on from there
    Finished, // every cue was due and handled
    Stopped,  // Stop came first
    Failed,   // every output failed; error says why
};

struct TransportStatus {
    TransportState state = TransportState::Idle;
    std::int64_t positionUs = 0; // show time within the pass, in microseconds
    int pass = 1;                // from 1
    int loops = 1;
    bool realtime = false;
    std::vector<OutputFigures> outputs;
    bool hasNext = false;      // a cue is still due
    std::int32_t nextTime = 0; // its show time in hundredths
    int nextOutput = -1;       // its output
    QByteArray nextBytes;
    std::int64_t threadCpuUs = 0; // of every timing thread together
    std::int64_t cues = 0;        // cues handled (sent or lost) over every pass
    std::int64_t total = 0;       // cues in one pass
    QString error;                // German, when Failed
};

// The one playback engine of shows: a schedule played out to several outputs on one clock.
//
// Deadlines come from a clock reading (showclock.h): the show's own clock runs free from Start on
// the monotonic clock, and Pause, Resume and Relocate are new readings of it; a clock from outside
// (timecode) gives its readings instead. Either way the timing thread sleeps to each cue's
// absolute deadline (wait_until on steady_clock with 1 µs timer slack), hands the cue to its output
// and takes the next; cues of the same time leave back to back. On a new epoch (a relocation) the
// next cue is the first at or after the new position: cues jumped over are not sent, and none goes
// out twice for one pass. The timing thread runs under real-time priority when permitted, locks its
// memory, and between deadlines allocates nothing and takes no lock another thread holds for long.
//
// A failing output is reported and counts its later cues lost; the others go on. When every output
// has failed the show ends as Failed. The end callback runs once on a timing thread when the show
// ends by itself or by Stop; a GUI posts itself a queued call from it.
class Transport {
public:
    using Clock = std::chrono::steady_clock;

    Transport();
    ~Transport(); // stops and joins
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Starts sending schedule to outputs (opened and connected by the caller; cue entry k goes to
    // outputs[Entries()[k].output]). False with a German error when a show still runs or an entry
    // names an output that is not there.
    bool Start(std::vector<std::unique_ptr<Output>> outputs, ShowSchedule schedule,
               const TransportOptions& options, QString& error);
    // Ends the show, drops what the outputs have not sent, and joins the threads.
    void Stop();
    // Holds the show's own clock at its position; nothing is sent until Resume. (A clock from
    // outside is held by its source.)
    void Pause();
    void Resume();
    // Goes to show time `time` (hundredths, within the range): the next cue is the first at or
    // after it. Playing or paused.
    void Relocate(std::int32_t time);
    [[nodiscard]] TransportStatus Snapshot() const;
    // The position alone, for a playhead: no lock and no allocation. Nothing while nothing plays.
    [[nodiscard]] std::optional<std::int64_t> PositionUs() const;
    // Sets the callback for the next shows; false while one runs.
    bool SetEndCallback(std::function<void()> callback);

private:
    struct Session;
    struct Worker;
    class OwnClock;
    void Run(Session& session, Worker& worker);
    void Join();
    [[nodiscard]] bool Running() const;

    std::shared_ptr<Session> m_session;
    std::function<void()> m_onEnd;
    mutable std::mutex m_mutex; // guards m_session's replacement only
};

} // namespace playback
