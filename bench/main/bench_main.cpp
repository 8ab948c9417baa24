// The main window at 1,000 and 1,000,000 cues: one ended cell edit (also of a cell marked as a
// collision), one inserted and one deleted line,
// each with the repaint that shows it; undo and redo of each; the sort and its undo; the memory of a
// history; a shift and a stretch of every cue and their undo.

#include "collisionmarks.h"
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "formparts.h"
#include "mainform.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

// One shown window per size, kept for all benchmarks: filling a million cues is not what is measured.
std::map<int, std::unique_ptr<TMainForm>>& Forms() {
    static std::map<int, std::unique_ptr<TMainForm>> forms;
    return forms;
}

// Windows of their own for the tools: the others' times go past the largest a file holds, which a
// shift refuses.
std::map<int, std::unique_ptr<TMainForm>>& ToolForms() {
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
        form->show();
        GridOf(*form)->setFocus();
        Settle();
    }
    GridOf(*form)->SetCol(0);
    GridOf(*form)->SetRow(cues / 2 + 1);
    form->SetModified(false);
    Settle();
    return *form;
}

// What the user sees afterwards: the window paints (and with it refreshes the grid and status bar).
void Repaint(TMainForm& form) {
    form.repaint();
    GridOf(form)->viewport()->repaint();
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
    const int row = GridOf(form)->Row();
    bool flip = false;
    for (auto _ : state) {
        Press(GridOf(form), Qt::Key_F2);
        QLineEdit* editor = GridOf(form)->InplaceEditor();
        if (editor == nullptr) {
            state.SkipWithError("no editor opened");
            break;
        }
        editor->setText(flip ? QStringLiteral("01:02:03.04") : QStringLiteral("02:03:04.05"));
        flip = !flip;
        Press(editor, Qt::Key_Return);
        while (GridOf(form)->EditorMode())
            Settle(); // Enter is committed through a queued call
        Repaint(form);
    }
    if (!form.Modified() || form.Document()->List().GetCue(row - 1).Time == (row - 1) * 100)
        state.SkipWithError("the edit did not reach the cue");
}

// The Insert key on a line (arg 1: 0 the first, 1 the middle) and the repaint. The line is deleted
// again outside the timing.
void BM_InsertLine(benchmark::State& state) {
    TMainForm& form = FormWith(int(state.range(0)));
    const int cues = form.Document()->List().Count();
    if (state.range(1) == 0)
        GridOf(form)->SetRow(1);
    for (auto _ : state) {
        Press(GridOf(form), Qt::Key_Insert);
        Repaint(form);
        state.PauseTiming();
        form.Controller()->DeleteCue(GridOf(form)->Row() - 1);
        Settle();
        state.ResumeTiming();
    }
    if (form.Document()->List().Count() != cues || !form.Modified())
        state.SkipWithError("insert and delete did not balance");
}

// The Delete key on a line (arg 1: 0 the first, 1 the middle) and the repaint. The line is put back
// outside the timing.
void BM_DeleteLine(benchmark::State& state) {
    TMainForm& form = FormWith(int(state.range(0)));
    const int cues = form.Document()->List().Count();
    if (state.range(1) == 0)
        GridOf(form)->SetRow(1);
    for (auto _ : state) {
        Press(GridOf(form), Qt::Key_Delete);
        Repaint(form);
        state.PauseTiming();
        form.Controller()->InsertCue(GridOf(form)->Row() - 1);
        Settle();
        state.ResumeTiming();
    }
    if (form.Document()->List().Count() != cues || !form.Modified())
        state.SkipWithError("delete and insert did not balance");
}

// A window whose cues come in pairs of equal time, so that every other time cell is marked as a
// collision; kept with the others under the negative count.
TMainForm& CollidingFormWith(int cues) {
    auto& form = Forms()[-cues];
    if (!form) {
        form = std::make_unique<TMainForm>();
        TV24List list;
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = (i / 2) * 4; // within 24 hours, so that a typed time can bring it back
            cue.Length = 4;
        }
        form->Document()->Adopt(std::move(list));
        form->show();
        GridOf(*form)->setFocus();
        Settle();
    }
    GridOf(*form)->SetCol(0);
    GridOf(*form)->SetRow(cues / 2 + 1);
    Settle();
    return *form;
}

