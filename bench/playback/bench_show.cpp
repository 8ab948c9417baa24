// A show on four outputs: the skew between outputs for cues due at the same time, each output's
// lateness, and the CPU time of the timing thread(s) per 1,000 cues; one timing thread for every
// output against one per output, idle and with every core kept busy.
//
// The show plays four lists of the same times (a 10 ms grid, the closest two hundredths can be) to
// four pseudo-terminals: 10,000 cues are 2,500 instants of four cues. Each output stamps the moment
// its write(2) returned (the hand-off to the driver, as bench_playback's player figure; a pty's
// far end adds the kernel's flush worker, which no priority of ours reaches). The skew of an instant
// is the latest of its four stamps minus the earliest.
//
//     bench_show                     # 10,000 cues per run (25 s)
//     bench_show --cues=400          # short runs
//     bench_show --benchmark_counters_tabular=true
#include "burners.h"
#include "output.h"
#include "ptypair.h"
#include "realtime.h"
#include "transport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int Outputs = 4;
using Clock = std::chrono::steady_clock;

std::int64_t Percentile(std::vector<std::int64_t> v, int permille) {
    if (v.empty())
        return 0;
    const std::size_t rank = std::max<std::size_t>(1, (v.size() * std::size_t(permille) + 999) / 1000);
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(rank - 1), v.end());
    return v[rank - 1];
}

// Writes to a pty slave and stamps the instant (the cue's two bytes) when the write returned.
class StampOutput final : public playback::Output {
public:
    StampOutput(const QString& name, int fd, std::vector<std::int64_t>& stamps)
        : Output(name, false)
        , m_fd(fd)
        , m_stamps(stamps) {
        StartWriter();
    }
    ~StampOutput() override { Close(false); }
    StampOutput(const StampOutput&) = delete;
    StampOutput& operator=(const StampOutput&) = delete;

private:
    int WriteSome(const std::uint8_t* data, int size, QString& error) override {
        const ssize_t n = ::write(m_fd, data, std::size_t(size));
        if (n < 0) {
            if (errno == EAGAIN)
                return 0;
            error = QStringLiteral("write failed");
            return -1;
        }
        if (n == size && size == 2) {
            const std::size_t instant = std::size_t(data[0]) | std::size_t(data[1]) << 8;
            if (instant < m_stamps.size())
                m_stamps[instant] = Clock::now().time_since_epoch().count();
        }
        return int(n);
    }
    void WaitWritable(int timeoutMs) const override {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, timeoutMs);
    }

    int m_fd;
    std::vector<std::int64_t>& m_stamps;
};

// Empties the masters so that no pty's buffer fills.
class Drain {
public:
    explicit Drain(std::array<PtyPair, Outputs>& ptys) {
        m_thread = std::thread([this, &ptys] {
            char buffer[4096];
            while (!m_stop.load(std::memory_order_relaxed)) {
                std::array<pollfd, Outputs> p{};
                for (int i = 0; i < Outputs; ++i)
                    p[std::size_t(i)] = {ptys[std::size_t(i)].Master(), POLLIN, 0};
                if (::poll(p.data(), Outputs, 20) <= 0)
                    continue;
                for (const pollfd& one : p) {
                    if ((one.revents & POLLIN) != 0)
                        (void)!::read(one.fd, buffer, sizeof buffer);
                }
            }
        });
    }
    ~Drain() {
        m_stop = true;
        m_thread.join();
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_ShowSkew(benchmark::State& state, bool threadPerOutput, bool load) {
    const int instants = std::max(1, int(state.range(0)) / Outputs);
    TV24List list;
    for (int i = 0; i < instants; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i;
        cue.SetByte(0, std::uint8_t(i & 0xff));
        cue.SetByte(1, std::uint8_t(i >> 8));
        cue.Length = 2;
    }
    std::array<PtyPair, Outputs> ptys;
    std::array<std::vector<std::int64_t>, Outputs> stamps;
    for (auto& s : stamps)
        s.assign(std::size_t(instants), 0);
    for (auto _ : state) {
        std::vector<std::unique_ptr<playback::Output>> outputs;
        std::vector<playback::ShowSchedule::Part> parts;
        for (int o = 0; o < Outputs; ++o) {
            const int fd = ptys[std::size_t(o)].Slave();
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            outputs.push_back(
                std::make_unique<StampOutput>(ptys[std::size_t(o)].SlavePath(), fd, stamps[std::size_t(o)]));
            parts.push_back({&list, 0, o});
        }
        const Drain drain(ptys);
        const Burners burners(load);
        playback::Transport transport;
        playback::TransportOptions options;
        options.threadPerOutput = threadPerOutput;
        QString error;
        if (!transport.Start(std::move(outputs), playback::ShowSchedule::Build(parts), options, error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        for (;;) {
            const playback::TransportStatus s = transport.Snapshot();
            if (s.state != playback::TransportState::Playing)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const playback::TransportStatus s = transport.Snapshot();
        std::vector<std::int64_t> skews;
        skews.reserve(std::size_t(instants));
        for (std::size_t i = 0; i < std::size_t(instants); ++i) {
            std::int64_t low = INT64_MAX;
            std::int64_t high = INT64_MIN;
            for (const auto& out : stamps) {
                low = std::min(low, out[i]);
                high = std::max(high, out[i]);
            }
            skews.push_back((high - low) / 1000); // ns to µs
        }
        state.counters["skew_median_us"] = double(Percentile(skews, 500));
        state.counters["skew_p99_us"] = double(Percentile(skews, 990));
        state.counters["skew_max_us"] = double(*std::max_element(skews.begin(), skews.end()));
        std::int64_t worstP99 = 0;
        std::int64_t worstMax = 0;
        std::int64_t cues = 0;
        for (std::size_t o = 0; o < s.outputs.size(); ++o) {
            const playback::Lateness& l = s.outputs[o].lateness;
            state.counters["out" + std::to_string(o) + "_late_p99_us"] = double(l.p99Us);
            worstP99 = std::max(worstP99, l.p99Us);
            worstMax = std::max(worstMax, l.maxUs);
            cues += s.outputs[o].sent;
        }
        state.counters["late_median_us"] = double(s.outputs.front().lateness.medianUs);
        state.counters["late_p99_us"] = double(worstP99);
        state.counters["late_max_us"] = double(worstMax);
        state.counters["cpu_us_per_1000_cues"] =
            cues > 0 ? double(s.threadCpuUs) * 1000.0 / double(cues) : 0.0;
        state.counters["realtime"] = s.realtime ? 1 : 0;
        state.counters["busy_threads"] = burners.Count();
        state.counters["cues"] = double(cues);
    }
}

} // namespace

int main(int argc, char** argv) {
    int cues = std::getenv("KADENZO_BENCH_SMOKE") != nullptr ? 200 : 10000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cues=", 7) == 0)
            cues = std::max(Outputs, std::atoi(argv[i] + 7));
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    for (const bool load : {false, true}) {
        for (const bool perOutput : {false, true}) {
            const std::string name = std::string("BM_ShowSkew/") +
                                     (perOutput ? "thread_per_output" : "one_thread") +
                                     (load ? "/busy" : "/idle");
            benchmark::RegisterBenchmark(name.c_str(), BM_ShowSkew, perOutput, load)
                ->Arg(cues)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
