#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

// Answers the modal dialogs and message boxes a command shows, one step each, in the order they
// come up, and records what each of them showed.
//
// Steps are short codes:
//   "Ja", "&Nein", "OK", …   click the message box button with this text (the '&' may be left out)
//   "Esc", "Enter"          press the key in the message box
//   "Closebox"              close the box as its title bar's close button does
//   "Overwrite"             answer Qt's own overwrite question with Yes
//   "Keep"                  answer it with No
//   "file:<path>"           choose this path in a file dialog
//   "Cancel"                cancel a file dialog
//
// A modal widget that comes up when no step is left is recorded with the prefix "unexpected " and
// rejected, and one still open five seconds after its step is ended, so a broken command cannot hang
// the test.
class TModalScript {
public:
    explicit TModalScript(QStringList steps)
        : m_state(std::make_shared<State>()) {
        m_state->steps.assign(steps.begin(), steps.end());
        Tick(m_state);
    }
    ~TModalScript() { m_state->alive = false; }
    TModalScript(const TModalScript&) = delete;
    TModalScript& operator=(const TModalScript&) = delete;

    // One line per modal widget, in order: "Title|Text" for a message box, the object name for a
    // file dialog.
    [[nodiscard]] QStringList Shown() const { return m_state->shown; }
    // Per message box: its buttons left to right, then "default=<text>" and "escape=<text>".
    [[nodiscard]] QList<QStringList> Buttons() const { return m_state->buttons; }
    [[nodiscard]] QList<QMessageBox::Icon> Icons() const { return m_state->icons; }
    [[nodiscard]] QStringList StepsLeft() const { return {m_state->steps.begin(), m_state->steps.end()}; }

private:
    struct State {
        bool alive = true;
        std::deque<QString> steps;
        QStringList shown;
        QList<QStringList> buttons;
        QList<QMessageBox::Icon> icons;
        QPointer<QWidget> current; // answered, and its run has not finished yet
    };

    static void Tick(const std::shared_ptr<State>& state) {
        // A fresh single-shot timer each time: a step may block in a nested modal loop (an overwrite
        // question inside a file dialog's accept) and the next widget must still be answered.
        QTimer::singleShot(10, [state] {
            if (!state->alive)
                return;
            Tick(state);
            QWidget* widget = QApplication::activeModalWidget();
            if (widget == nullptr || widget == state->current || !widget->isVisible())
                return;
            state->current = widget;
            auto* dialog = qobject_cast<QDialog*>(widget);
            if (dialog != nullptr) {
                QObject::connect(dialog, &QDialog::finished, dialog, [state, dialog] {
                    if (state->current == dialog)
                        state->current = nullptr;
                });
                // Only this run: a file dialog is shown again by the next command.
                const int run = dialog->property("scriptRun").toInt() + 1;
                dialog->setProperty("scriptRun", run);
                QTimer::singleShot(5000, dialog, [dialog, run] {
                    if (dialog->isVisible() && dialog->property("scriptRun").toInt() == run)
                        dialog->done(-1);
                });
            }
            Record(*state, widget);
            if (state->steps.empty()) {
                state->shown.last().prepend(QStringLiteral("unexpected "));
                if (dialog != nullptr)
                    dialog->done(-1);
                return;
            }
            const QString step = state->steps.front();
            state->steps.pop_front();
            Run(step, widget);
        });
    }

    static void Record(State& state, QWidget* widget) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            state.shown += box->windowTitle() + u'|' + box->text();
            QList<QAbstractButton*> buttons = box->buttons();
            std::sort(buttons.begin(), buttons.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            QStringList texts;
            for (QAbstractButton* button : buttons)
                texts += button->text();
            texts += QStringLiteral("default=") +
                     (box->defaultButton() ? box->defaultButton()->text() : QString());
            texts +=
                QStringLiteral("escape=") + (box->escapeButton() ? box->escapeButton()->text() : QString());
            state.buttons += texts;
            state.icons += box->icon();
            return;
        }
        state.shown += widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                      : widget->objectName();
    }

    static void Run(const QString& step, QWidget* widget) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        auto* files = qobject_cast<QFileDialog*>(widget);
        if (box != nullptr) {
            if (step == u"Esc")
                QTest::keyClick(box, Qt::Key_Escape);
            else if (step == u"Enter")
                QTest::keyClick(box, Qt::Key_Return);
            else if (step == u"Closebox")
                box->close();
            else if (step == u"Overwrite" && box->button(QMessageBox::Yes))
                box->button(QMessageBox::Yes)->click();
            else if (step == u"Keep" && box->button(QMessageBox::No))
                box->button(QMessageBox::No)->click();
            else
                for (QAbstractButton* button : box->buttons())
                    if (QString(button->text()).remove(u'&') == QString(step).remove(u'&')) {
                        button->click();
                        break;
                    }
            return;
        }
        if (files != nullptr) {
            if (step.startsWith(u"file:")) {
                // selectFile() goes to the folder but leaves a name field that has the focus alone;
                // the name is typed there, as the user does.
                const QString path = step.mid(5);
                files->selectFile(path);
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(QFileInfo(path).fileName());
                // Through QDialog: QFileDialog keeps its accept() protected.
                static_cast<QDialog*>(files)->accept();
            } else if (step == u"Cancel") {
                files->reject();
            }
        }
        // Anything else is left to the five-second guard, and the test sees the step was wrong.
    }

    std::shared_ptr<State> m_state;
};
