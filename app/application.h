#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>

class TDocumentPrompts;
class TMainForm;

// The application object: German texts in Qt's own dialogs, and the exception box.
//
// An exception that escapes an event handler is shown in one modal box (the program's title as caption,
// the message, an error icon and OK); the handler is abandoned and the program goes on with the next
// event.
class TApplication : public QApplication {
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The message as the box shows it: a "." is appended when the last character sorts above ".".
    [[nodiscard]] static QString ExceptionText(const QString& message);
    // Shows the exception box and returns when it has been closed: through the prompts in use (the main
    // window's while Run runs), else as a box of its own.
    static void ShowException(const QString& message);
    // The prompts that show the exception box; null for the box of its own.
    static void UsePrompts(TDocumentPrompts* prompts);
    // Inside a catch block: shows the exception being handled.
    static void ShowCaughtException();

    // Shows the main window, opens startFile in it (when one is given) once the loop runs, runs the
    // message loop until the window has closed, then runs its FormDestroy as an event handler runs (a
    // failed INI write shows the exception box). Answers the program's exit code.
    static int Run(TMainForm& MainForm, const QString& startFile = QString());

private:
    QTranslator m_qtTranslator;
    static TDocumentPrompts* s_prompts;
};
