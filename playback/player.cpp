#include "player.h"

#include "wiretiming.h"

#include <algorithm>
#include <ctime>
#include <sys/prctl.h>

namespace playback {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::microseconds;

// --- Schedule -----------------------------------------------------------------------------------

Schedule Schedule::Build(const TV24List& list, const std::vector<int>& order, std::size_t first,
                         std::int32_t origin) {
    Schedule s;
    s.m_origin = origin;
    s.m_settings = list.Settings;
    s.m_entries.reserve(order.size() - std::min(first, order.size()));
    for (std::size_t r = first; r < order.size(); ++r) {
        const TV24Cue& cue = list.GetCue(order[r]);
        s.m_entries.push_back({cue.Time, order[r], static_cast<std::uint32_t>(s.m_bytes.size()), cue.Length});
        for (int b = 0; b < cue.Length; ++b)
            s.m_bytes.push_back(cue.GetByte(static_cast<std::uint8_t>(b)));
    }
    return s;
}

Schedule Schedule::FromBeginning(const TV24List& list) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    const std::int32_t origin = order.empty() ? 0 : std::min(0, list.GetCue(order.front()).Time);
    return Build(list, order, 0, origin);
}

Schedule Schedule::FromLine(const TV24List& list, int line) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    if (line < 0 || line >= list.Count())
        return Build(list, order, order.size(), 0);
    const auto at = std::find(order.begin(), order.end(), line);
    return Build(list, order, static_cast<std::size_t>(at - order.begin()), list.GetCue(line).Time);
}

Schedule Schedule::FromTime(const TV24List& list, std::int32_t time) {
    const std::vector<int> order = wiretiming::TimeOrder(list);
    const auto at = std::partition_point(order.begin(), order.end(),
                                         [&](int index) { return list.GetCue(index).Time < time; });
    return Build(list, order, static_cast<std::size_t>(at - order.begin()), time);
}

// --- Lateness histogram -------------------------------------------------------------------------

// One bucket per microsecond up to 10 ms, the rarer larger values kept one by one: recording costs
// O(1) and a percentile at most one pass over the buckets.
struct Player::Histogram {
    static constexpr int Buckets = 10000;
    std::array<std::uint32_t, Buckets> counts{};
    std::vector<std::int64_t> large;
    std::int64_t count = 0;
    std::int64_t max = 0;

    void Add(std::int64_t us) {
        us = std::max<std::int64_t>(us, 0);
        if (us < Buckets)
            ++counts[static_cast<std::size_t>(us)];
        else
            large.push_back(us);
        ++count;
        max = std::max(max, us);
    }
    // Nearest rank: the smallest value that at least permille / 1000 of the samples do not exceed.
    [[nodiscard]] std::int64_t Percentile(int permille) const {
        if (count == 0)
            return 0;
        const std::int64_t rank = std::max<std::int64_t>(1, (count * permille + 999) / 1000);
        std::int64_t seen = 0;
        for (int us = 0; us < Buckets; ++us) {
            seen += counts[static_cast<std::size_t>(us)];
            if (seen >= rank)
                return us;
        }
        std::vector<std::int64_t> sorted = large;
        const auto nth = sorted.begin() + (rank - seen - 1);
        std::nth_element(sorted.begin(), nth, sorted.end());
        return *nth;
    }
};

// --- Player -------------------------------------------------------------------------------------

Player::Player()
    : m_histogram(std::make_unique<Histogram>()) {}

Player::~Player() {
    Stop();
}

bool Player::SetEndCallback(std::function<void()> callback) {
    if (Snapshot().state == PlayState::Running)
        return false;
    Join();
    m_onEnd = std::move(callback);
    return true;
}

