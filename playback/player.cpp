/*
 * Builds time-ordered schedules of a list's cues and plays one on its own timing thread over a
 * single serial line. Every Schedule factory goes through Build, which copies the cues at
 * order[first, last) into flat entries plus one shared byte buffer and records origin and end.
 * Start opens the line, hands a shared Session to Run on a new thread and waits until that thread
 * has taken its priority and start time. Run waits for each deadline, writes the cue, records
 * lateness and the sent count, and always ends through Finish, which closes the line, publishes
 * the final state and calls the end callback. Snapshot copies progress under the mutex and derives
 * show time, loop and current cue from the session's atomics.
 */
#include "player.h"

#include "latencyhistogram.h"
#include "realtime.h"
#include "wiretiming.h"

#include <algorithm>
#include <climits>
#include <ctime>
#include <sys/prctl.h>

namespace playback {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;

// --- Schedule -----------------------------------------------------------------------------------

Schedule Schedule::Build(const TV24List& list, const std::vector<int>& order, std::size_t first,
                         std::size_t last, std::int32_t origin) {
    Schedule s;
    s.m_origin = origin;
    s.m_end = origin;
    s.m_settings = list.Settings;
    // Clamping last, then first, turns out-of-range or reversed bounds into an empty schedule:
    // first 7 and last 5 with ten cues give first 5, last 5, no entries.
    last = std::min(last, order.size());
    first = std::min(first, last);
    s.m_entries.reserve(last - first);
    for (std::size_t r = first; r < last; ++r) {
        const TV24Cue& cue = list.GetCue(order[r]);
        // The offset is taken before this cue's bytes are appended, so an entry's bytes are
        // m_bytes[offset, offset + length).
        s.m_entries.push_back({cue.Time, order[r], static_cast<std::uint32_t>(s.m_bytes.size()), cue.Length});
        for (int b = 0; b < cue.Length; ++b)
            s.m_bytes.push_back(cue.GetByte(static_cast<std::uint8_t>(b)));
        // Entries arrive in time order, so end becomes the last cue's time; with no entries it
        // stays at origin.
        s.m_end = cue.Time;
    }
    return s;
}

Schedule Schedule::FromBeginning(const TV24List& list) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    // Origin is 0 unless the earliest cue is negative, then that time: an earliest cue at -50
    // gives origin -50.
    const std::int32_t origin = order.empty() ? 0 : std::min(0, list.GetCue(order.front()).Time);
    return Build(list, order, 0, order.size(), origin);
}

Schedule Schedule::FromLine(const TV24List& list, int line) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    // A line outside the list gives an empty schedule with origin 0.
    if (line < 0 || line >= list.Count())
        return Build(list, order, order.size(), order.size(), 0);
    // Playback starts at line's position in time order, with that cue's time as origin; a line not
    // in order would make at equal end and the schedule empty.
    const auto at = std::find(order.begin(), order.end(), line);
    return Build(list, order, static_cast<std::size_t>(at - order.begin()), order.size(),
                 list.GetCue(line).Time);
}

Schedule Schedule::FromTime(const TV24List& list, std::int32_t time) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    // partition_point needs order sorted by time; it finds the first cue at or after time, so a
    // cue exactly at time is played.
    const auto at = std::partition_point(order.begin(), order.end(),
                                         [&](int index) { return list.GetCue(index).Time < time; });
    return Build(list, order, static_cast<std::size_t>(at - order.begin()), order.size(), time);
}

Schedule Schedule::Range(const TV24List& list, std::int32_t from, std::int32_t to) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    const auto before = [&](std::int32_t time) {
        return static_cast<std::size_t>(
            std::partition_point(order.begin(), order.end(),
                                 [&](int index) { return list.GetCue(index).Time < time; }) -
            order.begin());
    };
    const std::size_t first = before(from);
    // to < from gives nothing; INT32_MAX takes every later cue without overflowing to + 1;
    // otherwise cues at exactly to are included, so from 100, to 200 plays times 100 through 200.
    const std::size_t last = to < from ? first : to == INT32_MAX ? order.size() : before(to + 1);
    Schedule s = Build(list, order, first, last, from);
    // End is the range's bound even when no cue lies on it, and never below from.
    s.m_end = std::max(from, to);
    return s;
}

// --- Lateness histogram -------------------------------------------------------------------------

QString PriorityText(bool realtime) {
    return realtime ? QStringLiteral("mit Echtzeitpriorität") : QStringLiteral("ohne Echtzeitpriorität");
}

// --- Player -------------------------------------------------------------------------------------

