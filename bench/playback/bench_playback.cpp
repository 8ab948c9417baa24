// Playback into a pseudo-terminal: how late each cue's bytes arrive, and what the timing thread
// costs while it waits.
//
// Cue times are hundredths, so different times lie at least 10 ms apart. The list plays bursts of
// five cues of equal time (sent back to back) on a 10 ms grid: 10,000 cues take 20 s. A reader
// thread blocks on the master side and stamps every arrival on the monotonic clock; a cue's
// lateness is its arrival minus its deadline (the player's start plus the cue's time). The player's
// own figure (bytes handed to the driver) and the CPU time of its thread come from the player.
//
//     bench_playback                 # 10,000 cues
//     bench_playback --cues=200      # a short run (0.4 s)

#include "player.h"
#include "ptypair.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

constexpr int Burst = 5;

std::int64_t Percentile(std::vector<std::int64_t> v, int permille) {
    if (v.empty())
        return 0;
    const std::size_t rank = std::max<std::size_t>(1, (v.size() * std::size_t(permille) + 999) / 1000);
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(rank - 1), v.end());
    return v[rank - 1];
}

void BM_PlayIntoPty(benchmark::State& state) {
    const int cues = int(state.range(0));
    TV24List list;
    list.Settings = 6 | 1 << 6; // 31250 baud, 8N1: a single byte takes 0.32 ms on a real line
    for (int i = 0; i < cues; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = 1 + i / Burst;
        cue.SetByte(0, std::uint8_t(i));
        cue.Length = 1;
    }
    for (auto _ : state) {
        PtyPair pty;
        if (!pty.IsValid()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        std::vector<std::chrono::steady_clock::time_point> arrivals;
        arrivals.reserve(std::size_t(cues));
        std::atomic<bool> done{false};
        std::thread reader([&] {
            prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
            char buffer[4096];
            while (int(arrivals.size()) < cues && !done) {
                pollfd p{pty.Master(), POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
                const auto now = std::chrono::steady_clock::now();
                for (ssize_t k = 0; k < n; ++k)
                    arrivals.push_back(now);
            }
        });
        playback::Player player;
        QString error;
        if (!player.Start(pty.SlavePath(), playback::Schedule::FromBeginning(list), error)) {
            done = true;
            reader.join();
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        while (player.Snapshot().state == playback::PlayState::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto waitEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (int(arrivals.size()) < cues && std::chrono::steady_clock::now() < waitEnd)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        done = true;
        reader.join();
        const playback::Progress p = player.Snapshot();
        if (p.state != playback::PlayState::Finished || int(arrivals.size()) != cues) {
            state.SkipWithError("not every cue arrived");
            return;
        }
        std::vector<std::int64_t> late;
        late.reserve(arrivals.size());
        for (int i = 0; i < cues; ++i) {
            const auto deadline = p.started + std::chrono::milliseconds(10 * (1 + i / Burst));
            late.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(arrivals[std::size_t(i)] - deadline)
                    .count());
        }
        state.counters["arrival_median_us"] = double(Percentile(late, 500));
        state.counters["arrival_p99_us"] = double(Percentile(late, 990));
        state.counters["arrival_max_us"] = double(*std::max_element(late.begin(), late.end()));
        state.counters["player_median_us"] = double(p.lateness.medianUs);
        state.counters["player_p99_us"] = double(p.lateness.p99Us);
        state.counters["player_max_us"] = double(p.lateness.maxUs);
        state.counters["thread_cpu_ms"] = double(p.threadCpuUs) / 1000.0;
        state.counters["cpu_share_pct"] =
            100.0 * double(p.threadCpuUs) / double(std::max<std::int64_t>(1, p.elapsedUs));
        state.counters["cpu_per_cue_us"] = double(p.threadCpuUs) / cues;
    }
}

} // namespace

int main(int argc, char** argv) {
    int cues = 10000;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--cues=", 7) == 0)
            cues = std::max(1, std::atoi(argv[i] + 7));
        else
            rest.push_back(argv[i]);
    }
    int restCount = int(rest.size());
    benchmark::RegisterBenchmark("BM_PlayIntoPty", BM_PlayIntoPty)
        ->Arg(cues)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
