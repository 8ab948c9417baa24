// The timeline strip as the window shows it, 1,500 pixels wide and five rows tall, offscreen: a
// repaint after the view changed (zoom or pan: the column summary worked out again, then drawn) at
// 1,000, 100,000 and 1,000,000 cues, over the whole list and over a one-second window in its middle,
// as median and maximum of the single repaints; a repaint with the columns kept (the playhead moving);
// an ended edit followed into the strip and drawn; and the bytes the strip keeps per cue.

#include "collisionmarks.h"
#include "cuedocument.h"
#include "timelinestrip.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int Width = 1500;

// Cues 10 ms apart with 1 to 12 bytes at 9600 8N2, every 50th colliding with its neighbour, every
// 1000th a long message of 200 bytes whose bar spans many columns.
TV24List ListWith(int cues) {
    TV24List list;
    for (int i = 0; i < cues; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i % 50 == 0 ? i : i + 1;
        cue.Length = std::uint8_t(i % 1000 == 0 ? 200 : 1 + i % 12);
    }
    return list;
}

// A document with its marks and a shown strip; one per size, kept between the benchmarks.
struct Window {
    TCueDocument document;
    TCollisionMarks marks{document};
    std::unique_ptr<TTimelineStrip> strip;
    QImage image;

    explicit Window(int cues) {
        document.Adopt(ListWith(cues));
        strip = std::make_unique<TTimelineStrip>(document, marks.Order());
        QObject::connect(&marks, &TCollisionMarks::CueMoved, strip.get(), &TTimelineStrip::CueMoved);
        strip->resize(Width, strip->StripHeight());
        strip->show();
        image = QImage(strip->size(), QImage::Format_ARGB32_Premultiplied);
        Paint();
    }

    void Paint() { strip->render(&image); }

    // A view of the whole list or of one second in its middle.
    [[nodiscard]] timeline::View ViewOf(bool whole) const {
        if (whole)
            return strip->Summary().Whole(Width);
        const std::int64_t middle = std::int64_t(document.Cue(document.Count() / 2).Time) * 10000;
        return {middle - 500000, 1000000, Width};
    }
};

// The windows made so far; they go before the application object does.
std::map<int, std::unique_ptr<Window>>& Windows() {
    static std::map<int, std::unique_ptr<Window>> windows;
    return windows;
}

Window& WindowWith(int cues) {
    auto& window = Windows()[cues];
    if (!window)
        window = std::make_unique<Window>(cues);
    return *window;
}

void Report(benchmark::State& state, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Zoom or pan: the view moves by a pixel each time, so every repaint works the columns out again.
void BM_RepaintNewView(benchmark::State& state) {
    Window& w = WindowWith(int(state.range(0)));
    const timeline::View base = w.ViewOf(state.range(1) == 0);
    std::vector<double> ms;
    int flip = 0;
    for (auto _ : state) {
        timeline::View view = base;
        view.startUs += (flip ^= 1) * (base.spanUs / Width);
        const auto start = std::chrono::steady_clock::now();
        w.strip->SetView(view);
        w.Paint();
        ms.push_back(Since(start));
    }
    Report(state, ms);
}

// The playhead moves: the columns stay, only the drawing is done again.
void BM_RepaintKeptColumns(benchmark::State& state) {
    Window& w = WindowWith(int(state.range(0)));
    w.strip->SetView(w.ViewOf(true));
    std::int64_t playhead = w.strip->View().startUs;
    w.strip->SetPlayheadSource([&playhead] { return std::optional<std::int64_t>(playhead); });
    w.strip->SetPlaying(true);
    std::vector<double> ms;
    for (auto _ : state) {
        playhead += w.strip->View().spanUs / 1000;
        const auto start = std::chrono::steady_clock::now();
        QApplication::processEvents(); // the playhead timer, if due
        w.Paint();
        ms.push_back(Since(start));
    }
    w.strip->SetPlaying(false);
    Report(state, ms);
}

// An ended edit in the middle of the list that moves its cue 100 places in time, taken by the
// document, the collision marks and the strip, then drawn over the whole list.
void BM_EditFollowedAndDrawn(benchmark::State& state) {
    Window& w = WindowWith(int(state.range(0)));
    w.strip->SetView(w.ViewOf(true));
    w.Paint();
    const int index = w.document.Count() / 2;
    const std::int32_t original = w.document.Cue(index).Time;
    std::vector<double> ms;
    int flip = 0;
    for (auto _ : state) {
        const std::int32_t time = (flip ^= 1) != 0 ? original + 101 : original;
        const auto start = std::chrono::steady_clock::now();
        w.document.StoreTime(index, time);
        w.Paint();
        ms.push_back(Since(start));
    }
    if (w.document.Cue(index).Time != original)
        w.document.StoreTime(index, original);
    Report(state, ms);
}

// What the strip keeps per cue: its summary. The sending order is the collision marks' own, kept
// for the grid whether the strip is shown or not.
void BM_BytesPerCue(benchmark::State& state) {
    Window& w = WindowWith(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(w.strip->Summary().MemoryBytes());
    state.counters["bytes_per_cue"] = double(w.strip->Summary().MemoryBytes()) / w.document.Count();
}

} // namespace

BENCHMARK(BM_RepaintNewView)
    ->ArgsProduct({{1000, 100'000, 1'000'000}, {0, 1}}) // cues; 0 the whole list, 1 a second
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintKeptColumns)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditFollowedAndDrawn)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BytesPerCue)->Arg(1000)->Arg(1'000'000)->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Windows().clear();
    return 0;
}