// One playback: what it plays and what its timing thread publishes. The thread and every Snapshot
// taken hold it, so a new Start never pulls it from under them.
struct Player::Session {
    Schedule schedule;
    PlayOptions options;
    LatencyHistogram lateness;
    std::atomic<std::int64_t> sent{0}; // over every pass; stored after the cue's lateness
    std::atomic<std::int64_t> threadCpuUs{0};
    std::int64_t faultsAtStart = 0; // the timing thread's own
    std::atomic<std::int64_t> pageFaults{0};
};

Player::Player() = default;

Player::~Player() {
    Stop();
}

bool Player::Running() const {
    std::lock_guard lock(m_progressMutex);
    return m_progress.state == PlayState::Running;
}

bool Player::SetEndCallback(std::function<void()> callback) {
    if (Running())
        return false;
    // Joining waits for a Run that ended by itself to return, which includes its call of the old
    // callback, before that callback is replaced.
    Join();
    m_onEnd = std::move(callback);
    return true;
}

bool Player::Start(const QString& port, Schedule schedule, QString& error, const PlayOptions& options) {
    if (Running()) {
        error = QStringLiteral("Die Wiedergabe läuft bereits.");
        return false;
    }
    // A thread that ended by itself is joined before m_thread is reassigned; assigning over a
    // joinable std::thread terminates the program.
    Join();
    m_line = SerialLine::Open(port, wiretiming::Decode(schedule.Settings()), error);
    if (!m_line)
        return false;
    auto session = std::make_shared<Session>();
    session->schedule = std::move(schedule);
    session->options = options;
    // Negative loops become 0, which Run treats as endless.
    session->options.loops = std::max(0, options.loops);
    m_stop = false;
    {
        std::lock_guard lock(m_progressMutex);
        m_progress = Progress();
        m_progress.state = PlayState::Running;
        m_progress.started = Clock::now();
        m_progress.showTime = session->schedule.Origin();
        m_progress.total = static_cast<int>(session->schedule.Entries().size());
        m_progress.loops = session->options.loops;
        m_session = session;
    }
    m_started.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    m_running.store(true, std::memory_order_release);
    std::promise<bool> ready;
    std::future<bool> running = ready.get_future();
    // The lambda keeps its own reference to the session, so the session outlives a later Start
    // replacing m_session. Start then waits until Run has set ready.
    m_thread = std::thread([this, session, ready = std::move(ready)]() mutable { Run(*session, ready); });
    running.wait();
    return true;
}

void Player::Stop() {
    {
        std::lock_guard lock(m_wakeMutex);
        // Setting stop under m_wakeMutex keeps the waiter from missing the notification between
        // checking m_stop and waiting.
        m_stop = true;
    }
    m_wake.notify_all();
    // The id check keeps Stop from joining its own thread when called on the timing thread, for
    // instance from the end callback.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Player::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Player::Run(Session& session, std::promise<bool>& ready) {
    // Timer slack defaults to 50 µs; the deadlines here want the wake-up as exact as it gets.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    const std::vector<Schedule::Entry>& entries = session.schedule.Entries();
    const std::vector<std::uint8_t>& bytes = session.schedule.Bytes();
    // The memory the loop touches (entries, cue bytes, the session and the player) is handed to
    // ThreadScope with the realtime choice.
    const std::array<realtime::Range, 4> memory{{{entries.data(), entries.size() * sizeof(Schedule::Entry)},
                                                 {bytes.data(), bytes.size()},
                                                 {&session, sizeof session},
                                                 {this, sizeof *this}}};
    const realtime::ThreadScope priority(session.options.realtime, memory);
    const Clock::time_point started = Clock::now();
    // Run's own start replaces Start's provisional value before ready is set, so deadlines,
    // ElapsedNow and Snapshot count from one point.
    m_started.store(started.time_since_epoch().count(), std::memory_order_relaxed);
    {
        std::lock_guard lock(m_progressMutex);
        m_progress.started = started;
        m_progress.realtime = priority.Active();
    }
    ready.set_value(priority.Active());
    // Faults are counted from here, so Finish reports only those during playback.
    session.faultsAtStart = realtime::ThreadPageFaults();

    QString error;
    std::int64_t sent = 0;
    const std::int64_t loops = session.options.loops;
    // Ends on an empty schedule, after loops passes unless loops is 0 (endless), or when stopped.
    for (std::int64_t pass = 0; !entries.empty() && (loops == 0 || pass < loops) && !m_stop; ++pass) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Schedule::Entry& entry = entries[i];
            // Every deadline is measured from the one start, so a late cue does not shift those
            // after it.
            const Clock::time_point deadline = started + microseconds(session.schedule.OffsetUs(pass, i));
            {
                std::unique_lock lock(m_wakeMutex);
                while (!m_stop) {
                    const Clock::time_point now = Clock::now();
                    if (now >= deadline)
                        break;
                    // Long waits look at the device every 100 ms, so that a pulled adapter is
                    // reported while waiting, not only at the next cue.
                    const Clock::time_point wake = std::min(deadline, now + std::chrono::milliseconds(100));
                    m_wake.wait_until(lock, wake);
                    if (!m_stop && wake < deadline && m_line->HungUp(error)) {
                        // Stop takes m_wakeMutex, so the lock is released before Finish runs the
                        // end callback.
                        lock.unlock();
                        Finish(session, PlayState::Failed, error);
                        return;
                    }
                }
            }
            if (m_stop)
                break;
            if (entry.length > 0 &&
                !m_line->Write(bytes.data() + entry.offset, entry.length, m_stop, error)) {
                // A write cut short by Stop ends as Stopped, not Failed.
                if (m_stop)
                    break;
                Finish(session, PlayState::Failed, error);
                return;
            }
            // Lateness is measured after the write returns, so it includes the time spent writing.
            session.lateness.Add(duration_cast<microseconds>(Clock::now() - deadline).count());
            session.threadCpuUs.store(ThreadCpuUs(), std::memory_order_relaxed);
            session.sent.store(++sent, std::memory_order_release);
        }
    }
    if (!m_stop)
        m_line->Drain(m_stop);
    Finish(session, m_stop ? PlayState::Stopped : PlayState::Finished, QString());
}

