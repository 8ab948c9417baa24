#include "transport.h"

#include "realtime.h"
#include "wiretiming.h"

#include <algorithm>
#include <climits>
#include <latch>
#include <sys/prctl.h>

// One timing thread for every output, or one per output? Measured with bench/playback/bench_show (4
// outputs into pseudo-terminals, 10,000 cues as 2,500 instants of four, SCHED_FIFO, on two cores
// shared with other builds): one thread hands the four cues of an instant over back to back, with a
// skew between outputs of 16 µs median, 29-38 µs at the 99th percentile and under 60 µs at most,
// idle and with both cores kept busy; four threads wake separately for the same deadline and contend
// for the two cores: 1-2 ms at the 99th percentile and 7-13 ms at most. A blocked output cannot
// hold the single thread up, since nothing on it blocks: a write that would wait goes to that
// output's writer. So one thread is the default; threadPerOutput stays for the comparison.

namespace playback {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// --- ShowSchedule ------------------------------------------------------------------------------------

ShowSchedule ShowSchedule::Build(const std::vector<Part>& parts, std::optional<std::int32_t> from,
                                 std::optional<std::int32_t> to) {
    ShowSchedule s;
    std::vector<Entry> all;
    std::size_t bytes = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const TV24List& list = *parts[p].list;
        for (const int index : wiretiming::TimeOrder(list)) {
            const TV24Cue& cue = list.GetCue(index);
            const std::int64_t time = std::int64_t(cue.Time) + parts[p].offset;
            if (time < INT32_MIN || time > INT32_MAX)
                continue;
            all.push_back({std::int32_t(time), static_cast<std::uint16_t>(parts[p].output),
                           static_cast<std::uint16_t>(p), index, static_cast<std::uint32_t>(bytes),
                           cue.Length});
            bytes += cue.Length;
        }
    }
    // Stable: equal times keep entry order, and each list its own sending order.
    std::stable_sort(all.begin(), all.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    const std::int32_t earliest = all.empty() ? 0 : all.front().time;
    const std::int32_t latest = all.empty() ? 0 : all.back().time;
    s.m_origin = from.value_or(std::min(0, earliest));
    s.m_end = std::max(s.m_origin, to.value_or(latest));
    s.m_bytes.reserve(bytes);
    for (const Entry& e : all) {
        if (e.time < s.m_origin || e.time > s.m_end)
            continue;
        Entry copy = e;
        copy.offset = static_cast<std::uint32_t>(s.m_bytes.size());
        const TV24Cue& cue = parts[e.part].list->GetCue(e.index);
        for (int b = 0; b < cue.Length; ++b)
            s.m_bytes.push_back(cue.GetByte(static_cast<std::uint8_t>(b)));
        s.m_entries.push_back(copy);
    }
    return s;
}

// --- the show's own clock ----------------------------------------------------------------------------

// Readings written by the controlling thread (Start, Pause, Resume, Relocate) and read by the timing
// threads through a sequence lock: a reader never waits for the writer.
class Transport::OwnClock final : public ExternalClock {
public:
    // Every access sequentially consistent: the fields cannot be read in another order than they
    // were written, which makes the sequence check sound without fences (that ThreadSanitizer does
    // not follow); on x86 a load costs the same, and stores happen only on Pause, Resume, GoTo.
    [[nodiscard]] ClockReading Read() const override {
        for (;;) {
            const std::uint64_t before = m_seq.load();
            if ((before & 1U) != 0)
                continue;
            ClockReading r;
            r.state = static_cast<ClockReading::State>(m_state.load());
            r.positionUs = m_position.load();
            r.at = Clock::time_point(Clock::duration(m_at.load()));
            r.epoch = m_epoch.load();
            if (m_seq.load() == before)
                return r;
        }
    }
    void SetChanged(std::function<void()> changed) override { (void)changed; }
    void Set(const ClockReading& r) {
        const std::uint64_t seq = m_seq.load();
        m_seq.store(seq + 1);
        m_state.store(static_cast<int>(r.state));
        m_position.store(r.positionUs);
        m_at.store(r.at.time_since_epoch().count());
        m_epoch.store(r.epoch);
        m_seq.store(seq + 2);
    }

private:
    std::atomic<std::uint64_t> m_seq{0};
    std::atomic<int> m_state{0};
    std::atomic<std::int64_t> m_position{0};
    std::atomic<Clock::rep> m_at{0};
    std::atomic<std::uint64_t> m_epoch{0};
};

// One timing thread and the cues it serves (indices into the schedule, in sending order).
struct Transport::Worker {
    std::vector<std::uint32_t> mine;
    std::mutex mutex;
    std::condition_variable wake;
    bool changed = false;
    std::atomic<std::int64_t> cursor{0}; // pass * mine.size() + the next cue's place in mine
    std::atomic<std::uint64_t> epoch{0}; // the clock's relocation the cursor stands for
    std::atomic<bool> done{false};       // the thread has left its loop
    std::atomic<std::int64_t> cpuUs{0};
    std::atomic<bool> realtime{false};
    std::thread thread;
};

struct Transport::Session {
    ShowSchedule schedule;
    TransportOptions options;
    std::vector<std::unique_ptr<Output>> outputs;
    OwnClock own;
    ExternalClock* clock = nullptr;
    std::vector<std::unique_ptr<Worker>> workers;
    std::atomic<bool> stop{false};
    std::atomic<int> running{0};
    std::atomic<int> state{int(TransportState::Idle)};
    std::atomic<std::int64_t> endPositionUs{0};
    std::atomic<std::int64_t> pausedUs{0};
    std::function<void()> onEnd;
    std::mutex errorMutex;
    QString error;
    std::unique_ptr<std::latch> ready;