// An ended edit of a marked time cell with the collision marks on (arg 1: 0 the time moves to the
// next hundredth, so the cue keeps its place in time order and its mark goes; 1 it moves to the far
// end of the list and back), and the repaint of the marked cells.
void BM_EndedEditMarks(benchmark::State& state) {
    const int cues = int(state.range(0));
    TMainForm& form = CollidingFormWith(cues);
    const int index = GridOf(form)->Row() - 1;
    const std::int32_t time = form.Document()->List().GetCue(index).Time;
    const std::int32_t other = state.range(1) == 0 ? time + 1 : (cues / 2 + 10) * 4;
    const int marks = form.Marks()->Count();
    bool flip = false;
    for (auto _ : state) {
        Press(GridOf(form), Qt::Key_F2);
        QLineEdit* editor = GridOf(form)->InplaceEditor();
        if (editor == nullptr) {
            state.SkipWithError("no editor opened");
            break;
        }
        editor->setText(TCueTableModel::TimeText(flip ? time : other));
        flip = !flip;
        Press(editor, Qt::Key_Return);
        while (GridOf(form)->EditorMode())
            Settle();
        Repaint(form);
    }
    // The cue is back at its time after an even number of edits, and its mark with it.
    if (flip) {
        form.Document()->StoreTime(index, time);
        Settle();
    }
    if (form.Marks()->Count() != marks || !form.Marks()->IsColliding(index - index % 2))
        state.SkipWithError("the marks did not follow the edits");
}

// The change whose undo and redo are measured, made once on the middle line of a window.
enum TChange { ChangeEdit, ChangeInsert, ChangeDelete };

void MakeChange(TMainForm& form, int change) {
    const int index = GridOf(form)->Row() - 1;
    switch (change) {
    case ChangeEdit:
        form.Document()->StoreTime(index, 4242);
        break;
    case ChangeInsert:
        form.Controller()->InsertCue(index);
        break;
    default:
        form.Controller()->DeleteCue(index);
        break;
    }
    Settle();
}

// Ctrl+Z (arg 2: 0) or Ctrl+Y (1) of an ended edit, an inserted or a deleted middle line (arg 1), with
// the repaint; the other direction runs outside the timing.
void BM_UndoRedo(benchmark::State& state) {
    TMainForm& form = FormWith(int(state.range(0)));
    const bool undo = state.range(2) == 0;
    MakeChange(form, int(state.range(1)));
    if (!undo) {
        form.Controller()->UndoClick();
        Settle();
    }
    for (auto _ : state) {
        if (undo)
            form.Controller()->UndoClick();
        else
            form.Controller()->RedoClick();
        Repaint(form);
        state.PauseTiming();
        if (undo)
            form.Controller()->RedoClick();
        else
            form.Controller()->UndoClick();
        Settle();
        state.ResumeTiming();
    }
    // Back to the window as it was filled, for the benchmarks that follow.
    if (!undo)
        form.Controller()->RedoClick();
    form.Controller()->UndoClick();
    Settle();
    if (form.Modified() || form.Document()->List().GetCue(form.Document()->List().Count() / 2).Time !=
                               form.Document()->List().Count() / 2 * 100)
        state.SkipWithError("undo and redo did not balance");
}

// A million cues out of order, with runs of equal times.
TV24List Shuffled(int cues) {
    TV24List list;
    std::uint32_t x = 12345;
    for (int i = 0; i < cues; ++i) {
        x = x * 1664525u + 1013904223u;
        TV24Cue& cue = list.AddNew();
        cue.Time = static_cast<std::int32_t>((x >> 8) % 500000u);
        cue.Length = 2;
        cue.SetByte(0, static_cast<std::uint8_t>(i));
    }
    return list;
}

