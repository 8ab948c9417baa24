#pragma once

#include "command.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMimeData;
class QWidget;
class TCollisionMarks;
class TCueDocument;
class TCueGrid;
class TCueTableModel;
class TDocumentCommands;
class TDocumentPrompts;

// The window's commands. As a registry it makes every declared command's action (TCommand), the
// grid's context menu and the window-wide shortcuts from the declarations, and greys out what cannot
// act. The features declare their commands themselves: the line, history and clipboard commands and
// the grid's cell editing here, the tool windows, the time and byte tools, the timeline and the file
// commands in their own rooms. Each command asks the document; the grid, the marks and the status bar
// follow the document's announcements, never the commands.
//
// The window composes: it makes the controller with its grid and attaches the document while one is
// open.
class TMainController : public QObject {
    Q_OBJECT

public:
    // window takes the commands' shortcuts and parents their windows; grid shows the document.
    TMainController(QWidget& window, TCueGrid& grid);
    ~TMainController() override;

    // The document the commands act on, with the parts that follow it; the prompts answer the
    // commands' questions. Detach leaves the commands without a document: they do nothing and are
    // greyed out.
    void Attach(TCueDocument& document, TDocumentCommands& commands, TDocumentPrompts& prompts,
                TCollisionMarks& marks, TCueTableModel& model);
    void Detach();
    [[nodiscard]] TCueDocument* Document() const { return m_document; }
    [[nodiscard]] TDocumentCommands* DocumentCommands() const { return m_commands; }
    [[nodiscard]] TCueGrid& Grid() const { return m_grid; }
    [[nodiscard]] TCueTableModel* Model() const { return m_model; }
    [[nodiscard]] TCollisionMarks* Marks() const { return m_marks; }
    [[nodiscard]] TDocumentPrompts* Prompts() const { return m_prompts; }
    [[nodiscard]] QWidget& Window() const { return m_window; }

    // Makes the command's action: window-wide shortcuts (unless the keys are the grid's own), a place
    // in the grid's context menu by group and order, enabled while a document is attached and the
    // command's condition agrees. owner runs it: once owner is gone the command does nothing and is
    // greyed out.
    QAction* Declare(const TCommand& command, QObject& owner);
    // The command of that object name, null when there is none.
    [[nodiscard]] QAction* Command(const QString& name) const;
    // The declared commands' names in the order of the grid's context menu, an empty name where a
    // separator parts two groups.
    [[nodiscard]] QStringList MenuLayout() const;
    // Greys out the commands that cannot act.
    void UpdateActions();

    // Line commands on the grid's current line or range (the tool bar's buttons and the menu).
    void BtnInsClick();
    // Deletes the grid's range of lines (one step) when there is one, else the current line.
    void BtnDelClick();
    void BtnSortClick();
    // A new cue before index (index == Count appends), timed between its neighbours.
    void InsertCue(int index);
    // Indexes outside the list do nothing.
    void DeleteCue(int index);
    // Ends an open cell edit (storing it), then undoes or redoes one step; a step that touched a line
    // makes it the current row and scrolls it into view.
    void UndoClick();
    void RedoClick();
    // Copies the lines as tab-separated text; Cut then deletes them (one step); Paste inserts the
    // clipboard's lines before the current line (one step) and makes them the range, anchored at the
    // first. Text that is not cue lines inserts nothing and shows the error box naming line and column.
    void CopyClick();
    void CutClick();
    void PasteClick();
    // The lines the clipboard commands and Delete act on: the grid's range within the list, else the
    // current line; count 0 when there is none (the spare row).
    void SelectedLines(int& first, int& count) const;
    // The current line's list index; Count for the spare row, -1 before the first.
    [[nodiscard]] int CurrentLine() const;
    // Makes the line at list index the current row, scrolled into view, and gives the grid the focus.
    void GoToLine(int index);

    // The grid's keys and cell editing: the editor's mask, its starting text and the end of an edit,
    // which stores the text in the cue. Ending an edit in the spare row appends a cue first.
    void GridKeyDown(int& Key, Qt::KeyboardModifiers Shift);
    void GridGetEditMask(int ACol, int ARow, QString& Value) const;
    void GridGetEditText(int ACol, int ARow, QString& Value) const;
    void GridSetEditText(int ACol, int ARow, const QString& Value);
    void EndCellEdit();
    void AppendCue();
    // Removes the cue at index if it has time 0 and no data; throws TListIndexError past the list.
    void DropIfEmpty(int index);

    // Files dropped on the window: a .v24 file opens as Open does after its dialog, a .csv file
    // becomes a new, unsaved document as New would start it; others are not taken.
    [[nodiscard]] static bool IsDroppableFile(const QString& path);
    void OpenDroppedFile(const QString& path);
    void DragEnter(QDragEnterEvent* event) const;
    void DragMove(QDragMoveEvent* event) const;
    void Drop(QDropEvent* event);

Q_SIGNALS:
    // A document was attached; the commands' parts are there to connect to.
    void Attached();
    // The document is about to go: what reads it goes first.
    void Detaching();
    // The grid's context menu is about to open.
    void MenuAboutToShow();

private:
    struct TDeclared {
        TCommand command;
        QAction* action;
        QPointer<QObject> owner;
    };

    void DeclareLineCommands();
    void DeclareClipboardCommands();
    void MakeGridMenu();
    void FillGridMenu();
    void TravelHistory(bool undo);
    [[nodiscard]] static QString DroppedFile(const QMimeData* mime);

    QWidget& m_window;
    TCueGrid& m_grid;
    TCueDocument* m_document = nullptr;
    TDocumentCommands* m_commands = nullptr;
    TDocumentPrompts* m_prompts = nullptr;
    TCollisionMarks* m_marks = nullptr;
    TCueTableModel* m_model = nullptr;
    QList<TDeclared> m_declared;
    // A child of the grid, refilled whenever a command is declared.
    QMenu* m_gridMenu = nullptr;
};
