// Cue lines as text: 100,000 cues (0-16 data bytes each, some with characters that need quoting)
// encoded and decoded as clipboard text and as CSV. The goal is well within a second for each.

#include "cuelines.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

constexpr int CueCount = 100'000;

const TV24List& Cues() {
    // Built once on first use and shared by both benchmarks; the fixed seed gives every run the
    // same cues.
    static const TV24List list = [] {
        std::mt19937 random(20261217);
        TV24List cues;
        for (int i = 0; i < CueCount; ++i) {
            TV24Cue& cue = cues.AddNew();
            // Times spread over 0 to v24limits::LastTime inclusive.
            cue.Time = static_cast<std::int32_t>(random() % (v24limits::LastTime + 1));
            cue.Flag = random() % 16 == 0;
            cue.AuxByte = static_cast<std::uint8_t>(random());
            // Length 0 to 16; only that many bytes are set.
            cue.Length = static_cast<std::uint8_t>(random() % 17);
            for (int b = 0; b < cue.Length; ++b)
                cue.SetByte(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(random()));
        }
        return cues;
    }();
    return list;
}

cuelines::WriteOptions Options(int kind) {
    // Range argument 0 selects clipboard text, 1 CSV, matching the csv argument name.
    return kind == 0 ? cuelines::WriteOptions::Clipboard() : cuelines::WriteOptions::Csv();
}

void Encode(benchmark::State& state) {
    const cuelines::WriteOptions options = Options(static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string text = cuelines::Encode(Cues(), options);
        size = text.size();
        // Keeps the encode from being optimized away; size keeps the last text's length for the
        // bytes counter.
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
    state.SetItemsProcessed(state.iterations() * CueCount);
}
BENCHMARK(Encode)->ArgName("csv")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state) {
    // Encoded once, outside the timing loop, so only decoding is measured.
    const std::string text = cuelines::Encode(Cues(), Options(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        cuelines::Decoded decoded;
        cuelines::Error error;
        // A failed decode or a cue count other than CueCount stops the benchmark with an error
        // instead of timing wrong work.
        if (!cuelines::Decode(text, decoded, error) || decoded.cues.size() != CueCount) {
            state.SkipWithError("the text did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded.cues.data());
    }
    state.SetItemsProcessed(state.iterations() * CueCount);
}
BENCHMARK(Decode)->ArgName("csv")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
