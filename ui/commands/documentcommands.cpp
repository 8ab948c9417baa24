// Whole documents: New, Open, Save, Save as and the question about unsaved changes, run by the
// document commands; here they get the window's message boxes and file dialogs, and the grid's open
// edit is ended before anything is written or replaced.
#include "mainform.h"

#include "cuegrid.h"
#include "documentcommands.h"
#include "maincontroller.h"
#include "toolbar.h"
#include "windowprompts.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace {

#ifndef QT_NO_SESSIONMANAGER
class TQtSessionEnd final : public TMainForm::TSessionEnd {
public:
    explicit TQtSessionEnd(QSessionManager& manager)
        : m_manager(manager) {}
    bool AllowsInteraction() override { return m_manager.allowsInteraction(); }
    void Release() override { m_manager.release(); }
    void Cancel() override { m_manager.cancel(); }

private:
    QSessionManager& m_manager;
};
#endif

} // namespace

void TMainForm::BindDocumentCommands() {
    m_windowPrompts = std::make_unique<TWindowPrompts>(this, OpenDialog, SaveDialog);
    m_prompts = std::make_unique<TPromptRelay>(*m_windowPrompts);
    connect(BtnNew, &QToolButton::clicked, this, &TMainForm::BtnNewClick);
    connect(BtnOpen, &QToolButton::clicked, this, &TMainForm::BtnOpenClick);
    connect(BtnSave, &QToolButton::clicked, this, &TMainForm::BtnSaveClick);
    connect(BtnSaveAs, &QToolButton::clicked, this, &TMainForm::BtnSaveAsClick);
#ifndef QT_NO_SESSIONMANAGER
    // Qt sends no close event when the desktop session ends; the session manager asks here instead.
    if (qGuiApp != nullptr)
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            TQtSessionEnd session(manager);
            SessionEndQuery(session);
        });
#endif
}

void TMainForm::EndCellEdit() {
    m_controller->EndCellEdit();
}

bool TMainForm::LoadFromFile(const QString& Name) {
    // The document replaces its list only when the file is a V24 file; the grid is reset on its
    // announcement.
    return m_commands->LoadFromFile(Name);
}

bool TMainForm::SaveToFile(const QString& Name, QString* Reason) {
    // Ends an open cell edit first (BeforeWrite), so that it is saved too.
    return m_commands->SaveToFile(Name, Reason);
}

bool TMainForm::QuerySave() {
    return m_commands->QuerySave();
}

void TMainForm::BtnNewClick() {
    // A tool button does not end an open edit; ending it here makes it a change of this document,
    // asked about below, rather than text typed into the next one.
    EndCellEdit();
    m_commands->New();
}

void TMainForm::BtnOpenClick() {
    EndCellEdit();
    m_commands->Open();
}

void TMainForm::BtnSaveClick() {
    m_commands->Save();
}

void TMainForm::BtnSaveAsClick() {
    m_commands->SaveAs();
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    EndCellEdit();
    // A recording ends first and its capture is asked about: it may become a change to be saved.
    CanClose = (m_controller == nullptr || m_controller->QueryEndRecording()) && QuerySave();
}

void TMainForm::SessionEndQuery(TSessionEnd& Session) {
    // Without leave to show a question nothing can be asked; the session goes on as it decides.
    if (!Session.AllowsInteraction())
        return;
    bool canClose = true;
    FormCloseQuery(canClose);
    Session.Release();
    if (!canClose)
        Session.Cancel();
}
