// Line commands: insert, delete and sort whole cues, and the history.
#include "maincontroller.h"

#include "cuedocument.h"
#include "cuegrid.h"

#include <algorithm>

void TMainController::InsertLine() {
    InsertCue(CurrentLine());
}

void TMainController::Sort() {
    if (m_document != nullptr)
        m_document->Sort();
}

void TMainController::KeyDown(int& key, Qt::KeyboardModifiers modifiers) {
    // Any modifiers: the grid's own clipboard action on the cell text follows as well.
    if (m_document == nullptr)
        return;
    if (key == Qt::Key_Delete) {
        DeleteLines();
    } else if (key == Qt::Key_Insert) {
        InsertCue(CurrentLine());
    } else if (m_grid.EditorMode() && (modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) {
        // The open editor takes these keys before the window's shortcuts would; here they end the
        // edit and act on the document, as the shortcuts do outside the editor.
        const bool shift = (modifiers & Qt::ShiftModifier) != 0;
        if (key == Qt::Key_Z && !shift) {
            key = 0;
            Undo();
        } else if (key == Qt::Key_Y || (key == Qt::Key_Z && shift)) {
            key = 0;
            Redo();
        }
    }
}

void TMainController::DeleteCue(int index) {
    if (m_document != nullptr)
        m_document->DeleteCues(index, 1); // outside the list (the spare row) nothing happens
}

void TMainController::InsertCue(int index) {
    if (m_document != nullptr)
        m_document->InsertCue(index);
}

void TMainController::Undo() {
    TravelHistory(true);
}

void TMainController::Redo() {
    TravelHistory(false);
}

void TMainController::TravelHistory(bool undo) {
    if (m_document == nullptr)
        return;
    // An edit still open is stored first: it becomes the step that Undo takes back.
    EndCellEdit();
    const int line = undo ? m_document->Undo() : m_document->Redo();
    if (line < 0)
        return;
    m_grid.SetRow(std::min(line + 1, m_grid.RowCount() - 1));
    m_grid.scrollTo(m_grid.currentIndex());
}

void TMainController::EndCellEdit() {
    m_grid.EndEdit();
}
