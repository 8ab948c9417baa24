// Playback into a pseudo-terminal: how late each cue's bytes arrive, and what the timing thread
// costs while it waits; and the player with and without real-time priority against a naive
// sleep-and-write loop, idle and with every core kept busy.
//
// Cue times are hundredths, so different times lie at least 10 ms apart. The list plays bursts of
// five cues of equal time (sent back to back) on a 10 ms grid: 10,000 cues take 20 s. A reader
// thread blocks on the master side and stamps every arrival on the monotonic clock; a cue's
// lateness is its arrival minus its deadline (the player's start plus the cue's time). The player's
// own figure (bytes handed to the driver) and the CPU time of its thread come from the player.
//
//     bench_playback                 # 10,000 cues per run
//     bench_playback --cues=200      # short runs (0.4 s each)
//     bench_playback --benchmark_counters_tabular=true   # the comparison as a table
//
// BM_PlayWhileEditing plays into a pseudo-terminal while this thread, as the window's would, shifts
// every cue of a 1,000,000-cue document, undoes and redoes it, again and again: the timing thread
// must not wait for the memory, the allocator or a lock of that work. It reports the largest
// lateness at the hand-off and the page faults the timing thread took (getrusage(RUSAGE_THREAD)),
// for the player and for a naive sleep-and-write loop beside it.

#include "burners.h"
#include "cuedocument.h"
#include "cueset.h"
#include "player.h"
#include "ptypair.h"
#include "realtime.h"
#include "serialline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// --- The player against a naive loop, idle and under load ----------------------------------------
//
// One run plays the same cues six times, one after the other: for each condition (idle; then a busy
// thread per core at normal priority, as a build would keep them) the player with real-time
// priority, the player without it, and a naive loop that sleeps until each cue's time
// (sleep_until, default timer slack, normal priority) and writes its byte. Two figures per run:
//   handoff: from the deadline to the bytes handed to the driver (the player's own figure; the
//            naive loop takes the same after its write);
//   arrival: from the deadline to the read on the master side, by a reader at real-time priority
//            where permitted, so that the reader is not the one waiting for a time slice. A
//            pseudo-terminal passes the bytes on through a kernel worker of normal priority, so this
//            figure also holds that worker's wait; a serial port's driver sends from its interrupt.

enum class Variant { PlayerRealtime, Player, Naive };

struct RunFigures {
    std::int64_t handoffMedian = 0;
    std::int64_t handoffP99 = 0;
    std::int64_t handoffMax = 0;
    std::int64_t arrivalMedian = 0;
    std::int64_t arrivalP99 = 0;
    std::int64_t arrivalMax = 0;
    bool realtime = false;
    bool ok = false;
};

TV24List BurstList(int cues) {
    TV24List list;
    list.Settings = 6 | 1 << 6; // 31250 baud, 8N1
    for (int i = 0; i < cues; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = 1 + i / Burst;
        cue.SetByte(0, std::uint8_t(i));
        cue.Length = 1;
    }
    return list;
}

