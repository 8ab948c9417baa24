#pragma once

#include "cuedocument.h"
#include "v24obj.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class QAction;
class QFileDialog;
class QMenu;
class TCollisionMarks;
class TPlaybackForm;
class TTimingForm;
class TDocumentCommands;
class TDocumentPrompts;
class TMainController;
class TTimelineHost;
class TPromptRelay;
class TCueGrid;
class TCueTableModel;
class TImageList;
class TStatusBar;
class TToolBar;
class TToolButton;
class TToolDivider;

// The editor's main window: tool bar, cue grid and status bar over one document (TCueDocument).
//
// The window composes: the commands live in its controller (TMainController), which asks the document;
// the window's handlers of the design's names forward there. The grid's model (TCueTableModel), the
// collision marks, the status bar and the caption follow the document's announcements. No cell text is
// kept anywhere but in the cues.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int StatusPanelCount = 6;

    explicit TMainForm(QWidget* parent = nullptr);
    // iniPath names the file of the window geometry in place of the one beside the executable.
    explicit TMainForm(const QString& iniPath, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The document: created in FormCreate, freed in FormDestroy, never replaced in between.
    [[nodiscard]] TCueDocument* Document() const { return m_document.get(); }
    // The document's cue list, read-only (every change goes through Document()); null when it has none.
    const TV24List* CueList = nullptr;

    // The pictures of the tool buttons.
    [[nodiscard]] const TImageList* Images() const { return ImageList.get(); }
    // The window's commands (actions, context menu, clipboard, drops, command windows).
    [[nodiscard]] TMainController* Controller() const { return m_controller; }
    // The questions and messages of the window's commands: its message boxes and file dialogs, or,
    // once set, the given prompts (null goes back to the boxes). The window does not own them.
    [[nodiscard]] TDocumentPrompts& Prompts() const;
    void SetPrompts(TDocumentPrompts* prompts);

    // The cues that cannot be sent as written; their time cells are marked in the grid with a tool tip.
    [[nodiscard]] TCollisionMarks* Marks() const { return m_marks.get(); }
    // The grid's model over the document; null once the document is gone.
    [[nodiscard]] TCueTableModel* Model() const { return m_model; }
    // The colour of a marked time cell.
    [[nodiscard]] static QColor CollisionColor();
    // The windows of the two commands; null until first opened.
    [[nodiscard]] TTimingForm* TimingForm() const;
    [[nodiscard]] TPlaybackForm* PlaybackForm() const;
    void TimingClick();
    void PlayClick();
    // Makes the line at list index the current row, scrolled into view, and gives the grid the focus.
    void GoToLine(int index);
    // Ends a playback, if any: the port is closed when this returns.
    void EndPlayback();

    // Unsaved changes exist. Changed only through SetModified.
    [[nodiscard]] bool Modified() const;
    // Full path of the document's file; empty while it has none. Changed only through SetFileName.
    [[nodiscard]] const QString& FileName() const;

    // Store the value and show it; a value equal to the one held changes nothing.
    void SetModified(bool Value);
    void SetFileName(const QString& Value);
    void UpdateStatusBar();
    void UpdateCaption();

    // The text of one status panel, 0 .. StatusPanelCount-1.
    [[nodiscard]] QString StatusText(int panel) const;

    // Cell texts, as the grid's model renders them. Grid row 0 is the header, row r >= 1 the cue r-1,
    // rows past the last cue are empty.
    [[nodiscard]] QString CellText(int col, int row) const;
    [[nodiscard]] static QString TimeText(std::int32_t time);
    [[nodiscard]] static QString AsciiText(const TV24Cue& cue);
    [[nodiscard]] static QString HexText(const TV24Cue& cue);

    // Cell editing: the grid editor's mask, starting text and the end of an edit, which stores the
    // handed-over text in the cue. Ending an edit in the spare row appends a cue first.
    void GridGetEditMask(int ACol, int ARow, QString& Value);
    void GridGetEditText(int ACol, int ARow, QString& Value);
    void GridSetEditText(int ACol, int ARow, const QString& Value);
    // Adds an empty cue at the end and a new spare row.
    void AppendCue();
    // Removes the cue at index if it has time 0 and no data; throws TListIndexError past the list.
    void DropIfEmpty(int index);

    // Line commands on the cue of the grid's current row. Indexes outside the list do nothing.
    void BtnInsClick();
    void BtnDelClick();
    void BtnSortClick();
    // Ends an open cell edit (storing it), then undoes or redoes one step; a step that touched a line
    // makes it the current row and scrolls it into view.
    void UndoClick();
    void RedoClick();
    void GridKeyDown(int& Key, Qt::KeyboardModifiers Shift);
    // The lines the clipboard commands and Delete act on: the grid's range of lines within the list,
    // else the current line; count 0 when there is none (the spare row).
    void SelectedLines(int& first, int& count) const;
    // Copies the lines as tab-separated text; Cut then deletes them (one step); Paste inserts the
    // clipboard's lines before the current line (one step) and makes them the range. Text that is not
    // cue lines inserts nothing and shows the error box naming the line and column.
    void CopyClick();
    void CutClick();
    void PasteClick();
    // Deletes the grid's range of lines (one step) when there is one, else the current line.
    void DeleteLines();
    // A new cue before index (index == Count appends), timed between its neighbours.
    void InsertCue(int index);
    void DeleteCue(int index);

    // Documents. LoadFromFile and SaveToFile answer false when the file cannot be read as a V24 file
    // or cannot be written (Reason then says why); a failed read leaves everything as it was. Saving
    // first ends an open cell edit, so that it is saved too.
    bool LoadFromFile(const QString& Name);
    bool SaveToFile(const QString& Name, QString* Reason = nullptr);
    // Asks about unsaved changes; false means the caller stops.
    bool QuerySave();
    // Opening and saving read and write on a worker thread; one that takes longer than this shows the
    // wait cursor and a progress window.
    int LongWorkDelayMs = 500;
    void BtnNewClick();
    void BtnOpenClick();
    void BtnSaveClick();
    void BtnSaveAsClick();
    // A file dropped on the window: a .v24 file is opened as Open does after its dialog, a .csv file
    // becomes a new, unsaved document as New would start it; others are not taken.
    [[nodiscard]] static bool IsDroppableFile(const QString& path);
    void OpenDroppedFile(const QString& path);

    void FormCreate();
    // Stores the window geometry, then frees the cue list; a failed write throws TIniWriteError. The
    // program runs it where the exception box can show that; the destructor runs it only when nothing
    // else has.
    void FormDestroy();
    void FormCloseQuery(bool& CanClose);
    void BtnExitClick();
    // The settings dialog on the document's settings byte (the modified flag stays); the Info dialog.
    void BtnOptionsClick();
    void BtnInfoClick();

    // The INI file of the window geometry, and where it lives for this executable and user.
    [[nodiscard]] const QString& IniPath() const { return m_iniPath; }
    [[nodiscard]] static QString DefaultIniPath();

    // The desktop session ending (log-off, shut-down), as the session manager offers it: asked as a
    // close is, when the session allows a question; a refusal cancels the end of the session.
    class TSessionEnd {
    public:
        virtual ~TSessionEnd() = default;
        virtual bool AllowsInteraction() = 0;
        virtual void Release() = 0;
        virtual void Cancel() = 0;
    };
    void SessionEndQuery(TSessionEnd& Session);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Components, in the order of the window's design; tests find them by these object names.
    TToolBar* ToolBar1 = nullptr;
    std::unique_ptr<TImageList> ImageList;
    QFileDialog* OpenDialog = nullptr;
    QFileDialog* SaveDialog = nullptr;
    TToolButton* BtnNew = nullptr;
    TToolButton* BtnOpen = nullptr;
    TToolButton* BtnSave = nullptr;
    TToolButton* BtnSaveAs = nullptr;
    TToolDivider* ToolButton5 = nullptr;
    TToolButton* BtnInfo = nullptr;
    TToolButton* BtnExit = nullptr;
    TCueGrid* Grid = nullptr;
    TStatusBar* StatusBar = nullptr;
    TToolDivider* ToolButton1 = nullptr;
    TToolButton* BtnSort = nullptr;
    TToolButton* BtnOptions = nullptr;
    TToolButton* BtnIns = nullptr;
    TToolButton* BtnDel = nullptr;
    TToolDivider* ToolButton4 = nullptr;

    void CreateComponents();
    void BindDialogCommands();
    // Geometry steps of FormCreate and FormDestroy.
    void RestoreGeometry();
    void StoreGeometry();
    void BindDocumentCommands();
    // The grid follows the document's announcements.
    void BindDocument();
    void EndCellEdit();

    std::unique_ptr<TCueDocument> m_document;
    std::unique_ptr<TDocumentPrompts> m_windowPrompts;
    std::unique_ptr<TPromptRelay> m_prompts;
    TMainController* m_controller = nullptr; // a child of this window
    std::unique_ptr<TDocumentCommands> m_commands;
    std::unique_ptr<TCollisionMarks> m_marks;
    TCueTableModel* m_model = nullptr; // a child of this window, deleted in FormDestroy
    // The timeline below the grid (F8); made in FormCreate, deleted in FormDestroy.
    TTimelineHost* m_timeline = nullptr;
    QString m_iniPath;
    bool m_formDestroyed = false;
};
