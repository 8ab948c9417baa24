// Line commands: insert, delete and sort whole cues.
#include "mainform.h"

#include "cuegrid.h"

#include <algorithm>

void TMainForm::BtnInsClick() {
    InsertCue(Grid->Row() - 1);
}

void TMainForm::BtnDelClick() {
    DeleteLines();
}

void TMainForm::BtnSortClick() {
    m_document->Sort();
}

void TMainForm::GridKeyDown(int& Key, Qt::KeyboardModifiers Shift) {
    // Any modifiers: the grid's own clipboard action on the cell text follows as well.
    if (!m_document)
        return;
    if (Key == Qt::Key_Delete) {
        DeleteLines();
    } else if (Key == Qt::Key_Insert) {
        InsertCue(Grid->Row() - 1);
    } else if (Grid->EditorMode() && (Shift & Qt::ControlModifier) && !(Shift & Qt::AltModifier)) {
        // The open editor takes these keys before the window's shortcuts would; here they end the
        // edit and act on the document, as the shortcuts do outside the editor.
        const bool shift = (Shift & Qt::ShiftModifier) != 0;
        if (Key == Qt::Key_Z && !shift) {
            Key = 0;
            UndoClick();
        } else if (Key == Qt::Key_Y || (Key == Qt::Key_Z && shift)) {
            Key = 0;
            RedoClick();
        }
    }
}

void TMainForm::DeleteCue(int index) {
    m_document->DeleteCues(index, 1); // outside the list (the spare row) nothing happens
}

void TMainForm::InsertCue(int index) {
    m_document->InsertCue(index);
}

void TMainForm::UndoClick() {
    TravelHistory(true);
}

void TMainForm::RedoClick() {
    TravelHistory(false);
}

void TMainForm::TravelHistory(bool undo) {
    if (!m_document)
        return;
    // An edit still open is stored first: it becomes the step that Undo takes back.
    EndCellEdit();
    const int line = undo ? m_document->Undo() : m_document->Redo();
    if (line < 0)
        return;
    Grid->SetRow(std::min(line + 1, Grid->RowCount() - 1));
    Grid->scrollTo(Grid->currentIndex());
}
