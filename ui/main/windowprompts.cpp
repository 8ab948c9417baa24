/*
 * Answers the document prompts with modal message boxes and the two file dialogs handed in at
 * construction. Confirm maps the clicked button back to Yes, No or Cancel. Errors and exceptions
 * share one critical box with a single OK button, placed over the active window of the program
 * when there is one. File choices run the stored dialog and return its first selected file with
 * the platform's separators.
 */
#include "windowprompts.h"

#include "applicationtitle.h"
#include "filedialogrun.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

// Only OK is offered, and it is both the default and the escape button, so Enter, Escape and the
// close box all just dismiss the box.
void ShowBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

// Runs a file dialog as it was left last time; the chosen path, or an empty text when cancelled.
QString ChooseFile(QFileDialog* dialog) {
    if (dialog == nullptr || RunFileDialog(dialog) != QDialog::Accepted)
        return {};
    // value(0) gives an empty text when the dialog was accepted with nothing selected, so the
    // caller sees that the same way as a cancel.
    return QDir::toNativeSeparators(dialog->selectedFiles().value(0));
}

} // namespace

TWindowPrompts::TWindowPrompts(QWidget* parent, QFileDialog* openDialog, QFileDialog* saveDialog)
    : m_parent(parent)
    , m_openDialog(openDialog)
    , m_saveDialog(saveDialog) {}

TDocumentPrompts::TAnswer TWindowPrompts::Confirm(const QString& question) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Bestätigung"), question, QMessageBox::NoButton,
                    m_parent);
    QPushButton* yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    // clickedButton is compared by pointer against the buttons added above; Escape and the close
    // box end on the escape button, so they come out as Cancel.
    if (box.clickedButton() == yes)
        return TAnswer::Yes;
    if (box.clickedButton() == no)
        return TAnswer::No;
    return TAnswer::Cancel;
}

// Errors show over whichever window of the program is active (a command window, say), so they are
// seen where they happened.
void TWindowPrompts::ShowError(const QString& text) {
    QWidget* active = QApplication::activeWindow();
    ShowBox(active != nullptr ? active : m_parent, QStringLiteral("Fehler"), text);
}

void TWindowPrompts::ShowException(const QString& text) {
    // With no active window of the program, the box falls back to the parent given at
    // construction.
    QWidget* active = QApplication::activeWindow();
    ShowBox(active != nullptr ? active : m_parent, ApplicationTitle(), text);
}

QString TWindowPrompts::ChooseOpenFile() {
    return ChooseFile(m_openDialog);
}

QString TWindowPrompts::ChooseSaveFile() {
    return ChooseFile(m_saveDialog);
}
