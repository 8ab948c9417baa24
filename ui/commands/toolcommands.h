#pragma once

#include "bytetools.h"
#include "checksumdialog.h"
#include "cueset.h"
#include "shiftdialog.h"
#include "stretchdialog.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

class QAction;
class QWidget;
class TCueDocument;
class TCueGrid;
class TFindForm;
class TMainController;

// The questions of the tools over many cues. The window answers them with its modal dialogs and
// message boxes; tests answer them at once. Each Ask starts from request (the defaults) and fills it
// with the answer; false means cancelled.
class TToolPrompts {
public:
    virtual ~TToolPrompts() = default;
    // hasSelected: there are selected lines (a range, or a current line); hasCurrent: the current
    // row is a line and not the spare row.
    virtual bool AskShift(TShiftRequest& request, bool hasSelected, bool hasCurrent) = 0;
    virtual bool AskStretch(TStretchRequest& request, const TStretchDialog::TSpanOf& spanOf) = 0;
    virtual bool AskGoToTime(std::int32_t& time) = 0;
    virtual bool AskChecksum(TChecksumRequest& request, const QString& linesText,
                             const TChecksumDialog::TPreview& preview) = 0;
    // The error box "Fehler" and a note, each with OK.
    virtual void ShowError(const QString& text) = 0;
    virtual void ShowInfo(const QString& text) = 0;
};

// The tools over many cues as commands of the window, added to its controller, so each is a QAction
// with its German text and key in the window's shortcuts and at the end of the grid's context menu:
// "Zeiten verschieben" (Ctrl+T), "Zeiten strecken" (Ctrl+Shift+T), "Gehe zu Zeit" (Ctrl+G),
// "Suchen" (Ctrl+F), "Ersetzen" (Ctrl+H), "Weitersuchen" (F3), "Rückwärts suchen" (Shift+F3) and
// "Prüfsumme anhängen". They ask the controller's document for every change, each one step; an
// open cell edit is ended first. The selected lines are the grid's range of lines, or the current
// line. Without a document they do nothing and are greyed out.
class TToolCommands : public QObject {
    Q_OBJECT

public:
    // A child of controller, found by the object name "ToolCommands".
    explicit TToolCommands(TMainController& controller);
    ~TToolCommands() override;

    // The questions go to prompts in place of the dialogs (null: the dialogs again). Not owned.
    void SetPrompts(TToolPrompts* prompts);

    QAction* ShiftAction = nullptr;
    QAction* StretchAction = nullptr;
    QAction* GoToTimeAction = nullptr;
    QAction* FindAction = nullptr;
    QAction* ReplaceAction = nullptr;
    QAction* FindNextAction = nullptr;
    QAction* FindPreviousAction = nullptr;
    QAction* ChecksumAction = nullptr;
    // In the order of a menu.
    [[nodiscard]] QList<QAction*> Actions() const;

    void ShiftTimes();
    void StretchTimes();
    void GoToTime();
    void Find();
    void Replace();
    void FindAgain(cuetools::Direction direction);
    void AppendChecksum();

    // The search and replace window; null until first opened.
    [[nodiscard]] TFindForm* FindForm() const;

private:
    // The selected lines: first and count, count 0 when there are none.
    [[nodiscard]] std::pair<int, int> SelectedLines() const;
    // The list index of the current line, -1 on the spare row.
    [[nodiscard]] int CurrentLine() const;
    [[nodiscard]] cuetools::CueSet SetOf(TToolScope scope) const;
    void GoToLine(int index, bool focusGrid);
    TFindForm* OpenFindForm();
    void ReplaceInLines();
    // Shows a refusal of the document: its reason and that nothing changed.
    void ShowRefusal(const cuetools::Status& status);

    // The document attached to the controller; null while there is none.
    [[nodiscard]] TCueDocument* Document() const;
    [[nodiscard]] bool HasCues() const;

    TMainController& m_controller;
    TCueGrid& m_grid;
    std::unique_ptr<TToolPrompts> m_dialogs;
    TToolPrompts* m_prompts;
    QPointer<TFindForm> m_findForm;
    // What was asked last time, the defaults of the next time.
    TShiftRequest m_shift;
    TStretchRequest m_stretch;
    TChecksumRequest m_checksum;
};
