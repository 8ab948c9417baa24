#include "recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace playback {

namespace {

std::int64_t ClockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One read takes what a pseudo-terminal or a fast adapter hands over at once.
constexpr int ReadSize = 65536;
// At Stop, what the driver still holds arrived before it; a device that keeps sending does not hold
// the stop up for longer than these reads.
constexpr int FinalReads = 16;

// 46:36:12.15: the hours go on beyond a day, unlike a cell's text.
QString MaxTimeText() {
    const std::int32_t t = TCueFramer::MaxTime;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(t / 360000)
        .arg(t / 6000 % 60, 2, 10, QLatin1Char('0'))
        .arg(t / 100 % 60, 2, 10, QLatin1Char('0'))
        .arg(t % 100, 2, 10, QLatin1Char('0'));
}

// The reading thread runs under SCHED_FIFO when the system permits it (RLIMIT_RTPRIO above 0, or
// CAP_SYS_NICE): under load a normal thread wakes milliseconds late, and each chunk's stamp would be
// as late. Priority 10 is above every normal thread and well below the kernel's interrupt threads.
// The thread blocks between reads, so it takes no time from others while the line is quiet.
bool RaiseToRealTime() {
    constexpr int Priority = 10;
    sched_param param{};
    param.sched_priority = Priority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return true;
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0)
        return false;
    param.sched_priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, Priority));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

} // namespace

std::int64_t MonotonicNs() {
    return ClockNs(CLOCK_MONOTONIC);
}

Recorder::Recorder()
    : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_wakeErrno(m_wakeFd < 0 ? errno : 0) {}

