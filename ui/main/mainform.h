#pragma once

#include "cuedocument.h"
#include "v24obj.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>

class QFileDialog;
class TCollisionMarks;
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
class TShowCommands;
class TWindowCommands;
namespace recovery {
class TDocumentAutosave;
}

// The editor's main window: tool bar, cue grid and status bar over one document (TCueDocument).
//
// The window composes: the commands live in the features that declare them to its controller
// (TMainController), which makes their actions, the grid's menu and the shortcuts; each asks the
// document. The grid's model (TCueTableModel), the collision marks, the status bar and the caption
// follow the document's announcements. No cell text is kept anywhere but in the cues.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int StatusPanelCount = 6;

    explicit TMainForm(QWidget* parent = nullptr);
    // iniPath names the file of the window geometry in place of the one beside the executable.
    explicit TMainForm(const QString& iniPath, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The document: created in FormCreate, freed in FormDestroy, never replaced in between.
    [[nodiscard]] TCueDocument* Document() const;

    // The pictures of the tool buttons.
    [[nodiscard]] const TImageList* Images() const { return ImageList.get(); }
    // The window's commands: their actions by name, the grid's menu, the shortcuts.
    [[nodiscard]] TMainController* Controller() const { return m_controller.get(); }
    // The questions and messages of the window's commands: its message boxes and file dialogs, or,
    // once set, the given prompts (null goes back to the boxes). The window does not own them.
    [[nodiscard]] TDocumentPrompts& Prompts() const;
    void SetPrompts(TDocumentPrompts* prompts);

    // The cues that cannot be sent as written; their time cells are marked in the grid with a tool tip.
    [[nodiscard]] TCollisionMarks* Marks() const;
    // The grid's model over the document; null once the document is gone.
    [[nodiscard]] TCueTableModel* Model() const;
    // The recovery copy of the document's unsaved changes; null once the document is gone.
    [[nodiscard]] recovery::TDocumentAutosave* Autosave() const;

    // Unsaved changes exist. Changed only through SetModified.
    [[nodiscard]] bool Modified() const;
    // Full path of the document's file; empty while it has none. Changed only through SetFileName.
    [[nodiscard]] const QString& FileName() const;

    // Store the value and show it; a value equal to the one held changes nothing.
    void SetModified(bool Value);
    void SetFileName(const QString& Value);
    void UpdateStatusBar();
    void UpdateCaption();

    // Documents. LoadFromFile and SaveToFile answer false when the file cannot be read as a V24 file
    // or cannot be written (Reason then says why); a failed read leaves everything as it was. Saving
    // first ends an open cell edit, so that it is saved too.
    bool LoadFromFile(const QString& Name);
    bool SaveToFile(const QString& Name, QString* Reason = nullptr);
    // Opening and saving read and write on a worker thread; one that takes longer than this (500 ms
    // unless set) shows the wait cursor and a progress window.
    void SetLongWorkDelay(int ms);
    // The file commands, also the tool bar's first four buttons ("NewAction", "OpenAction",
    // "SaveAction", "SaveAsAction"). New and Open end an open cell edit first.
    void BtnNewClick();
    void BtnOpenClick();
    void BtnSaveClick();
    void BtnSaveAsClick();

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

    // The parts that live with the document, made in FormCreate. Freeing them frees the cue list;
    // the grid and the commands let go of the document first.
    struct TDocumentParts {
        explicit TDocumentParts(TMainForm& form);
        ~TDocumentParts();
        TDocumentParts(const TDocumentParts&) = delete;
        TDocumentParts& operator=(const TDocumentParts&) = delete;

        TMainForm& form;
        std::unique_ptr<TCueDocument> document;
        std::unique_ptr<TDocumentCommands> commands;
        std::unique_ptr<TCollisionMarks> marks;
        std::unique_ptr<TCueTableModel> model;
        // The timeline below the grid (F8).
        std::unique_ptr<TTimelineHost> timeline;
        // The recovery copy while there are unsaved changes; removed as the parts go (a normal end).
        std::unique_ptr<recovery::TDocumentAutosave> autosave;
    };

    void CreateComponents();
    void BindDialogCommands();
    // Geometry steps of FormCreate and FormDestroy.
    void RestoreGeometry();
    void StoreGeometry();
    void BindDocumentCommands();
    // The grid follows the document's announcements.
    void BindDocument();
    void EndCellEdit();

    std::unique_ptr<TDocumentPrompts> m_windowPrompts;
    std::unique_ptr<TPromptRelay> m_prompts;
    std::unique_ptr<TMainController> m_controller;
    // The tool windows' commands and the windows.
    std::unique_ptr<TWindowCommands> m_windows;
    // The show window (F9); a child of the controller.
    TShowCommands* m_show = nullptr;
    std::unique_ptr<TDocumentParts> m_parts;
    int m_longWorkDelayMs = 500;
    QString m_iniPath;
    bool m_formDestroyed = false;
};