void Player::Finish(Session& session, PlayState state, const QString& error) {
    session.pageFaults.store(realtime::ThreadPageFaults() - session.faultsAtStart, std::memory_order_relaxed);
    // Nothing more may reach the wire once playback has ended.
    if (state != PlayState::Finished)
        m_line->Discard();
    m_line.reset();
    session.threadCpuUs.store(ThreadCpuUs(), std::memory_order_relaxed);
    {
        std::lock_guard lock(m_progressMutex);
        m_progress.state = state;
        m_progress.error = error;
        m_progress.elapsedUs = duration_cast<microseconds>(Clock::now() - m_progress.started).count();
    }
    // From here ElapsedNow stops counting.
    m_running.store(false, std::memory_order_release);
    // The callback runs on the timing thread, after the final state is published.
    if (m_onEnd)
        m_onEnd();
}

Player::Elapsed Player::ElapsedNow() const {
    Elapsed e;
    e.running = m_running.load(std::memory_order_acquire);
    if (e.running) {
        // m_started holds steady-clock ticks since its epoch; negative differences are clamped to
        // 0.
        const Clock::time_point started{Clock::duration(m_started.load(std::memory_order_relaxed))};
        e.us = std::max<std::int64_t>(0, duration_cast<microseconds>(Clock::now() - started).count());
    }
    return e;
}

Progress Player::Snapshot() const {
    Progress p;
    std::shared_ptr<const Session> session;
    {
        std::lock_guard lock(m_progressMutex);
        p = m_progress;
        session = m_session;
    }
    if (!session)
        return p;
    // Everything below reads what the timing thread publishes, without holding it up.
    if (p.state == PlayState::Running)
        p.elapsedUs = duration_cast<microseconds>(Clock::now() - p.started).count();
    const Schedule& schedule = session->schedule;
    // Microseconds become hundredths (10000 µs each); unless exactly one pass is played they wrap
    // by Period: 2,350,000 µs with period 200 gives 235 % 200 = 35, so show time is origin + 35.
    std::int64_t hundredths = std::max<std::int64_t>(0, p.elapsedUs) / 10000;
    if (p.loops != 1)
        hundredths %= schedule.Period();
    p.showTime = static_cast<std::int32_t>(schedule.Origin() + hundredths);

    const std::int64_t sent = session->sent.load(std::memory_order_acquire);
    p.sent = static_cast<int>(std::min<std::int64_t>(sent, INT_MAX));
    if (sent > 0 && p.total > 0) {
        // With total 5 and sent 12, loop is 11 / 5 + 1 = 3 and the current cue is entry 11 % 5 =
        // 1.
        p.loop = static_cast<int>(std::min<std::int64_t>((sent - 1) / p.total + 1, INT_MAX));
        p.currentIndex = schedule.Entries()[static_cast<std::size_t>((sent - 1) % p.total)].index;
    }
    p.threadCpuUs = session->threadCpuUs.load(std::memory_order_relaxed);
    p.pageFaults = session->pageFaults.load(std::memory_order_relaxed);
    p.lateness = session->lateness.Read();
    return p;
}

} // namespace playback
