// The timeline's summary per pixel column: what a repaint of the strip costs at 1,000, 100,000 and
// 1,000,000 cues, over the whole list and over a one-second window in its middle, 1,500 columns
// wide (median and maximum of the single summaries), with the memory the summary keeps per cue; and
// what keeping it up to date costs per edit.

#include "timeline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 1500;

// Cues 10 ms apart with 1 to 12 bytes at 9600 8N2, every 50th one colliding with its neighbour,
// and every 1000th a long message of 200 bytes whose bar spans many columns.
TV24List& ListWith(int cues) {
    static std::map<int, std::unique_ptr<TV24List>> lists;
    auto& list = lists[cues];
    if (!list) {
        list = std::make_unique<TV24List>();
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list->AddNew();
            cue.Time = i % 50 == 0 ? i : i + 1;
            cue.Length = std::uint8_t(i % 1000 == 0 ? 200 : 1 + i % 12);
        }
    }
    return *list;
}

void BM_Summarize(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    timeline::Summary summary;
    summary.Rebuild(list);
    const bool whole = state.range(1) == 0;
    const std::int64_t middle = std::int64_t(list.GetCue(list.Count() / 2).Time) * 10000;
    const timeline::View view =
        whole ? summary.Whole(Width) : timeline::View{middle - 500000, 1000000, Width};
    std::vector<timeline::Column> columns;
    columns.reserve(Width);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        summary.Summarize(view, columns);
        benchmark::DoNotOptimize(columns.data());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["bytes_per_cue"] = double(summary.MemoryBytes()) / list.Count();
}

void BM_Rebuild(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    timeline::Summary summary;
    for (auto _ : state)
        summary.Rebuild(list);
}

// An ended edit: a cue's length changes (it stays in place) or it moves 100 places in time order.
void BM_Move(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    timeline::Summary summary;
    summary.Rebuild(list);
    const int rank = list.Count() / 2;
    const int distance = int(state.range(1));
    int flip = 0;
    for (auto _ : state) {
        const int from = (flip ^= 1) != 0 ? rank : rank + distance;
        const int to = from == rank ? rank + distance : rank;
        summary.Move(from, to, summary.Time(to), summary.Length(from));
    }
}

// An inserted and a deleted line in the middle, as a pair.
void BM_InsertRemove(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    timeline::Summary summary;
    summary.Rebuild(list);
    const int rank = list.Count() / 2;
    for (auto _ : state) {
        summary.Insert(rank, summary.Time(rank), 3);
        summary.Remove(rank);
    }
}

} // namespace

BENCHMARK(BM_Summarize)
    ->ArgsProduct({{1000, 100'000, 1'000'000}, {0, 1}}) // cues; 0 the whole list, 1 a second
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Move)
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 100})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertRemove)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
