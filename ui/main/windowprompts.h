#pragma once

#include "documentprompts.h"

class QFileDialog;
class QWidget;

// The prompts answered with the window's modal boxes and file dialogs: "Bestätigung" with "&Ja",
// "&Nein" and "Abbrechen" (Enter answers Ja, Escape and the close box Abbrechen), "Fehler" with "OK",
// the exception box captioned with the program's title, and the open and save dialogs as they were
// left last time.
class TWindowPrompts final : public TDocumentPrompts {
public:
    TWindowPrompts(QWidget* parent, QFileDialog* openDialog, QFileDialog* saveDialog);
    TAnswer Confirm(const QString& question) override;
    void ShowError(const QString& text) override;
    void ShowException(const QString& text) override;
    QString ChooseOpenFile() override;
    QString ChooseSaveFile() override;

private:
    QWidget* m_parent;
    QFileDialog* m_openDialog;
    QFileDialog* m_saveDialog;
};

// Hands every prompt to its target: the window's boxes, or whatever answers in their place (a test,
// a script). The commands hold the relay, so the target can change while they live.
class TPromptRelay final : public TDocumentPrompts {
public:
    explicit TPromptRelay(TDocumentPrompts& target)
        : m_default(target)
        , m_target(&target) {}
    // null goes back to the target the relay was made with.
    void SetTarget(TDocumentPrompts* target) { m_target = target != nullptr ? target : &m_default; }
    TAnswer Confirm(const QString& question) override { return m_target->Confirm(question); }
    void ShowError(const QString& text) override { m_target->ShowError(text); }
    void ShowException(const QString& text) override { m_target->ShowException(text); }
    QString ChooseOpenFile() override { return m_target->ChooseOpenFile(); }
    QString ChooseSaveFile() override { return m_target->ChooseSaveFile(); }

private:
    TDocumentPrompts& m_default;
    TDocumentPrompts* m_target;
};
