// Recording from a pseudo-terminal: how exactly each cue's arrival is stamped, what the reading
// thread costs while the line is idle, and whether a line at full speed loses a byte.
//
//   BM_RecordStampError/N   N messages of 8 bytes on a 2 ms grid (gap 0.5 ms, so each is a cue of
//                           its own). The writer stamps each message on the monotonic clock right
//                           before its write(2); the error is the cue's arrival stamp (before
//                           rounding to hundredths) minus that. Median, 99th percentile, maximum in µs.
//   BM_RecordJournalStampError/N/J   the same while a consumer drains the cues every 10 ms, as a
//                           recording that runs does, without (J = 0) and with (J = 1) the journal
//                           that writes each cue to disk: its cost on the reading thread's stamps.
//   BM_RecordIdleCpu/MS     the recorder listens MS ms to a silent line: CPU time of its thread.
//   BM_RecordFullSpeed/MS   a writer pushes a counting pattern into the master as fast as the
//                           pseudo-terminal takes it for MS ms, while a consumer takes the cues every
//                           10 ms and checks every byte; lost_bytes must be 0.
//
//     bench_record                       # 10,000 messages, 10 s idle, 60 s full speed
//     KADENZO_BENCH_SMOKE=1 bench_record # 200 messages, 0.2 s idle, 1.5 s full speed

#include "ptypair.h"
#include "recorder.h"
#include "recordjournal.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

using playback::MonotonicNs;

double PercentileUs(std::vector<std::int64_t> ns, int permille) {
    if (ns.empty())
        return 0;
    const std::size_t rank = std::max<std::size_t>(1, (ns.size() * std::size_t(permille) + 999) / 1000);
    std::nth_element(ns.begin(), ns.begin() + std::ptrdiff_t(rank - 1), ns.end());
    return double(ns[rank - 1]) / 1000.0;
}

