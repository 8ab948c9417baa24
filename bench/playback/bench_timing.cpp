// The collision check at 1,000,000 cues: the full check against the tracker's single edits, which
// is what a view pays per keystroke.

#include "wiretiming.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// Cues 10 ms apart with 1 to 12 bytes at 9600 8N2, every 50th one colliding with its neighbour.
TV24List& ListWith(int cues) {
    static std::map<int, std::unique_ptr<TV24List>> lists;
    auto& list = lists[cues];
    if (!list) {
        list = std::make_unique<TV24List>();
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list->AddNew();
            cue.Time = i % 50 == 0 ? i : i + 1;
            cue.Length = std::uint8_t(1 + i % 12);
        }
    }
    return *list;
}

void BM_FullCheck(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(wiretiming::CheckTiming(list));
}

void BM_TrackerRebuild(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    wiretiming::CollisionTracker tracker;
    for (auto _ : state)
        tracker.Rebuild(list);
}

// An ended edit of a cue's bytes or of its time (the cue moves a few places).
void BM_TrackerChange(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    wiretiming::CollisionTracker tracker;
    tracker.Rebuild(list);
    const int index = list.Count() / 2;
    const bool time = state.range(1) == 1;
    TV24Cue& cue = list.GetCue(index);
    const TV24Cue before = cue;
    int flip = 0;
    for (auto _ : state) {
        if (time)
            cue.Time = before.Time + ((flip ^= 1) != 0 ? 7 : 0);
        else
            cue.Length = std::uint8_t(before.Length + ((flip ^= 1) != 0 ? 5 : 0));
        tracker.CueChanged(list, index);
    }
    cue = before;
}

// An inserted and a deleted line in the middle, as a pair.
void BM_TrackerInsertDelete(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    wiretiming::CollisionTracker tracker;
    tracker.Rebuild(list);
    const int index = list.Count() / 2;
    for (auto _ : state) {
        state.PauseTiming();
        TV24Cue cue;
        cue.Time = list.GetCue(index).Time;
        list.Insert(index, cue);
        state.ResumeTiming();
        tracker.CueInserted(list, index);
        state.PauseTiming();
        list.Delete(index);
        state.ResumeTiming();
        tracker.CueRemoved(list, index);
    }
}

} // namespace

BENCHMARK(BM_FullCheck)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackerRebuild)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrackerChange)
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
    ->Args({1000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerInsertDelete)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