// Stamps every byte that arrives on the master side.
class Reader {
public:
    Reader(PtyPair& pty, int count)
        : m_count(count) {
        m_arrivals.reserve(std::size_t(count));
        m_thread = std::thread([this, &pty] {
            if (realtime::Permitted()) {
                sched_param p{};
                p.sched_priority = realtime::TimingPriority + 10;
                pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
            }
            prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
            char buffer[4096];
            while (int(m_arrivals.size()) < m_count && !m_done) {
                pollfd p{pty.Master(), POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
                const auto now = std::chrono::steady_clock::now();
                for (ssize_t k = 0; k < n; ++k)
                    m_arrivals.push_back(now);
                m_seen.store(int(m_arrivals.size()));
            }
        });
    }
    ~Reader() { Finish(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Waits up to two seconds for the rest, then stops the thread.
    const std::vector<std::chrono::steady_clock::time_point>& Finish() {
        if (m_thread.joinable()) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (m_seen.load() < m_count && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            m_done = true;
            m_thread.join();
        }
        return m_arrivals;
    }

private:
    int m_count;
    std::atomic<int> m_seen{0};
    std::atomic<bool> m_done{false};
    std::vector<std::chrono::steady_clock::time_point> m_arrivals;
    std::thread m_thread;
};

RunFigures Play(const TV24List& list, Variant variant) {
    RunFigures f;
    const int cues = list.Count();
    PtyPair pty;
    if (!pty.IsValid())
        return f;
    std::vector<std::int64_t> handoff;
    std::chrono::steady_clock::time_point started;
    std::optional<Reader> reader(std::in_place, pty, cues);
    if (variant == Variant::Naive) {
        QString error;
        const auto line =
            playback::SerialLine::Open(pty.SlavePath(), wiretiming::Decode(list.Settings), error);
        if (!line)
            return f;
        handoff.reserve(std::size_t(cues));
        started = std::chrono::steady_clock::now();
        for (const TV24Cue& cue : list) {
            const auto deadline = started + std::chrono::milliseconds(10 * cue.Time);
            std::this_thread::sleep_until(deadline);
            const std::uint8_t byte = cue.GetByte(0);
            while (::write(line->Handle(), &byte, 1) != 1)
                std::this_thread::yield();
            handoff.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now() - deadline)
                                  .count());
        }
        reader->Finish();
        std::sort(handoff.begin(), handoff.end());
        f.handoffMedian = Percentile(handoff, 500);
        f.handoffP99 = Percentile(handoff, 990);
        f.handoffMax = handoff.back();
    } else {
        playback::Player player;
        QString error;
        if (!player.Start(pty.SlavePath(), playback::Schedule::FromBeginning(list), error,
                          {1, variant == Variant::PlayerRealtime}))
            return f;
        while (player.Snapshot().state == playback::PlayState::Running)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reader->Finish();
        const playback::Progress p = player.Snapshot();
        if (p.state != playback::PlayState::Finished)
            return f;
        started = p.started;
        f.handoffMedian = p.lateness.medianUs;
        f.handoffP99 = p.lateness.p99Us;
        f.handoffMax = p.lateness.maxUs;
        f.realtime = p.realtime;
    }
    const auto& arrivals = reader->Finish();
    if (int(arrivals.size()) != cues)
        return f;
    std::vector<std::int64_t> late;
    late.reserve(arrivals.size());
    int i = 0;
    for (const TV24Cue& cue : list) {
        const auto deadline = started + std::chrono::milliseconds(10 * cue.Time);
        late.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(arrivals[std::size_t(i++)] - deadline)
                .count());
    }
    f.arrivalMedian = Percentile(late, 500);
    f.arrivalP99 = Percentile(late, 990);
    f.arrivalMax = *std::max_element(late.begin(), late.end());
    f.ok = true;
    return f;
}

constexpr const char* RunNames[2][3] = {
    {"BM_Lateness/idle/player_realtime", "BM_Lateness/idle/player", "BM_Lateness/idle/naive"},
    {"BM_Lateness/load/player_realtime", "BM_Lateness/load/player", "BM_Lateness/load/naive"}};

struct Comparison {
    RunFigures runs[2][3]; // [load][variant]
    int burners = 0;
};

const Comparison& RunComparison(int cues) {
    static std::optional<Comparison> result;
    if (!result) {
        result.emplace();
        const TV24List list = BurstList(cues);
        for (int load = 0; load < 2; ++load) {
            const Burners burners(load == 1);
            if (load == 1)
                result->burners = burners.Count();
            for (int v = 0; v < 3; ++v)
                result->runs[load][v] = Play(list, Variant(v));
        }
    }
    return *result;
}

void BM_Lateness(benchmark::State& state, int load, int variant) {
    const Comparison& c = RunComparison(int(state.range(0)));
    for (auto _ : state) {
    }
    const RunFigures& f = c.runs[load][variant];
    if (!f.ok) {
        state.SkipWithError("the run did not finish, or not every cue arrived");
        return;
    }
    state.counters["handoff_median_us"] = double(f.handoffMedian);
    state.counters["handoff_p99_us"] = double(f.handoffP99);
    state.counters["handoff_max_us"] = double(f.handoffMax);
    state.counters["arrival_median_us"] = double(f.arrivalMedian);
    state.counters["arrival_p99_us"] = double(f.arrivalP99);
    state.counters["arrival_max_us"] = double(f.arrivalMax);
    state.counters["realtime"] = f.realtime ? 1 : 0;
    state.counters["busy_threads"] = load == 1 ? c.burners : 0;
}

// --- Playing while the document is edited ---------------------------------------------------------

constexpr int EditedCues = 1'000'000;

// The document the window would hold: a million cues 10 ms apart, three bytes each.
TCueDocument& LargeDocument() {
    static TCueDocument* document = [] {
        TV24List list;
        for (int i = 0; i < EditedCues; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = 1 + i;
            cue.SetByte(0, std::uint8_t(i));
            cue.SetByte(1, std::uint8_t(i >> 8));
            cue.SetByte(2, 0x0D);
            cue.Length = 3;
        }
        auto* d = new TCueDocument;
        d->Adopt(std::move(list));
        return d;
    }();
    return *document;
}

