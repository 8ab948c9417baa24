// Whole documents: reading and writing V24 files, New, Open, Save, Save as, and the question about
// unsaved changes before anything replaces or drops them.
#include "mainform.h"

#include "cuegrid.h"
#include "filedialogrun.h"
#include "toolbar.h"
#include "v24file.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSessionManager>

namespace {

enum class TAnswer { Yes, No, Cancel };

// The confirmation box: Ja, Nein, Abbrechen; Enter answers Ja, Escape and the close box Abbrechen.
TAnswer Confirm(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), question, QMessageBox::NoButton,
                    parent);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == yes)
        return TAnswer::Yes;
    if (box.clickedButton() == no)
        return TAnswer::No;
    return TAnswer::Cancel;
}

void ShowError(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Fehler"), text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

// Runs a file dialog as it was left last time; the chosen path, or an empty text when cancelled.
QString ChooseFile(QFileDialog* dialog) {
    if (RunFileDialog(dialog) != QDialog::Accepted)
        return {};
    return QDir::toNativeSeparators(dialog->selectedFiles().value(0));
}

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
    // Moving the current cell is what makes the grid hand a pending edit over.
    const int col = Grid->Col();
    Grid->SetCol((col + 1) % Grid->ColCount());
    Grid->SetCol(col);
}

void TMainForm::ResetGrid() {
    Grid->SetRowCount(CueList->Count() + 2);
    Grid->SetCol(1);
    Grid->SetRow(1);
    Grid->SetCol(0);
    RefreshGrid();
}

bool TMainForm::LoadFromFile(const QString& Name) {
    // The reader replaces the list only when the file is a V24 file.
    if (!v24::ReadFile(Name, *CueList))
        return false;
    ResetGrid();
    SetModified(false);
    return true;
}

bool TMainForm::SaveToFile(const QString& Name, QString* Reason) {
    EndCellEdit();
    const v24::FileResult written = v24::WriteFile(Name, *CueList);
    if (!written) {
        if (Reason != nullptr)
            *Reason = written.reason;
        return false;
    }
    SetModified(false);
    return true;
}

bool TMainForm::SaveDocument(const QString& Name) {
    QString reason;
    if (SaveToFile(Name, &reason))
        return true;
    ShowError(this, QStringLiteral("Die Datei %1 wurde nicht gespeichert.\n\n%2")
                        .arg(QDir::toNativeSeparators(Name), reason));
    return false;
}

bool TMainForm::QuerySave() {
    if (!Modified())
        return true;
    const QString question =
        FileName().isEmpty() ? QStringLiteral("Änderungen speichern ?")
                             : QStringLiteral("Änderungen in ") + FileName() + QStringLiteral(" speichern ?");
    switch (Confirm(this, question)) {
    case TAnswer::No:
        return true;
    case TAnswer::Cancel:
        return false;
    case TAnswer::Yes:
        break;
    }
    if (FileName().isEmpty()) {
        const QString name = ChooseFile(SaveDialog);
        if (name.isEmpty())
            return false;
        SetFileName(name);
    }
    return SaveDocument(FileName());
}

void TMainForm::BtnNewClick() {
    // A tool button does not end an open edit; ending it here makes it a change of this document,
    // asked about below, rather than text typed into the next one.
    EndCellEdit();
    if (!QuerySave())
        return;
    SetFileName(QString());
    CueList->Clear();
    ResetGrid();
    SetModified(false);
}

void TMainForm::BtnOpenClick() {
    EndCellEdit();
    if (!QuerySave())
        return;
    const QString name = ChooseFile(OpenDialog);
    if (name.isEmpty())
        return;
    if (LoadFromFile(name))
        SetFileName(name);
    else
        ShowError(this, QStringLiteral("Keine gültige Datei"));
}

void TMainForm::BtnSaveClick() {
    if (FileName().isEmpty()) {
        BtnSaveAsClick();
        return;
    }
    SaveDocument(FileName());
}

void TMainForm::BtnSaveAsClick() {
    const QString name = ChooseFile(SaveDialog);
    if (name.isEmpty())
        return;
    // The name is taken before the write, so it stays even when the write fails.
    SetFileName(name);
    SaveDocument(FileName());
}

void TMainForm::FormCloseQuery(bool& CanClose) {
    EndCellEdit();
    CanClose = QuerySave();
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