bool Player::Start(const QString& port, Schedule schedule, QString& error) {
    if (Snapshot().state == PlayState::Running) {
        error = QStringLiteral("Die Wiedergabe läuft bereits.");
        return false;
    }
    Join();
    m_line = SerialLine::Open(port, wiretiming::Decode(schedule.Settings()), error);
    if (!m_line)
        return false;
    m_schedule = std::move(schedule);
    m_stop = false;
    {
        std::lock_guard lock(m_progressMutex);
        m_progress = Progress();
        m_progress.state = PlayState::Running;
        m_progress.started = Clock::now();
        m_origin = m_schedule.Origin();
        m_progress.showTime = m_origin;
        m_progress.total = static_cast<int>(m_schedule.Entries().size());
        *m_histogram = Histogram();
    }
    m_thread = std::thread([this] { Run(); });
    return true;
}

void Player::Stop() {
    {
        std::lock_guard lock(m_wakeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void Player::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

namespace {

std::int64_t ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace

void Player::Run() {
    // Timer slack defaults to 50 µs; the deadlines here want the wake-up as exact as it gets.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    const Clock::time_point started = Clock::now();
    {
        std::lock_guard lock(m_progressMutex);
        m_progress.started = started;
    }
    const std::vector<Schedule::Entry>& entries = m_schedule.Entries();
    const std::uint8_t* bytes = m_schedule.Bytes().data();
    QString error;

    for (const Schedule::Entry& entry : entries) {
        const Clock::time_point deadline =
            started + microseconds((std::int64_t(entry.time) - m_schedule.Origin()) * 10000);
        {
            std::unique_lock lock(m_wakeMutex);
            while (!m_stop) {
                const Clock::time_point now = Clock::now();
                if (now >= deadline)
                    break;
                // Long waits look at the device every 100 ms, so that a pulled adapter is reported
                // while waiting, not only at the next cue.
                const Clock::time_point wake = std::min(deadline, now + std::chrono::milliseconds(100));
                m_wake.wait_until(lock, wake);
                if (!m_stop && wake < deadline && m_line->HungUp(error)) {
                    lock.unlock();
                    Finish(PlayState::Failed, error);
                    return;
                }
            }
        }
        if (m_stop)
            break;
        if (entry.length > 0 && !m_line->Write(bytes + entry.offset, entry.length, m_stop, error)) {
            if (m_stop)
                break;
            Finish(PlayState::Failed, error);
            return;
        }
        const std::int64_t late = duration_cast<microseconds>(Clock::now() - deadline).count();
        const std::int64_t cpu = ThreadCpuUs();
        std::lock_guard lock(m_progressMutex);
        m_histogram->Add(late);
        ++m_progress.sent;
        m_progress.currentIndex = entry.index;
        m_progress.threadCpuUs = cpu;
    }
    if (!m_stop)
        m_line->Drain(m_stop);
    Finish(m_stop ? PlayState::Stopped : PlayState::Finished, QString());
}

void Player::Finish(PlayState state, const QString& error) {
    // Nothing more may reach the wire once playback has ended.
    if (state != PlayState::Finished)
        m_line->Discard();
    m_line.reset();
    {
        std::lock_guard lock(m_progressMutex);
        m_progress.state = state;
        m_progress.error = error;
        m_progress.elapsedUs = duration_cast<microseconds>(Clock::now() - m_progress.started).count();
        m_progress.showTime =
            m_origin + static_cast<std::int32_t>(std::max<std::int64_t>(0, m_progress.elapsedUs) / 10000);
        m_progress.threadCpuUs = ThreadCpuUs();
    }
    if (m_onEnd)
        m_onEnd();
}

Progress Player::Snapshot() const {
    std::lock_guard lock(m_progressMutex);
    Progress p = m_progress;
    if (p.state == PlayState::Running) {
        p.elapsedUs = duration_cast<microseconds>(Clock::now() - p.started).count();
        p.showTime = m_origin + static_cast<std::int32_t>(std::max<std::int64_t>(0, p.elapsedUs) / 10000);
    }
    p.lateness.count = m_histogram->count;
    p.lateness.maxUs = m_histogram->max;
    p.lateness.medianUs = m_histogram->Percentile(500);
    p.lateness.p99Us = m_histogram->Percentile(990);
    return p;
}

} // namespace playback