Recorder::~Recorder() {
    Stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool Recorder::SetEndCallback(std::function<void()> callback) {
    if (Snapshot().state == RecordState::Running)
        return false;
    Join();
    m_onEnd = std::move(callback);
    return true;
}

bool Recorder::Start(const QString& port, const wiretiming::LineParameters& line, const TFramingRules& rules,
                     QString& error) {
    if (Snapshot().state == RecordState::Running) {
        error = QStringLiteral("Die Aufnahme läuft bereits.");
        return false;
    }
    Join();
    const std::optional<std::uint8_t> settings = wiretiming::Encode(line);
    if (!settings) {
        error = QStringLiteral("Eine Liste kann %1 Baud, %2 Datenbits und %3 Stoppbits nicht festhalten; %4 "
                               "wird nicht geöffnet.")
                    .arg(line.baud)
                    .arg(line.dataBits)
                    .arg(line.stopBits)
                    .arg(port);
        return false;
    }
    if (m_wakeFd < 0) {
        error = QStringLiteral("Die Aufnahme lässt sich nicht starten (%1).")
                    .arg(QString::fromLocal8Bit(std::strerror(m_wakeErrno)));
        return false;
    }
    m_line = SerialLine::Open(port, line, error);
    if (!m_line)
        return false;
    m_settings = *settings;
    m_rules = rules;
    std::uint64_t pending = 0;
    while (::read(m_wakeFd, &pending, sizeof pending) > 0) {
    }
    // Open has dropped what the driver held before; the recording starts now.
    const std::int64_t startNs = MonotonicNs();
    std::lock_guard lock(m_mutex);
    m_progress = RecordProgress();
    m_progress.state = RecordState::Running;
    m_progress.startNs = startNs;
    m_cues.Clear();
    m_thread = std::thread([this, startNs] { Run(startNs); });
    m_hasThreadClock = pthread_getcpuclockid(m_thread.native_handle(), &m_threadClock) == 0;
    return true;
}

void Recorder::Stop() {
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id())
        return;
    const std::uint64_t one = 1;
    while (::write(m_wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    m_thread.join();
}

void Recorder::Join() {
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool Recorder::WaitUntilEnded(int timeoutMs) const {
    std::unique_lock lock(m_mutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return m_progress.state != RecordState::Running; });
}

RecordProgress Recorder::Snapshot() const {
    std::lock_guard lock(m_mutex);
    RecordProgress p = m_progress;
    if (p.state == RecordState::Running) {
        // The thread has not passed Finish, so its clock is valid.
        p.elapsedUs = (MonotonicNs() - p.startNs) / 1000;
        if (m_hasThreadClock)
            p.threadCpuUs = ClockNs(m_threadClock) / 1000;
    }
    return p;
}

void Recorder::TakeCues(TCueBatch& out) {
    TCueBatch taken;
    {
        std::lock_guard lock(m_mutex);
        std::swap(taken, m_cues);
    }
    out.Take(taken);
}

void Recorder::Run(std::int64_t startNs) {
    // Timer slack defaults to 50 µs; the end of a gap wants the wake-up as exact as it gets.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    const bool realTime = RaiseToRealTime();
    {
        std::lock_guard lock(m_mutex);
        m_progress.realTime = realTime;
    }
    TCueFramer framer(m_rules, startNs);
    std::vector<std::uint8_t> buffer(ReadSize);
    QString error;
    pollfd fds[2] = {{m_line->Handle(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};

    for (;;) {
        timespec timeout{};
        const timespec* wait = nullptr;
        if (const std::optional<std::int64_t> deadline = framer.NextDeadline()) {
            const std::int64_t left = std::max<std::int64_t>(0, *deadline - MonotonicNs());
            timeout.tv_sec = static_cast<time_t>(left / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(left % 1'000'000'000);
            wait = &timeout;
        }
        const int ready = ::ppoll(fds, 2, wait, nullptr);
        const int pollErrno = ready < 0 ? errno : 0;
        // The arrival of what is readable now: taken before the read, as close to it as it gets.
        const std::int64_t now = MonotonicNs();
        if (ready < 0 && pollErrno != EINTR) {
            Finish(framer, RecordState::Failed,
                   QStringLiteral("Die Schnittstelle %1 lässt sich nicht abhören (%2).")
                       .arg(m_line->Path(), QString::fromLocal8Bit(std::strerror(pollErrno))));
            return;
        }
        if (ready > 0 && fds[0].revents != 0) {
            const int n = m_line->Read(buffer.data(), ReadSize, error);
            if (n < 0) {
                Finish(framer, RecordState::Failed, error);
                return;
            }
            framer.Feed(buffer.data(), static_cast<std::size_t>(n), now);
        }
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            for (int i = 0; i < FinalReads && !framer.LimitReached(); ++i) {
                const int n = m_line->Read(buffer.data(), ReadSize, error);
                if (n <= 0)
                    break;
                framer.Feed(buffer.data(), static_cast<std::size_t>(n), MonotonicNs());
            }
            Finish(framer, RecordState::Stopped, QString());
            return;
        }
        framer.Advance(now);
        if (framer.LimitReached()) {
            Finish(framer, RecordState::TimeLimit,
                   QStringLiteral("Die Aufnahme an der Schnittstelle %1 endet bei %2, der spätesten Zeit, "
                                  "die eine Liste fasst.")
                       .arg(m_line->Path(), MaxTimeText()));
            return;
        }
        Publish(framer);
    }
}

void Recorder::Publish(TCueFramer& framer) {
    // The scratch batch hands its buffers back to the framer, so that a busy line does not allocate
    // anew for every chunk.
    framer.TakeCompleted(m_scratch);
    std::lock_guard lock(m_mutex);
    if (!m_scratch.Empty())
        m_cues.Take(m_scratch);
    m_progress.cues = framer.CompletedCues();
    m_progress.bytes = framer.ReceivedBytes();
}

void Recorder::Finish(TCueFramer& framer, RecordState state, const QString& error) {
    framer.Finish();
    Publish(framer);
    m_line.reset();
    {
        std::lock_guard lock(m_mutex);
        m_progress.state = state;
        m_progress.error = error;
        m_progress.elapsedUs = (MonotonicNs() - m_progress.startNs) / 1000;
        m_progress.threadCpuUs = ClockNs(CLOCK_THREAD_CPUTIME_ID) / 1000;
    }
    m_ended.notify_all();
    if (m_onEnd)
        m_onEnd();
}

} // namespace playback