    [[nodiscard]] std::int64_t OriginUs() const { return std::int64_t(schedule.Origin()) * 10000; }
    [[nodiscard]] std::int64_t PeriodUs() const { return schedule.Period() * 10000; }
    void WakeAll() {
        for (const auto& worker : workers) {
            {
                std::lock_guard lock(worker->mutex);
                worker->changed = true;
            }
            worker->wake.notify_all();
        }
    }
};

Transport::Transport() = default;

Transport::~Transport() {
    Stop();
}

bool Transport::Running() const {
    std::lock_guard lock(m_mutex);
    return m_session && m_session->running.load(std::memory_order_acquire) > 0;
}

bool Transport::SetEndCallback(std::function<void()> callback) {
    if (Running())
        return false;
    m_onEnd = std::move(callback);
    return true;
}

bool Transport::Start(std::vector<std::unique_ptr<Output>> outputs, ShowSchedule schedule,
                      const TransportOptions& options, QString& error) {
    if (Running()) {
        error = QStringLiteral("Die Show läuft bereits.");
        return false;
    }
    Join();
    for (const ShowSchedule::Entry& e : schedule.Entries()) {
        if (e.output >= outputs.size() || !outputs[e.output]) {
            error = QStringLiteral("Ein Eintrag der Show hat keinen Ausgang.");
            return false;
        }
    }
    auto session = std::make_shared<Session>();
    session->schedule = std::move(schedule);
    session->options = options;
    session->options.loops = options.clock != nullptr ? 1 : std::max(0, options.loops);
    session->outputs = std::move(outputs);
    session->clock = options.clock != nullptr ? options.clock : &session->own;
    session->onEnd = m_onEnd;
    const std::size_t threads =
        options.threadPerOutput ? std::max<std::size_t>(1, session->outputs.size()) : 1;
    for (std::size_t t = 0; t < threads; ++t)
        session->workers.push_back(std::make_unique<Worker>());
    const auto& entries = session->schedule.Entries();
    for (std::size_t e = 0; e < entries.size(); ++e) {
        const std::size_t t = options.threadPerOutput ? entries[e].output : 0;
        session->workers[t]->mine.push_back(static_cast<std::uint32_t>(e));
    }
    // The own clock waits until every timing thread has its priority and its memory locked (which
    // takes milliseconds), so that the first cues are not late by the set-up.
    ClockReading start;
    start.state = ClockReading::State::Waiting;
    start.positionUs = session->OriginUs();
    start.at = Clock::now();
    session->own.Set(start);
    session->state.store(int(TransportState::Playing), std::memory_order_release);
    session->running.store(int(threads), std::memory_order_release);
    session->ready = std::make_unique<std::latch>(std::ptrdiff_t(threads));
    if (options.clock != nullptr) {
        Session* raw = session.get();
        options.clock->SetChanged([raw] { raw->WakeAll(); });
    }
    {
        std::lock_guard lock(m_mutex);
        m_session = session;
    }
    for (const auto& worker : session->workers)
        worker->thread = std::thread([this, session, w = worker.get()] { Run(*session, *w); });
    session->ready->wait();
    start.state = ClockReading::State::Locked;
    start.at = Clock::now();
    session->own.Set(start);
    session->WakeAll();
    return true;
}

void Transport::Stop() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return;
    session->stop.store(true, std::memory_order_release);
    session->WakeAll();
    Join();
}

