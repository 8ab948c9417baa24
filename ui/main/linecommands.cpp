// Line commands: insert, delete and sort whole cues.
#include "mainform.h"

#include "cuegrid.h"

#include <algorithm>

namespace {

// A V24 record keeps the low 24 bits of a time. A new line never goes past them, so saving never
// changes a time.
constexpr std::int64_t MaxFileTime = 0xFFFFFF;

} // namespace

void TMainForm::BtnInsClick() {
    InsertCue(Grid->Row() - 1);
}

void TMainForm::BtnDelClick() {
    DeleteCue(Grid->Row() - 1);
}

void TMainForm::BtnSortClick() {
    SetModified(true);
    CueList->Sort();
    RefreshGrid();
}

void TMainForm::GridKeyDown(int& Key, Qt::KeyboardModifiers /*Shift*/) {
    // Any modifiers: the grid's own clipboard action on the cell text follows as well.
    if (!CueList)
        return;
    if (Key == Qt::Key_Delete)
        DeleteCue(Grid->Row() - 1);
    else if (Key == Qt::Key_Insert)
        InsertCue(Grid->Row() - 1);
}

void TMainForm::DeleteCue(int index) {
    if (index < 0 || index >= CueList->Count())
        return; // the spare row
    CueList->Delete(index);
    Grid->SetRowCount(Grid->RowCount() - 1);
    RefreshGrid();
    SetModified(true);
}

void TMainForm::InsertCue(int index) {
    const int count = CueList->Count();
    if (index < 0 || index > count)
        return;
    // The mean of the neighbours in list order, sorted or not; wide enough that no sum overflows.
    std::int64_t time = 0;
    if (count == 0)
        time = 100;
    else if (index == count)
        time = std::int64_t{CueList->GetCue(count - 1).Time} + 100;
    else if (index == 0)
        time = CueList->GetCue(0).Time / 2;
    else
        time = (std::int64_t{CueList->GetCue(index).Time} + CueList->GetCue(index - 1).Time) / 2;
    time = std::min(time, MaxFileTime);
    if (time == 0)
        time = 1; // a new line is never an empty cue

    TV24Cue cue;
    cue.Time = static_cast<std::int32_t>(time);
    CueList->Insert(index, std::move(cue));
    Grid->SetRowCount(Grid->RowCount() + 1);
    RefreshGrid();
    SetModified(true);
}