// Shift every cue by a second, undo, redo, undo: rounds of what Ctrl+T on all lines and the history
// do in the window, until stop is set.
int EditUntil(TCueDocument& document, const std::atomic<bool>& stop, bool edit = true) {
    int rounds = 0;
    while (!edit && !stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!stop.load()) {
        document.ShiftTimes(cuetools::CueSet::All(), 100);
        document.Undo();
        document.Redo();
        document.Undo();
        ++rounds;
    }
    return rounds;
}

std::int64_t ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return std::int64_t(usage.ru_minflt) + usage.ru_majflt;
}

void BM_PlayWhileEditing(benchmark::State& state, bool naive, bool edit) {
    const int cues = int(state.range(0));
    TCueDocument& document = LargeDocument();
    for (auto _ : state) {
        PtyPair pty;
        if (!pty.IsValid()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        // Nobody reads the bytes but the pty's buffer: drain it on the side.
        std::atomic<bool> stop{false};
        std::thread drain([&] {
            char buffer[4096];
            while (!stop.load()) {
                pollfd p{pty.Master(), POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::read(pty.Master(), buffer, sizeof buffer) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::int64_t maxLate = 0;
        std::int64_t faults = 0;
        bool realtimeActive = false;
        int rounds = 0;
        bool ok = true;
        if (naive) {
            // What a person writes: sleep to each cue's time, write it, note the lateness.
            std::atomic<bool> playing{true};
            std::thread loop([&] {
                QString error;
                const auto line = playback::SerialLine::Open(pty.SlavePath(), wiretiming::Decode(99), error);
                if (!line) {
                    ok = false;
                    playing = false;
                    return;
                }
                const std::int64_t before = ThreadFaults();
                const auto started = std::chrono::steady_clock::now();
                for (int i = 0; i < cues; ++i) {
                    const auto deadline = started + std::chrono::milliseconds(10 * (1 + i));
                    std::this_thread::sleep_until(deadline);
                    const std::uint8_t bytes[3] = {std::uint8_t(i), std::uint8_t(i >> 8), 0x0D};
                    if (::write(line->Handle(), bytes, sizeof bytes) != ssize_t(sizeof bytes))
                        ok = false;
                    maxLate =
                        std::max<std::int64_t>(maxLate, std::chrono::duration_cast<std::chrono::microseconds>(
                                                            std::chrono::steady_clock::now() - deadline)
                                                            .count());
                }
                faults = ThreadFaults() - before;
                playing = false;
            });
            std::atomic<bool> editStop{false};
            std::thread watch([&] {
                while (playing.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                editStop = true;
            });
            rounds = EditUntil(document, editStop);
            loop.join();
            watch.join();
        } else {
            playback::Player player;
            QString error;
            playback::Schedule schedule = playback::Schedule::Range(document.List(), 1, cues);
            if (!player.Start(pty.SlavePath(), std::move(schedule), error)) {
                stop = true;
                drain.join();
                state.SkipWithError(error.toStdString().c_str());
                return;
            }
            std::atomic<bool> editStop{false};
            std::thread watch([&] {
                while (player.ElapsedNow().running)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                editStop = true;
            });
            rounds = EditUntil(document, editStop, edit);
            watch.join();
            player.Stop();
            const playback::Progress p = player.Snapshot();
            ok = p.state == playback::PlayState::Finished;
            maxLate = p.lateness.maxUs;
            faults = p.pageFaults;
            realtimeActive = p.realtime;
        }
        stop = true;
        drain.join();
        if (!ok) {
            state.SkipWithError("the playback did not finish");
            return;
        }
        state.counters["max_late_us"] = double(maxLate);
        state.counters["thread_page_faults"] = double(faults);
        state.counters["edit_rounds"] = rounds;
        state.counters["realtime"] = realtimeActive ? 1 : 0;
    }
}

} // namespace

int main(int argc, char** argv) {
    // The test command's smoke run only shows that the benchmark still works.
    int cues = std::getenv("KADENZO_BENCH_SMOKE") != nullptr ? 200 : 10000;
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
    for (int load = 0; load < 2; ++load) {
        for (int variant = 0; variant < 3; ++variant) {
            benchmark::RegisterBenchmark(RunNames[load][variant], BM_Lateness, load, variant)
                ->Arg(cues)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    // The player without the edits beside it: what the machine gives at all.
    benchmark::RegisterBenchmark("BM_PlayWhileEditing/player_not_edited", BM_PlayWhileEditing, false, false)
        ->Arg(cues / 10)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    for (const bool naive : {false, true}) {
        benchmark::RegisterBenchmark(naive ? "BM_PlayWhileEditing/naive" : "BM_PlayWhileEditing/player",
                                     BM_PlayWhileEditing, naive, true)
            ->Arg(cues / 10)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
