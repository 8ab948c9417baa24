#include "recorder.h"

#include "realtime.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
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

// A failed allocation on the reading thread (a line that delivers more than memory holds) ends the
// recording with this, instead of ending the program.
QString NoMemoryText(const QString& port) {
    return QStringLiteral("Die Aufnahme an der Schnittstelle %1 endet: der Arbeitsspeicher reicht für "
                          "weitere Cues nicht.")
        .arg(port);
}

std::int64_t ThreadCpuUs() {
    return ClockNs(CLOCK_THREAD_CPUTIME_ID) / 1000;
}

} // namespace

std::int64_t MonotonicNs() {
    return ClockNs(CLOCK_MONOTONIC);
}

Recorder::Recorder()
    : m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_endFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_fdErrno(m_wakeFd < 0 || m_endFd < 0 ? errno : 0) {}

Recorder::~Recorder() {
    Stop();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_endFd >= 0)
        ::close(m_endFd);
}

bool Recorder::Running() const {
    return m_state.load(std::memory_order_acquire) == int(RecordState::Running);
}

bool Recorder::SetEndCallback(std::function<void()> callback) {
    if (Running())
        return false;
    Join();
    m_onEnd = std::move(callback);
    return true;
}

bool Recorder::SetSinks(std::vector<CueSink*> sinks) {
    if (Running())
        return false;
    Join();
    m_sinks = std::move(sinks);
    return true;
}

bool Recorder::Start(const QString& port, const wiretiming::LineParameters& line, const TFramingRules& rules,
                     QString& error) {
    if (Running()) {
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
    if (m_wakeFd < 0 || m_endFd < 0) {
        error = QStringLiteral("Die Aufnahme lässt sich nicht starten (%1).")
                    .arg(QString::fromLocal8Bit(std::strerror(m_fdErrno)));
        return false;
    }
    m_line = SerialLine::Open(port, line, error);
    if (!m_line)
        return false;
    m_settings = *settings;
    m_rules = rules;
    m_noMemoryError = NoMemoryText(port);
    for (const int fd : {m_wakeFd, m_endFd}) {
        std::uint64_t pending = 0;
        while (::read(fd, &pending, sizeof pending) > 0) {
        }
    }
    m_handOver.Reset();
    m_leftover.Clear();
    m_error.clear();
    m_cues.store(0, std::memory_order_relaxed);
    m_bytes.store(0, std::memory_order_relaxed);
    m_threadCpuUs.store(0, std::memory_order_relaxed);
    m_realTime.store(false, std::memory_order_relaxed);
    // Open has dropped what the driver held before; the recording starts now.
    m_startNs = MonotonicNs();
    m_state.store(int(RecordState::Running), std::memory_order_release);
    const std::int64_t startNs = m_startNs;
    m_thread = std::thread([this, startNs] { Run(startNs); });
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
    if (!Running())
        return true;
    // The end writes the eventfd, which stays readable until the next Start.
    pollfd p{m_endFd, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        ::poll(&p, 1, int(std::min<std::int64_t>(left.count() + 1, INT32_MAX)));
    }
    return true;
}

RecordProgress Recorder::Snapshot() const {
    RecordProgress p;
    p.state = RecordState(m_state.load(std::memory_order_acquire));
    p.startNs = m_startNs;
    p.cues = m_cues.load(std::memory_order_relaxed);
    p.bytes = m_bytes.load(std::memory_order_relaxed);
    p.threadCpuUs = m_threadCpuUs.load(std::memory_order_relaxed);
    p.realTime = m_realTime.load(std::memory_order_relaxed);
    if (p.state == RecordState::Running) {
        p.elapsedUs = (MonotonicNs() - p.startNs) / 1000;
    } else if (p.state != RecordState::Idle) {
        p.elapsedUs = (m_endNs.load(std::memory_order_relaxed) - p.startNs) / 1000;
        p.error = m_error;
    }
    return p;
}

std::size_t Recorder::Drain(TCueBatch* out) {
    // Everything the thread handed over came before its end; the leftover comes last.
    const bool ended = !Running() && m_state.load(std::memory_order_acquire) != int(RecordState::Idle);
    std::size_t cues = m_handOver.Drain(m_sinks, out);
    if (ended && !m_leftover.Empty()) {
        for (CueSink* sink : m_sinks)
            sink->Receive(m_leftover);
        if (out != nullptr)
            out->Append(m_leftover);
        cues += m_leftover.cues.size();
        m_leftover.Clear();
    }
    return cues;
}

void Recorder::Run(std::int64_t startNs) {
    // Timer slack defaults to 50 µs; the end of a gap wants the wake-up as exact as it gets.
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    pthread_setname_np(pthread_self(), "v24-record");
    TCueFramer framer(m_rules, startNs);
    try {
        Loop(framer);
    } catch (const std::bad_alloc&) {
        Finish(framer, RecordState::Failed, m_noMemoryError);
    }
}

void Recorder::Loop(TCueFramer& framer) {
    std::vector<std::uint8_t> buffer(ReadSize);
    const std::array<realtime::Range, 3> memory{
        {{buffer.data(), buffer.size()}, {this, sizeof *this}, {&framer, sizeof framer}}};
    const realtime::ThreadScope priority(true, memory);
    m_realTime.store(priority.Active(), std::memory_order_relaxed);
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
    // When the hand-over's batch is empty this is a swap: the framer goes on in the capacity that an
    // earlier drain returned, so a busy line does not allocate anew for every chunk.
    framer.TakeCompleted(m_handOver.Filling());
    m_handOver.Publish();
    m_cues.store(framer.CompletedCues(), std::memory_order_relaxed);
    m_bytes.store(framer.ReceivedBytes(), std::memory_order_relaxed);
    m_threadCpuUs.store(ThreadCpuUs(), std::memory_order_relaxed);
}

void Recorder::Finish(TCueFramer& framer, RecordState state, const QString& error) {
    // Nothing here may need memory beyond what the open cue takes: it also ends a recording that ran
    // out of it. The completed cues go into the empty leftover batch by a swap.
    m_handOver.Publish(true);
    framer.TakeCompleted(m_leftover);
    try {
        framer.Finish();
        framer.TakeCompleted(m_leftover);
    } catch (const std::bad_alloc&) {
        // The open cue is lost; every completed one is kept.
    }
    m_line.reset();
    m_cues.store(framer.CompletedCues(), std::memory_order_relaxed);
    m_bytes.store(framer.ReceivedBytes(), std::memory_order_relaxed);
    m_threadCpuUs.store(ThreadCpuUs(), std::memory_order_relaxed);
    m_endNs.store(MonotonicNs(), std::memory_order_relaxed);
    m_error = error;
    m_state.store(int(state), std::memory_order_release);
    const std::uint64_t one = 1;
    while (::write(m_endFd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (m_onEnd)
        m_onEnd();
}

} // namespace playback
