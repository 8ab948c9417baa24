#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>

// The result a modal run ends with when the test's action failed to close the dialog.
inline constexpr int StuckResult = -1;

// Runs action on the modal dialog as soon as one is up; for tests that drive exec(). A dialog still
// open 5 s after the action is ended with StuckResult, so that a broken close cannot hang the test.
inline void WhenModal(std::function<void(QDialog*)> action, int triesLeft = 200) {
    QTimer::singleShot(10, [action = std::move(action), triesLeft]() mutable {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            QPointer<QDialog> guard(dialog);
            action(dialog);
            QTimer::singleShot(5000, [guard] {
                if (guard && guard->isVisible())
                    guard->done(StuckResult);
            });
            return;
        }
        if (triesLeft > 0)
            WhenModal(std::move(action), triesLeft - 1);
    });
}
