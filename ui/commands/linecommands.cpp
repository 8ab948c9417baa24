// Line commands: insert, delete and sort whole cues, and the history.
#include "maincontroller.h"

#include "cuedocument.h"
#include "cuegrid.h"

#include <QAction>

#include <algorithm>

void TMainController::DeclareLineCommands() {
    const auto line = [this] { return CurrentLine() >= 0 && CurrentLine() <= m_document->Count(); };
    // An open edit counts: ending it makes a step to undo.
    Declare({.name = QStringLiteral("UndoAction"),
             .text = QStringLiteral("Rückgängig"),
             .keys = {QKeySequence(Qt::CTRL | Qt::Key_Z)},
             .group = TMenuGroup::History,
             .order = 1,
             .run = [this] { UndoClick(); },
             .enabledWhen = [this] { return m_document->CanUndo() || m_grid.EditorMode(); }},
            *this);
    Declare({.name = QStringLiteral("RedoAction"),
             .text = QStringLiteral("Wiederholen"),
             .keys = {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
             .group = TMenuGroup::History,
             .order = 2,
             .run = [this] { RedoClick(); },
             .enabledWhen = [this] { return m_document->CanRedo(); }},
            *this);
    Declare({.name = QStringLiteral("InsertLineAction"),
             .text = QStringLiteral("Zeile einfügen"),
             .keys = {QKeySequence(Qt::Key_Insert)},
             .group = TMenuGroup::Lines,
             .order = 1,
             .run = [this] { BtnInsClick(); },
             .enabledWhen = line,
             .gridKeys = true},
            *this);
    Declare({.name = QStringLiteral("DeleteLineAction"),
             .text = QStringLiteral("Zeile löschen"),
             .keys = {QKeySequence(Qt::Key_Delete)},
             .group = TMenuGroup::Lines,
             .order = 2,
             .run = [this] { BtnDelClick(); },
             .enabledWhen =
                 [this] {
                     int first = 0;
                     int count = 0;
                     SelectedLines(first, count);
                     return count > 0;
                 },
             .gridKeys = true},
            *this);
    Declare({.name = QStringLiteral("SortAction"),
             .text = QStringLiteral("Sortieren"),
             .group = TMenuGroup::Sort,
             .run = [this] { BtnSortClick(); }},
            *this);
}

void TMainController::BtnInsClick() {
    InsertCue(CurrentLine());
}

void TMainController::BtnSortClick() {
    if (m_document != nullptr)
        m_document->Sort();
}

void TMainController::GridKeyDown(int& Key, Qt::KeyboardModifiers Shift) {
    // Any modifiers: the grid's own clipboard action on the cell text follows as well.
    if (m_document == nullptr)
        return;
    if (Key == Qt::Key_Delete) {
        BtnDelClick();
    } else if (Key == Qt::Key_Insert) {
        InsertCue(CurrentLine());
    } else if (m_grid.EditorMode() && (Shift & Qt::ControlModifier) && !(Shift & Qt::AltModifier)) {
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

void TMainController::DeleteCue(int index) {
    if (m_document != nullptr)
        m_document->DeleteCues(index, 1); // outside the list (the spare row) nothing happens
}

void TMainController::InsertCue(int index) {
    if (m_document != nullptr)
        m_document->InsertCue(index);
}

void TMainController::UndoClick() {
    TravelHistory(true);
}

void TMainController::RedoClick() {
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
