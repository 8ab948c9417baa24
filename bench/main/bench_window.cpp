// The main window at 1,000,000 cues, as a person meets it: a file opened into the shown window, one
// ended cell edit, an inserted and a deleted middle line with the repaint, the undo of a sort, and a
// scroll to the end of the list.

#include "cuegrid.h"
#include "formparts.h"
#include "mainform.h"
#include "v24file.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>

namespace {

void Settle() {
    QCoreApplication::processEvents();
}

void Repaint(TMainForm& form) {
    form.repaint();
    GridOf(form)->viewport()->repaint();
    Settle();
}

void Press(QWidget* target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

// A file of the given size, written once per run: cues out of order in pairs, so that the file's
// sort and the window's sort have work.
const QString& FileWith(int cues) {
    static QTemporaryDir dir;
    static std::map<int, QString> paths;
    QString& path = paths[cues];
    if (path.isEmpty()) {
        TV24List list;
        for (int i = 0; i < cues; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = (i ^ 1) * 10;
            cue.Length = 4;
            for (std::uint8_t k = 0; k < 4; ++k)
                cue.SetByte(k, static_cast<std::uint8_t>('A' + (i + k) % 26));
        }
        path = QDir(dir.path()).filePath(QStringLiteral("bench%1.v24").arg(cues));
        if (!v24::WriteFile(path, list))
            path.clear();
    }
    return path;
}

std::unique_ptr<TMainForm>& Form() {
    static std::unique_ptr<TMainForm> form;
    return form;
}

TMainForm& ShownForm() {
    auto& form = Form();
    if (!form) {
        form = std::make_unique<TMainForm>();
        form->SetLongWorkDelay(1 << 30);
        form->show();
        GridOf(*form)->setFocus();
        Settle();
    }
    return *form;
}

// Open of a file of a million cues into the shown window, until the window has painted it.
void BM_OpenInWindow(benchmark::State& state) {
    const QString& path = FileWith(int(state.range(0)));
    TMainForm& form = ShownForm();
    for (auto _ : state) {
        if (!form.LoadFromFile(path)) {
            state.SkipWithError("the file did not open");
            break;
        }
        Repaint(form);
    }
    if (form.Document()->List().Count() != state.range(0))
        state.SkipWithError("not every cue arrived");
}

TMainForm& OpenedForm(int cues) {
    TMainForm& form = ShownForm();
    if (form.Document()->List().Count() != cues)
        form.LoadFromFile(FileWith(cues));
    GridOf(form)->SetCol(0);
    GridOf(form)->SetRow(cues / 2 + 1);
    Settle();
    return form;
}

// F2 on the middle line's time cell, a new time, Enter, and the repaint.
void BM_EditMiddle(benchmark::State& state) {
    TMainForm& form = OpenedForm(int(state.range(0)));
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
            Settle();
        Repaint(form);
    }
}

// Insert (arg 1: 0) or Delete (1) on the middle line with the repaint; the other key runs untimed.
void BM_InsertDeleteMiddle(benchmark::State& state) {
    TMainForm& form = OpenedForm(int(state.range(0)));
    const bool insert = state.range(1) == 0;
    for (auto _ : state) {
        Press(GridOf(form), insert ? Qt::Key_Insert : Qt::Key_Delete);
        Repaint(form);
        state.PauseTiming();
        Press(GridOf(form), insert ? Qt::Key_Delete : Qt::Key_Insert);
        Settle();
        state.ResumeTiming();
    }
    if (form.Document()->List().Count() != state.range(0))
        state.SkipWithError("insert and delete did not balance");
}

// Undo of a sort of a million cues in the window, with the repaint; the sort runs untimed.
void BM_UndoSortInWindow(benchmark::State& state) {
    TMainForm& form = OpenedForm(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TV24Cue> late(1);
        late.front().Time = 0xFFFFFF; // a first line that the sort moves to the end
        form.Document()->InsertCues(0, std::move(late));
        form.Document()->Sort();
        Settle();
        state.ResumeTiming();
        form.Controller()->UndoClick(); // what Ctrl+Z and the menu's Rückgängig run
        Repaint(form);
        if (form.Document()->List().IsSorted()) {
            state.SkipWithError("the sort was not undone");
            break;
        }
        state.PauseTiming();
        form.Document()->Undo(); // the inserted line goes again
        Settle();
        state.ResumeTiming();
    }
    if (form.Document()->List().Count() != state.range(0))
        state.SkipWithError("the steps did not balance");
}

// Ctrl+End from the first line (arg 1: 0) or the scroll bar dragged to its end (1), with the repaint;
// the way back runs untimed.
void BM_ScrollToEnd(benchmark::State& state) {
    TMainForm& form = OpenedForm(int(state.range(0)));
    QScrollBar* bar = GridOf(form)->verticalScrollBar();
    for (auto _ : state) {
        state.PauseTiming();
        GridOf(form)->SetRow(1);
        GridOf(form)->scrollToTop();
        Settle();
        state.ResumeTiming();
        if (state.range(1) == 0)
            Press(GridOf(form), Qt::Key_End, Qt::ControlModifier);
        else
            bar->setValue(bar->maximum());
        Repaint(form);
    }
    if (bar->value() != bar->maximum())
        state.SkipWithError("the view did not reach the end");
}

} // namespace

BENCHMARK(BM_OpenInWindow)->Arg(1000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditMiddle)->Arg(1000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertDeleteMiddle)
    ->ArgsProduct({{1000, 1'000'000}, {0, 1}})
    ->ArgNames({"cues", "delete"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoSortInWindow)->Arg(1000)->Arg(1'000'000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollToEnd)
    ->ArgsProduct({{1000, 1'000'000}, {0, 1}})
    ->ArgNames({"cues", "bar"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Form().reset(); // before the application object goes
    return 0;
}
