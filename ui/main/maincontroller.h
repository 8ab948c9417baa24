#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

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
class TPlaybackForm;
class TRecordForm;
class TTimingForm;

// The window's commands: every QAction with its shortcut and its place in the grid's context menu,
// the line, history and clipboard commands, the grid's cell editing, files dropped on the window and
// the command windows (timing check, playback, recording). Each command asks the document; the grid, the
// marks and the status bar follow the document's announcements, never the commands.
//
// The window composes: it makes the controller with its grid, attaches the document while one is
// open and forwards its handlers here.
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
    [[nodiscard]] TCueGrid& Grid() const { return m_grid; }
    [[nodiscard]] TCueTableModel* Model() const { return m_model; }
    [[nodiscard]] TCollisionMarks* Marks() const { return m_marks; }
    [[nodiscard]] TDocumentPrompts* Prompts() const { return m_prompts; }
    [[nodiscard]] QWidget& Window() const { return m_window; }

    // The commands. Shortcuts of the window-wide ones work wherever the focus is in the window;
    // Insert and Delete are the grid's own keys (KeyDown, also inside an open editor): their actions
    // show the key in the menu without taking it.
    QAction* UndoAction = nullptr;       // "Rückgängig" (Ctrl+Z)
    QAction* RedoAction = nullptr;       // "Wiederholen" (Ctrl+Y, Ctrl+Shift+Z)
    QAction* CutAction = nullptr;        // "Ausschneiden" (Ctrl+X)
    QAction* CopyAction = nullptr;       // "Kopieren" (Ctrl+C)
    QAction* PasteAction = nullptr;      // "Einfügen" (Ctrl+V)
    QAction* InsertLineAction = nullptr; // "Zeile einfügen" (Insert)
    QAction* DeleteLineAction = nullptr; // "Zeile löschen" (Delete)
    QAction* SortAction = nullptr;       // "Sortieren"
    QAction* TimingAction = nullptr;     // "Zeitprüfung" (F7)
    QAction* PlayAction = nullptr;       // "Abspielen" (F5)
    // The grid's context menu: history, clipboard, lines, sort, then the command windows and the
    // commands added after them.
    QMenu* GridMenu = nullptr;

    // A further command: window-wide with its keys, at the end of the grid's context menu (after a
    // separator when newGroup), enabled while a document is attached and enabledWhen (if given)
    // agrees. objectName names it for tests and for finding it.
    QAction* AddCommand(const QString& objectName, const QString& text, const QList<QKeySequence>& keys,
                        const std::function<void()>& run, bool newGroup = false,
                        std::function<bool()> enabledWhen = {});
    // The command of that object name, null when there is none.
    [[nodiscard]] QAction* Command(const QString& objectName) const;

    // Line commands on the grid's current line or range.
    void InsertLine();
    // Deletes the grid's range of lines (one step) when there is one, else the current line.
    void DeleteLines();
    void Sort();
    // A new cue before index (index == Count appends), timed between its neighbours.
    void InsertCue(int index);
    // Indexes outside the list do nothing.
    void DeleteCue(int index);
    // Ends an open cell edit (storing it), then undoes or redoes one step; a step that touched a line
    // makes it the current row and scrolls it into view.
    void Undo();
    void Redo();
    // Copies the lines as tab-separated text; Cut then deletes them (one step); Paste inserts the
    // clipboard's lines before the current line (one step) and makes them the range, anchored at the
    // first. Text that is not cue lines inserts nothing and shows the error box naming line and column.
    void Copy();
    void Cut();
    void Paste();
    // The lines the clipboard commands and Delete act on: the grid's range within the list, else the
    // current line; count 0 when there is none (the spare row).
    void SelectedLines(int& first, int& count) const;
    // The current line's list index; Count for the spare row, -1 before the first.
    [[nodiscard]] int CurrentLine() const;
    // Makes the line at list index the current row, scrolled into view, and gives the grid the focus.
    void GoToLine(int index);
    // Greys out the commands that cannot act.
    void UpdateActions();

    // The grid's keys and cell editing: the editor's mask, its starting text and the end of an edit,
    // which stores the text in the cue. Ending an edit in the spare row appends a cue first.
    void KeyDown(int& key, Qt::KeyboardModifiers modifiers);
    void EditMask(int col, int row, QString& mask) const;
    void EditText(int col, int row, QString& text) const;
    void SetEditText(int col, int row, const QString& text);
    void EndCellEdit();
    void AppendCue();
    // Removes the cue at index if it has time 0 and no data; throws TListIndexError past the list.
    void DropIfEmpty(int index);

    // The command windows, made on first use and closed with the window.
    void ShowTiming();
    void ShowPlayback();
    // "Aufnehmen" (F6): the recording window.
    void ShowRecord();
    // Ends a playback, if any: the port is closed when this returns.
    void EndPlayback();
    // Before the document is replaced or the window closes: ends a recording, if any, and asks what
    // becomes of its capture; false when the user keeps it (the caller stops).
    bool QueryEndRecording();
    void CloseWindows();
    // Frees the command windows; they read the document, so they go before it.
    void DeleteWindows();
    [[nodiscard]] TTimingForm* TimingForm() const { return m_timingForm; }
    [[nodiscard]] TPlaybackForm* PlaybackForm() const { return m_playbackForm; }
    [[nodiscard]] TRecordForm* RecordForm() const { return m_recordForm; }

    // Files dropped on the window: a .v24 file opens as Open does after its dialog, a .csv file
    // becomes a new, unsaved document as New would start it; others are not taken.
    [[nodiscard]] static bool IsDroppableFile(const QString& path);
    void OpenDroppedFile(const QString& path);
    void DragEnter(QDragEnterEvent* event) const;
    void DragMove(QDragMoveEvent* event) const;
    void Drop(QDropEvent* event);

Q_SIGNALS:
    // The playback window was made (once per document): for views that follow a playback.
    void PlaybackWindowMade(TPlaybackForm& window);

private:
    struct TAddedCommand {
        QAction* action;
        std::function<bool()> enabledWhen;
    };

    void CreateActions();
    QAction* MakeAction(const QString& objectName, const QString& text, const QList<QKeySequence>& keys,
                        bool windowWide);
    void TravelHistory(bool undo);
    [[nodiscard]] static QString DroppedFile(const QMimeData* mime);

    QWidget& m_window;
    TCueGrid& m_grid;
    TCueDocument* m_document = nullptr;
    TDocumentCommands* m_commands = nullptr;
    TDocumentPrompts* m_prompts = nullptr;
    TCollisionMarks* m_marks = nullptr;
    TCueTableModel* m_model = nullptr;
    QList<TAddedCommand> m_added;
    // Children of the window, made on first use.
    TTimingForm* m_timingForm = nullptr;
    TPlaybackForm* m_playbackForm = nullptr;
    TRecordForm* m_recordForm = nullptr;
};
