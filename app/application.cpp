/*
 * Sets up the Qt application with a German default locale and Qt's German translations, and turns
 * exceptions that escape event handlers into one modal error box. notify wraps each event
 * delivery; ShowCaughtException rethrows the active exception to pick its text; ShowException
 * routes it through the prompts Run registered, else builds its own box. Run clears the prompts
 * only after FormDestroy, so its failures still reach the form's box.
 */
#include "application.h"

#include "applicationtitle.h"
#include "documentprompts.h"
#include "mainform.h"
#include "startup.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <exception>

// Null means ShowException builds a plain QMessageBox itself.
TDocumentPrompts* TApplication::s_prompts = nullptr;

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Qt's own dialogs (file dialogs, overwrite question) speak German too.
    if (m_qtTranslator.load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslator);
}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCaughtException();
    }
    // Reached only after the exception was shown: the event counts as not handled and the loop
    // goes on.
    return false;
}

void TApplication::ShowCaughtException() {
    try {
        // Rethrows the exception being handled so its type can be matched; with no active
        // exception this would call std::terminate.
        throw;
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unbekannter Fehler"));
    }
}

int TApplication::Run(TMainForm& MainForm, const QString& startFile) {
    UsePrompts(&MainForm.Prompts());
    MainForm.show();
    if (!startFile.isEmpty())
        QTimer::singleShot(0, &MainForm, [&MainForm, startFile] { OpenAtStart(MainForm, startFile); });
    QTimer::singleShot(0, &MainForm, [&MainForm] { OfferRecovery(MainForm); });
    const int code = exec();
    // After the loop, as the window is destroyed; the exception box still has a loop of its own.
    try {
        MainForm.FormDestroy();
    } catch (...) {
        ShowCaughtException();
    }
    UsePrompts(nullptr);
    return code;
}

QString TApplication::ExceptionText(const QString& message) {
    // Example: "Datei fehlt" ends in 't', above '.', and becomes "Datei fehlt."; "Fehler!" ends in
    // '!', below '.', and stays; an empty message stays empty.
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void TApplication::UsePrompts(TDocumentPrompts* prompts) {
    s_prompts = prompts;
}

void TApplication::ShowException(const QString& message) {
    if (s_prompts != nullptr) {
        s_prompts->ShowException(ExceptionText(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ExceptionText(message), QMessageBox::NoButton,
                    activeWindow());
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}
