// Lines as text through the main window: copying a range of lines to the clipboard and pasting them
// back (decode, one inserted step, the grid following, the repaint), at 1,000 and 100,000 lines in a
// document of 1,000 or 1,000,000 cues.

#include "cuegrid.h"
#include "formparts.h"
#include "mainform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

std::map<int, std::unique_ptr<TMainForm>>& Forms() {
    static std::map<int, std::unique_ptr<TMainForm>> forms;
    return forms;
}

void Settle() {
    QCoreApplication::processEvents();
}

TMainForm& FormWith(int cues) {
    auto& form = Forms()[cues];
    if (!form) {
        form = std::make_unique<TMainForm>();
        TV24List list;
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = i * 100;
            cue.Length = 8;
            for (std::uint8_t k = 0; k < 8; ++k)
                cue.SetByte(k, static_cast<std::uint8_t>('A' + (i + k) % 26));
        }
        form->Document()->Adopt(std::move(list)); // as a file would bring them
        form->show();
        GridOf(*form)->setFocus();
        Settle();
    }
    return *form;
}

void Repaint(TMainForm& form) {
    GridOf(form)->viewport()->repaint();
    Settle();
}

// Ctrl+C on a range of `lines` lines from the first line on.
void BM_Copy(benchmark::State& state) {
    const int lines = int(state.range(0));
    TMainForm& form = FormWith(int(state.range(1)));
    if (form.Document()->List().Count() < lines) {
        state.SkipWithError("fewer cues than lines");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        GridOf(form)->SetRow(1);
        GridOf(form)->SetRange(lines, 1);
        QGuiApplication::clipboard()->clear();
        state.ResumeTiming();
        ActionOf(form, "CopyAction")->trigger();
    }
    state.counters["bytes"] = double(QGuiApplication::clipboard()->text().size());
}

// Ctrl+V of `lines` lines in the middle of the document, with the repaint; undone between rounds.
void BM_Paste(benchmark::State& state) {
    const int lines = int(state.range(0));
    TMainForm& form = FormWith(int(state.range(1)));
    GridOf(form)->SetRow(1);
    GridOf(form)->SetRange(std::min(lines, form.Document()->List().Count()), 1);
    ActionOf(form, "CopyAction")->trigger();
    const int before = form.Document()->List().Count();
    for (auto _ : state) {
        state.PauseTiming();
        GridOf(form)->SetRow(before / 2 + 1);
        state.ResumeTiming();
        ActionOf(form, "PasteAction")->trigger();
        Repaint(form);
        state.PauseTiming();
        if (form.Document()->List().Count() != before + lines)
            state.SkipWithError("paste inserted another number of lines");
        ActionOf(form, "UndoAction")->trigger();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Copy)
    ->Args({1000, 1000})
    ->Args({100'000, 1'000'000})
    ->ArgNames({"lines", "cues"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paste)
    ->Args({1000, 1000})
    ->Args({100'000, 100'000})
    ->Args({100'000, 1'000'000})
    ->ArgNames({"lines", "cues"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Forms().clear(); // before the application object goes
    return 0;
}
