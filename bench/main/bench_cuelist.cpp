// The cue list at 1,000 and 1,000,000 cues: deleting one cue and inserting it again, at the front
// and in the middle. Every cue behind the position moves, so this is the part of a deleted or
// inserted line that grows with the document.

#include "v24obj.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

TV24List& ListWith(int cues) {
    static std::map<int, std::unique_ptr<TV24List>> lists;
    auto& list = lists[cues];
    if (!list) {
        list = std::make_unique<TV24List>();
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list->AddNew();
            cue.Time = i * 100;
            cue.Length = 4;
            for (std::uint8_t k = 0; k < 4; ++k)
                cue.SetByte(k, static_cast<std::uint8_t>('A' + (i + k) % 26));
        }
    }
    return *list;
}

// arg 1: 0 the first cue, 1 the middle one.
void BM_DeleteCue(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    const int index = state.range(1) == 0 ? 0 : list.Count() / 2;
    for (auto _ : state) {
        list.Delete(index);
        state.PauseTiming();
        list.Insert(index, TV24Cue());
        state.ResumeTiming();
    }
    if (list.Count() != state.range(0))
        state.SkipWithError("delete and insert did not balance");
}

void BM_InsertCue(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    const int index = state.range(1) == 0 ? 0 : list.Count() / 2;
    for (auto _ : state) {
        list.Insert(index, TV24Cue());
        state.PauseTiming();
        list.Delete(index);
        state.ResumeTiming();
    }
    if (list.Count() != state.range(0))
        state.SkipWithError("insert and delete did not balance");
}

} // namespace

BENCHMARK(BM_DeleteCue)
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
    ->Args({1000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InsertCue)
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
    ->Args({1000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
