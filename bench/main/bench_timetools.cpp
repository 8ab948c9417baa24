// The tools over all cues of a document at 1,000 and 1,000,000 cues: shifting and stretching every
// time and taking it back (what undo does), and finding the next cue that holds some bytes when no
// cue does or only the last one.

#include "bytetools.h"
#include "timetools.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>

namespace {

using cuetools::CueSet;

// Cues 0.16 s apart, so that a million of them fit below the largest time; 1 to 12 letters each,
// every 100th cue 40 bytes long, past the bytes a cue keeps inline. The last cue ends in 'Q' ESC.
TV24List& ListWith(int cues) {
    static std::map<int, std::unique_ptr<TV24List>> lists;
    auto& list = lists[cues];
    if (!list) {
        list = std::make_unique<TV24List>();
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list->AddNew();
            cue.Time = i * 16;
            cue.Length = static_cast<std::uint8_t>(i % 100 == 0 ? 40 : 1 + i % 12);
            for (int k = 0; k < cue.Length; ++k)
                cue.SetByte(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>('A' + (i + k) % 26));
        }
        TV24Cue& last = list->GetCue(cues - 1);
        last.SetByte(last.Length, 'Q');
        last.SetByte(static_cast<std::uint8_t>(last.Length + 1), 0x1B);
        last.Length = static_cast<std::uint8_t>(last.Length + 2);
    }
    return *list;
}

void BM_Shift(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    for (auto _ : state) {
        if (!cuetools::Shift(list, CueSet::All(), 100))
            state.SkipWithError("shift refused");
        state.PauseTiming();
        cuetools::ApplyShift(list, CueSet::All(), -100);
        state.ResumeTiming();
    }
}

void BM_ShiftUndo(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        if (!cuetools::Shift(list, CueSet::All(), 100))
            state.SkipWithError("shift refused");
        state.ResumeTiming();
        cuetools::ApplyShift(list, CueSet::All(), -100);
    }
}

// 101 %: the plan and the swap that applies it.
void BM_Stretch(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    const cuetools::TimeMap map{0, 0, 100, 101};
    std::vector<std::int32_t> times;
    for (auto _ : state) {
        if (!cuetools::PlanStretch(list, CueSet::All(), map, times))
            state.SkipWithError("stretch refused");
        cuetools::SwapTimes(list, CueSet::All(), times);
        state.PauseTiming();
        cuetools::SwapTimes(list, CueSet::All(), times);
        state.ResumeTiming();
    }
}

// Undo and redo of a stretch are the same swap.
void BM_StretchUndo(benchmark::State& state) {
    TV24List& list = ListWith(int(state.range(0)));
    std::vector<std::int32_t> times;
    if (!cuetools::PlanStretch(list, CueSet::All(), {0, 0, 100, 101}, times))
        state.SkipWithError("stretch refused");
    const std::int32_t before = list.GetCue(list.Count() - 1).Time;
    for (auto _ : state)
        cuetools::SwapTimes(list, CueSet::All(), times);
    if (list.GetCue(list.Count() - 1).Time != before)
        cuetools::SwapTimes(list, CueSet::All(), times);
}

// arg 1: 0 the bytes are in no cue, 1 in the last one. Their first byte is in many cues.
void BM_FindNext(benchmark::State& state) {
    const TV24List& list = ListWith(int(state.range(0)));
    const bool atEnd = state.range(1) == 1;
    const std::array<std::uint8_t, 2> pattern{'Q', static_cast<std::uint8_t>(atEnd ? 0x1B : 0x1C)};
    const int expected = atEnd ? list.Count() - 1 : -1;
    for (auto _ : state) {
        const int found = cuetools::FindCue(list, 0, pattern, cuetools::Direction::Forward, false);
        if (found != expected)
            state.SkipWithError("found the wrong cue");
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_Shift)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShiftUndo)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stretch)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchUndo)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindNext)
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
    ->Args({1000, 1})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
