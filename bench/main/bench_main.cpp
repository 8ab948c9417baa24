// The main window at 1,000 and 1,000,000 cues: one ended cell edit, one inserted and one deleted line,
// each with the repaint that shows it.

#include "cuegrid.h"
#include "mainform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

// One shown window per size, kept for all benchmarks: filling a million cues is not what is measured.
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
            cue.Length = 4;
            for (std::uint8_t k = 0; k < 4; ++k)
                cue.SetByte(k, static_cast<std::uint8_t>('A' + (i + k) % 26));
        }
        form->Document()->Adopt(std::move(list)); // as a file would bring them
        form->Grid->SetRowCount(cues + 2);
        form->show();
        form->Grid->setFocus();
        Settle();
    }
    form->Grid->SetCol(0);
    form->Grid->SetRow(cues / 2 + 1);
    form->SetModified(false);
    Settle();
    return *form;
}

// What the user sees afterwards: the window paints (and with it refreshes the grid and status bar).
void Repaint(TMainForm& form) {
    form.repaint();
    form.Grid->viewport()->repaint();
    Settle();
}

void Press(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// F2 on a middle row's time cell, a new time, Enter, and the repaint.
void BM_EndedEdit(benchmark::State& state) {
    TMainForm& form = FormWith(int(state.range(0)));
    const int row = form.Grid->Row();
    bool flip = false;
    for (auto _ : state) {
        Press(form.Grid, Qt::Key_F2);
        QLineEdit* editor = form.Grid->InplaceEditor();
        if (editor == nullptr) {
            state.SkipWithError("no editor opened");
            break;
        }
        editor->setText(flip ? QStringLiteral("01:02:03.04") : QStringLiteral("02:03:04.05"));
        flip = !flip;
        Press(editor, Qt::Key_Return);
        while (form.Grid->EditorMode())
            Settle(); // Enter is committed through a queued call
        Repaint(form);
    }
    if (!form.Modified() || form.CueList->GetCue(row - 1).Time == (row - 1) * 100)
        state.SkipWithError("the edit did not reach the cue");
}

// The Insert key on a line (arg 1: 0 the first, 1 the middle) and the repaint. The line is deleted
// again outside the timing.
void BM_InsertLine(benchmark::State& state) {
    TMainForm& form = FormWith(int(state.range(0)));
    const int cues = form.CueList->Count();
    if (state.range(1) == 0)
        form.Grid->SetRow(1);
    for (auto _ : state) {
        Press(form.Grid, Qt::Key_Insert);
        Repaint(form);
        state.PauseTiming();
        form.DeleteCue(form.Grid->Row() - 1);
        Settle();
        state.ResumeTiming();
    }
    if (form.CueList->Count() != cues || !form.Modified())
        state.SkipWithError("insert and delete did not balance");
}

// The Delete key on a line (arg 1: 0 the first, 1 the middle) and the repaint. The line is put back
// outside the timing.
void BM_DeleteLine(benchmark::State& state) {
    TMainForm& form = FormWith(int(state.range(0)));
    const int cues = form.CueList->Count();
    if (state.range(1) == 0)
        form.Grid->SetRow(1);
    for (auto _ : state) {
        Press(form.Grid, Qt::Key_Delete);
        Repaint(form);
        state.PauseTiming();
        form.InsertCue(form.Grid->Row() - 1);
        Settle();
        state.ResumeTiming();
    }
    if (form.CueList->Count() != cues || !form.Modified())
        state.SkipWithError("delete and insert did not balance");
}

} // namespace

BENCHMARK(BM_EndedEdit)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertLine)
    ->Args({1000, 1})
    ->Args({1'000'000, 1})
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteLine)
    ->Args({1000, 1})
    ->Args({1'000'000, 1})
    ->Args({1000, 0})
    ->Args({1'000'000, 0})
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