void Transport::Join() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return;
    for (const auto& worker : session->workers) {
        if (worker->thread.joinable() && worker->thread.get_id() != std::this_thread::get_id())
            worker->thread.join();
    }
}

void Transport::Pause() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session || session->options.clock != nullptr ||
        session->state.load(std::memory_order_acquire) != int(TransportState::Playing))
        return;
    ClockReading r = session->own.Read();
    r.positionUs = r.PositionAt(Clock::now());
    r.at = Clock::now();
    r.state = ClockReading::State::Stopped;
    session->own.Set(r);
    session->state.store(int(TransportState::Paused), std::memory_order_release);
    session->WakeAll();
}

void Transport::Resume() {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session || session->state.load(std::memory_order_acquire) != int(TransportState::Paused))
        return;
    ClockReading r = session->own.Read();
    r.at = Clock::now();
    r.state = ClockReading::State::Locked;
    session->state.store(int(TransportState::Playing), std::memory_order_release);
    session->own.Set(r);
    session->WakeAll();
}

void Transport::Relocate(std::int32_t time) {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session || session->options.clock != nullptr)
        return;
    const int state = session->state.load(std::memory_order_acquire);
    if (state != int(TransportState::Playing) && state != int(TransportState::Paused))
        return;
    const ShowSchedule& schedule = session->schedule;
    time = std::clamp(time, schedule.Origin(), schedule.End());
    ClockReading r = session->own.Read();
    const Clock::time_point now = Clock::now();
    const std::int64_t position = r.Sending() ? r.PositionAt(now) : r.positionUs;
    std::int64_t pass = std::max<std::int64_t>(0, position - session->OriginUs()) / session->PeriodUs();
    if (session->options.loops > 0)
        pass = std::min<std::int64_t>(pass, session->options.loops - 1);
    r.positionUs =
        session->OriginUs() + pass * session->PeriodUs() + (std::int64_t(time) - schedule.Origin()) * 10000;
    r.at = now;
    ++r.epoch;
    session->own.Set(r);
    session->WakeAll();
    // The timing threads take the new place up within microseconds; waiting for them here makes the
    // status read right after a relocation (a remote's answer to "go to") name the new next cue.
    const auto until = Clock::now() + std::chrono::milliseconds(200);
    for (const auto& worker : session->workers) {
        while (worker->epoch.load(std::memory_order_acquire) < r.epoch &&
               !worker->done.load(std::memory_order_acquire) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void Transport::Run(Session& session, Worker& worker) {
    // Timer slack defaults to 50 µs; the deadlines here want the wake-up as exact as it gets.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    const ShowSchedule& schedule = session.schedule;
    const std::vector<ShowSchedule::Entry>& entries = schedule.Entries();
    const std::vector<std::uint8_t>& bytes = schedule.Bytes();
    const std::vector<std::uint32_t>& mine = worker.mine;
    std::vector<realtime::Range> memory{{entries.data(), entries.size() * sizeof(ShowSchedule::Entry)},
                                        {bytes.data(), bytes.size()},
                                        {mine.data(), mine.size() * sizeof(std::uint32_t)},
                                        {&session, sizeof session},
                                        {&worker, sizeof worker}};
    for (const auto& output : session.outputs)
        memory.push_back({output.get(), sizeof(Output)});
    {
        const realtime::ThreadScope priority(session.options.realtime, memory);
        worker.realtime.store(priority.Active(), std::memory_order_relaxed);
        session.ready->count_down();

        const auto n = static_cast<std::int64_t>(mine.size());
        const std::int64_t loops = session.options.loops;
        const std::int64_t last = loops == 0 ? INT64_MAX : loops * n; // one past the last cue
        const bool own = session.options.clock == nullptr;
        const std::int64_t originUs = session.OriginUs();
        const std::int64_t periodUs = session.PeriodUs();
        // The first cue at or after show position positionUs (over every pass).
        const auto seek = [&](std::int64_t positionUs) -> std::int64_t {
            if (n == 0)
                return 0;
            const std::int64_t rel = std::max<std::int64_t>(0, positionUs - originUs);
            const std::int64_t pass = rel / periodUs;
            if (loops != 0 && pass >= loops)
                return last;
            const std::int64_t within = rel - pass * periodUs;
            const auto at = std::partition_point(mine.begin(), mine.end(), [&](std::uint32_t e) {
                return (std::int64_t(entries[e].time) - schedule.Origin()) * 10000 < within;
            });
            return pass * n + (at - mine.begin());
        };
        const auto checkOutputs = [&] {
            for (const auto& output : session.outputs)
                output->Check();
        };
        const auto wait = [&](Clock::time_point until) {
            std::unique_lock lock(worker.mutex);
            worker.wake.wait_until(
                lock, until, [&] { return worker.changed || session.stop.load(std::memory_order_relaxed); });
            worker.changed = false;
        };
        const auto allFailed = [&] {
            return std::all_of(session.outputs.begin(), session.outputs.end(),
                               [](const auto& output) { return !output || output->Failed(); });
        };

        ClockReading reading = session.clock->Read();
        std::uint64_t epoch = reading.epoch;
        bool sending = reading.Sending();
        std::int64_t k = sending ? seek(reading.positionUs) : 0;
        worker.cursor.store(k, std::memory_order_release);
        worker.epoch.store(epoch, std::memory_order_release);
        while (!session.stop.load(std::memory_order_acquire)) {
            reading = session.clock->Read();
            if (reading.epoch != epoch) {
                epoch = reading.epoch;
                k = seek(reading.positionUs);
                worker.cursor.store(k, std::memory_order_release);
                worker.epoch.store(epoch, std::memory_order_release);
            }
            const Clock::time_point now = Clock::now();
            if (!reading.Sending()) {
                sending = false;
                wait(now + std::chrono::milliseconds(100));
                checkOutputs();
                continue;
            }
            if (!sending) {
                sending = true;
                // A clock from outside locked on again: what lay before the position is not caught
                // up on. After a pause of the show's own clock the cues that were due before it (the
                // thread may have been behind when it came) still go out, none skipped.
                if (!own) {
                    k = std::max(k, seek(reading.positionUs));
                    worker.cursor.store(k, std::memory_order_release);
                }
            }
            if (k >= last || n == 0) {
                if (own)
                    break;
                // A clock from outside may still go back: wait for it.
                wait(now + std::chrono::milliseconds(100));
                checkOutputs();
                continue;
            }
            const std::size_t e = mine[static_cast<std::size_t>(k % n)];
            const std::int64_t showUs = originUs + schedule.OffsetUs(k / n, e);
            const double ahead =
                double(showUs - reading.positionUs) / (reading.rate > 0 ? reading.rate : 1.0);
            const Clock::time_point deadline = reading.at + microseconds(std::int64_t(ahead));
            if (now < deadline) {
                // Long waits look at the outputs every 100 ms, so that a device that went away is
                // reported while waiting, not only at its next cue.
                const Clock::time_point step = now + std::chrono::milliseconds(100);
                wait(std::min(deadline, step));
                if (step < deadline)
                    checkOutputs();
                continue;
            }
            const ShowSchedule::Entry& entry = entries[e];
            session.outputs[entry.output]->Send(bytes.data() + entry.offset, entry.length, deadline);
            worker.cursor.store(++k, std::memory_order_release);
            worker.cpuUs.store(ThreadCpuUs(), std::memory_order_relaxed);
            if (allFailed())
                break;
        }
        worker.cpuUs.store(ThreadCpuUs(), std::memory_order_relaxed);
        worker.done.store(true, std::memory_order_release);
    }
    if (session.running.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The last timing thread to end ends the show.
    const bool stopped = session.stop.load(std::memory_order_acquire);
    {
        const ClockReading r = session.clock->Read();
        session.endPositionUs.store(r.Sending() ? r.PositionAt(Clock::now()) : r.positionUs,
                                    std::memory_order_relaxed);
    }
    const bool failed = std::all_of(session.outputs.begin(), session.outputs.end(),
                                    [](const auto& output) { return output->Failed(); }) &&
                        !session.outputs.empty();
    if (!stopped && !failed) {
        for (const auto& output : session.outputs)
            output->Finish(session.stop);
    }
    for (const auto& output : session.outputs)
        output->Close(stopped);
    if (session.options.clock != nullptr)
        session.options.clock->SetChanged({});
    if (failed) {
        QStringList errors;
        for (const auto& output : session.outputs)
            errors += output->Figures().error;
        std::lock_guard lock(session.errorMutex);
        session.error = errors.join(u' ');
    }
    session.state.store(int(stopped  ? TransportState::Stopped
                            : failed ? TransportState::Failed
                                     : TransportState::Finished),
                        std::memory_order_release);
    if (session.onEnd)
        session.onEnd();
}

std::optional<std::int64_t> Transport::PositionUs() const {
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return std::nullopt;
    const int state = session->state.load(std::memory_order_acquire);
    if (state != int(TransportState::Playing) && state != int(TransportState::Paused))
        return std::nullopt;
    const ClockReading r = session->clock->Read();
    std::int64_t position = r.Sending() ? r.PositionAt(Clock::now()) : r.positionUs;
    if (session->options.clock == nullptr && session->options.loops != 1 && position > session->OriginUs())
        position = session->OriginUs() + (position - session->OriginUs()) % session->PeriodUs();
    return position;
}

TransportStatus Transport::Snapshot() const {
    TransportStatus s;
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_session;
    }
    if (!session)
        return s;
    s.state = static_cast<TransportState>(session->state.load(std::memory_order_acquire));
    s.loops = session->options.loops;
    const bool active = s.state == TransportState::Playing || s.state == TransportState::Paused;
    std::int64_t position = session->endPositionUs.load(std::memory_order_relaxed);
    if (active) {
        const ClockReading r = session->clock->Read();
        position = r.Sending() ? r.PositionAt(Clock::now()) : r.positionUs;
    }
    const std::int64_t originUs = session->OriginUs();
    const std::int64_t periodUs = session->PeriodUs();
    if (session->options.clock == nullptr && position > originUs) {
        const std::int64_t pass = (position - originUs) / periodUs;
        s.pass = static_cast<int>(std::min<std::int64_t>(pass + 1, INT_MAX));
        if (s.loops > 0 && s.pass > s.loops) {
            s.pass = s.loops;
            position = originUs + periodUs;
        } else if (s.loops != 1) {
            position = originUs + (position - originUs) % periodUs;
        }
        position = std::min(position, std::int64_t(session->schedule.End()) * 10000 + 9999);
    }
    s.positionUs = position;
    const auto& entries = session->schedule.Entries();
    s.total = static_cast<std::int64_t>(entries.size());
    // The next cue: the earliest of what the timing threads have next.
    std::int64_t bestPass = INT64_MAX;
    std::size_t best = 0;
    for (const auto& worker : session->workers) {
        s.realtime = s.realtime || worker->realtime.load(std::memory_order_relaxed);
        s.threadCpuUs += worker->cpuUs.load(std::memory_order_relaxed);
        const auto n = static_cast<std::int64_t>(worker->mine.size());
        const std::int64_t k = worker->cursor.load(std::memory_order_acquire);
        s.cues += k;
        if (n == 0 || (s.loops != 0 && k >= std::int64_t(s.loops) * n))
            continue;
        const std::int64_t pass = k / n;
        const std::size_t e = worker->mine[static_cast<std::size_t>(k % n)];
        if (pass < bestPass || (pass == bestPass && e < best)) {
            bestPass = pass;
            best = e;
        }
    }
    if (active && bestPass != INT64_MAX) {
        const ShowSchedule::Entry& e = entries[best];
        s.hasNext = true;
        s.nextTime = e.time;
        s.nextOutput = e.output;
        s.nextBytes =
            QByteArray(reinterpret_cast<const char*>(session->schedule.Bytes().data() + e.offset), e.length);
    }
    for (const auto& output : session->outputs)
        s.outputs.push_back(output->Figures());
    std::lock_guard lock(session->errorMutex);
    s.error = session->error;
    return s;
}

} // namespace playback