void SleepUntil(std::int64_t ns) {
    const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// Writes all of data on the master, waiting in poll while the pseudo-terminal is full.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

// The writer stands for a device, whose clock the host's scheduler does not delay: it runs under
// SCHED_FIFO when the system permits, one step above the recorder's reading thread.
class DeviceThread {
public:
    DeviceThread() {
        pthread_getschedparam(pthread_self(), &m_policy, &m_param);
        sched_param param{};
        param.sched_priority = 11;
        m_active = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }
    ~DeviceThread() {
        if (m_active)
            pthread_setschedparam(pthread_self(), m_policy, &m_param);
    }
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;
    [[nodiscard]] bool Active() const { return m_active; }

private:
    int m_policy = 0;
    sched_param m_param{};
    bool m_active = false;
};

bool StartRecorder(benchmark::State& state, playback::Recorder& recorder, const PtyPair& pty,
                   std::int64_t gapNs) {
    if (!pty.IsValid()) {
        state.SkipWithError("no pseudo-terminal");
        return false;
    }
    TFramingRules rules;
    rules.gapNs = gapNs;
    QString error;
    // 38400 8N1; a pseudo-terminal passes bytes at its own speed whatever the rate.
    if (!recorder.Start(pty.SlavePath(), wiretiming::Decode(5 | 1 << 6), rules, error)) {
        state.SkipWithError(error.toStdString().c_str());
        return false;
    }
    return true;
}

// The stamp error of messages on a 2 ms grid. With a consumer, the cues are drained every 10 ms as
// the window and v24 record do, and with a journal each drained cue also goes to its file (written and
// fdatasynced on the journal's own thread): the reading thread must not notice either.
void RecordStampError(benchmark::State& state, bool drainWhileRecording, bool journal) {
    const int messages = int(state.range(0));
    constexpr std::int64_t Period = 2'000'000;
    for (auto _ : state) {
        PtyPair pty;
        playback::Recorder recorder;
        QTemporaryDir dir;
        std::unique_ptr<playback::RecordJournal> file;
        if (journal) {
            QString error;
            file = playback::RecordJournal::Create(dir.filePath(QStringLiteral("bench.journal")),
                                                   playback::JournalHeader{}, error);
            if (!file || !recorder.SetSinks({file.get()})) {
                state.SkipWithError("no journal");
                return;
            }
        }
        if (!StartRecorder(state, recorder, pty, 500'000))
            return;
        // The device writes on a thread of its own; this one, which started the recorder, drains.
        std::vector<std::int64_t> written(std::size_t(messages), 0);
        std::atomic<bool> writeFailed{false};
        std::atomic<bool> deviceDone{false};
        bool deviceRealTime = false;
        std::thread writer([&] {
            const DeviceThread device;
            deviceRealTime = device.Active();
            const std::int64_t first = MonotonicNs() + 20'000'000;
            for (int i = 0; i < messages && !writeFailed; ++i) {
                SleepUntil(first + i * Period);
                std::uint8_t message[8] = {0xA5, 0, 0, 0, 0, 0x0D, 0x0A, 0x5A};
                std::memcpy(message + 1, &i, 4);
                written[std::size_t(i)] = MonotonicNs();
                writeFailed = !WriteAll(pty.Master(), message, sizeof message);
            }
            deviceDone = true;
        });
        TCueBatch batch;
        while (!deviceDone.load()) {
            if (drainWhileRecording)
                recorder.TakeCues(batch);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        writer.join();
        if (writeFailed) {
            state.SkipWithError("write failed");
            return;
        }
        const std::int64_t waitEnd = MonotonicNs() + 2'000'000'000;
        while (recorder.Snapshot().bytes < std::int64_t(messages) * 8 && MonotonicNs() < waitEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        recorder.Stop();
        recorder.TakeCues(batch);
        if (file && (!file->Finish() || file->DurableCues() != std::int64_t(batch.cues.size()))) {
            state.SkipWithError("the journal lost cues");
            return;
        }
        std::vector<std::int64_t> errors;
        errors.reserve(batch.cues.size());
        int joined = 0;
        for (const TRecordedCue& cue : batch.cues) {
            int index = -1;
            if (cue.length >= 5 && batch.Data(cue)[0] == 0xA5)
                std::memcpy(&index, batch.Data(cue) + 1, 4);
            if (index < 0 || index >= messages) {
                state.SkipWithError("a cue does not start with a message");
                return;
            }
            errors.push_back(cue.arrivalNs - written[std::size_t(index)]);
            joined += cue.length / 8 - 1;
        }
        const playback::RecordProgress p = recorder.Snapshot();
        state.counters["messages"] = messages;
        state.counters["bytes_recorded"] = double(p.bytes);
        state.counters["joined_messages"] = joined; // written so late that they met the one before
        state.counters["stamp_median_us"] = PercentileUs(errors, 500);
        state.counters["stamp_p99_us"] = PercentileUs(errors, 990);
        state.counters["stamp_max_us"] = double(*std::max_element(errors.begin(), errors.end())) / 1000.0;
        state.counters["thread_cpu_ms"] = double(p.threadCpuUs) / 1000.0;
        state.counters["reader_realtime"] = p.realTime ? 1 : 0;
        state.counters["writer_realtime"] = deviceRealTime ? 1 : 0;
        if (file)
            state.counters["journal_cues"] = double(file->DurableCues());
    }
}

void BM_RecordStampError(benchmark::State& state) {
    RecordStampError(state, false, false);
}

// The same with the drain of a recording that runs: J = 0 without a journal, 1 with one.
void BM_RecordJournalStampError(benchmark::State& state) {
    RecordStampError(state, true, state.range(1) != 0);
}

void BM_RecordIdleCpu(benchmark::State& state) {
    const std::int64_t ms = state.range(0);
    for (auto _ : state) {
        PtyPair pty;
        playback::Recorder recorder;
        if (!StartRecorder(state, recorder, pty, 5'000'000))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const playback::RecordProgress p = recorder.Snapshot();
        recorder.Stop();
        state.counters["idle_s"] = double(p.elapsedUs) / 1e6;
        state.counters["thread_cpu_us"] = double(p.threadCpuUs);
        state.counters["cpu_share_ppm"] =
            1e6 * double(p.threadCpuUs) / double(std::max<std::int64_t>(1, p.elapsedUs));
    }
}

void BM_RecordFullSpeed(benchmark::State& state) {
    const std::int64_t ms = state.range(0);
    constexpr int Modulus = 251; // prime, so the pattern never lines up with 249-byte cues
    for (auto _ : state) {
        PtyPair pty;
        playback::Recorder recorder;
        if (!StartRecorder(state, recorder, pty, 5'000'000))
            return;
        std::atomic<std::int64_t> written{0};
        std::atomic<bool> writeFailed{false};
        std::thread writer([&] {
            const DeviceThread device;
            std::vector<std::uint8_t> block(65536);
            std::int64_t position = 0;
            const std::int64_t end = MonotonicNs() + ms * 1'000'000;
            while (MonotonicNs() < end) {
                for (std::size_t k = 0; k < block.size(); ++k)
                    block[k] = std::uint8_t((position + std::int64_t(k)) % Modulus);
                if (!WriteAll(pty.Master(), block.data(), block.size())) {
                    writeFailed = true;
                    return;
                }
                position += std::int64_t(block.size());
                written = position;
            }
        });
        // The consumer: takes the cues at its own pace and checks every byte against the pattern.
        std::int64_t checked = 0;
        std::int64_t wrong = 0;
        std::int64_t cues = 0;
        TCueBatch batch;
        auto consume = [&] {
            batch.Clear();
            recorder.TakeCues(batch);
            for (const TRecordedCue& cue : batch.cues) {
                const std::uint8_t* data = batch.Data(cue);
                for (int k = 0; k < cue.length; ++k, ++checked)
                    wrong += data[k] != std::uint8_t(checked % Modulus) ? 1 : 0;
            }
            cues += std::int64_t(batch.cues.size());
        };
        const std::int64_t started = MonotonicNs();
        while (written.load() == 0 || recorder.Snapshot().state == playback::RecordState::Running) {
            consume();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (MonotonicNs() - started > ms * 1'000'000)
                break;
        }
        writer.join();
        const std::int64_t waitEnd = MonotonicNs() + 5'000'000'000;
        while (recorder.Snapshot().bytes < written.load() && MonotonicNs() < waitEnd) {
            consume();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const std::int64_t elapsed = MonotonicNs() - started;
        recorder.Stop();
        consume();
        const playback::RecordProgress p = recorder.Snapshot();
        if (writeFailed || p.state != playback::RecordState::Stopped) {
            state.SkipWithError("the line failed");
            return;
        }
        state.counters["written_MB"] = double(written.load()) / 1e6;
        state.counters["MB_per_s"] = double(written.load()) * 1e3 / double(elapsed);
        state.counters["cues"] = double(cues);
        state.counters["lost_bytes"] = double(written.load() - checked);
        state.counters["wrong_bytes"] = double(wrong);
        state.counters["reader_realtime"] = p.realTime ? 1 : 0;
        state.counters["thread_cpu_share_pct"] =
            100.0 * double(p.threadCpuUs) / double(std::max<std::int64_t>(1, p.elapsedUs));
        if (written.load() != checked || wrong != 0)
            state.SkipWithError("bytes lost or changed");
    }
}

} // namespace

int main(int argc, char** argv) {
    // The test command's smoke run only shows that the benchmark still works.
    const bool smoke = std::getenv("KADENZO_BENCH_SMOKE") != nullptr;
    benchmark::RegisterBenchmark("BM_RecordStampError", BM_RecordStampError)
        ->Arg(smoke ? 200 : 10000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RecordJournalStampError", BM_RecordJournalStampError)
        ->Args({smoke ? 200 : 10000, 0})
        ->Args({smoke ? 200 : 10000, 1})
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RecordIdleCpu", BM_RecordIdleCpu)
        ->Arg(smoke ? 200 : 10000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_RecordFullSpeed", BM_RecordFullSpeed)
        ->Arg(smoke ? 1500 : 60000)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