// The sort command on a shuffled list, and the undo of that sort.
void BM_SortAndUndo(benchmark::State& state) {
    const TV24List shuffled = Shuffled(int(state.range(0)));
    const bool undo = state.range(1) == 1;
    TCueDocument document;
    for (auto _ : state) {
        state.PauseTiming();
        document.Adopt(shuffled);
        if (undo)
            document.Sort();
        state.ResumeTiming();
        if (undo)
            document.Undo();
        else
            document.Sort();
    }
    if (document.List().IsSorted() == undo)
        state.SkipWithError("the sort or its undo did not happen");
}

// A tool over every cue in the window (arg 1: 0 a shift by one second, 1 a stretch to 101 %), one
// step that the grid, the collision marks and the status bar follow, with the repaint; arg 2: 1 times
// its undo instead.
void BM_ToolStep(benchmark::State& state) {
    const int cues = int(state.range(0));
    auto& made = ToolForms()[cues];
    if (!made) {
        made = std::make_unique<TMainForm>();
        TV24List list;
        list.Settings = 99; // 9600 baud: the collision marks check every step
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = i * 16;
            cue.Length = 4;
            for (std::uint8_t k = 0; k < 4; ++k)
                cue.SetByte(k, static_cast<std::uint8_t>('A' + (i + k) % 26));
        }
        made->Document()->Adopt(std::move(list));
        made->show();
        Settle();
    }
    TMainForm& form = *made;
    TCueDocument& document = *form.Document();
    const bool stretch = state.range(1) == 1;
    const bool undo = state.range(2) == 1;
    std::string refused;
    const auto apply = [&] {
        const cuetools::Status status =
            stretch ? document.StretchTimes(cuetools::CueSet::All(), cuetools::TempoMap(0, 10100))
                    : document.ShiftTimes(cuetools::CueSet::All(), 100);
        if (!status)
            refused = status.reason;
    };
    for (auto _ : state) {
        if (undo) {
            state.PauseTiming();
            apply();
            Settle();
            state.ResumeTiming();
            document.Undo();
        } else {
            apply();
        }
        Repaint(form);
        if (!undo) {
            state.PauseTiming();
            document.Undo();
            Settle();
            state.ResumeTiming();
        }
    }
    form.SetModified(false);
    if (!refused.empty())
        state.SkipWithError(refused.c_str());
    else if (form.Document()->List().GetCue(cues - 1).Time != (cues - 1) * 16)
        state.SkipWithError("the step and its undo did not balance");
}

long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Memory of a history of 1,000 ended edits and one sort at a million cues: the history's own count
// and the growth of the process.
void BM_HistoryMemory(benchmark::State& state) {
    const int cues = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto document = std::make_unique<TCueDocument>();
        document->Adopt(Shuffled(cues));
        const long before = ResidentKiB();
        state.ResumeTiming();
        for (int i = 0; i < 1000; ++i)
            document->StoreTime(i * (cues / 1000), 100 + i);
        document->Sort();
        state.PauseTiming();
        state.counters["history_MB"] = double(document->HistoryBytes()) / 1e6;
        state.counters["rss_growth_MB"] = double(ResidentKiB() - before) / 1024.0;
        state.counters["steps"] = document->HistorySteps();
        document.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_UndoRedo)
    ->ArgsProduct({{1000, 1'000'000}, {ChangeEdit, ChangeInsert, ChangeDelete}, {0, 1}})
    ->ArgNames({"cues", "change", "redo"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAndUndo)
    ->ArgsProduct({{1'000'000}, {0, 1}})
    ->ArgNames({"cues", "undo"})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistoryMemory)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Unnamed arguments (cues, stretch, undo): the smoke run then takes only the smallest size.
BENCHMARK(BM_ToolStep)->ArgsProduct({{1000, 1'000'000}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndedEdit)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndedEditMarks)
    ->ArgsProduct({{1000, 1'000'000}, {0, 1}})
    ->ArgNames({"cues", "far"})
    ->Unit(benchmark::kMillisecond);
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
    ToolForms().clear();
    return 0;
}
