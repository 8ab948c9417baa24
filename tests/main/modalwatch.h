#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

// Watches for modal dialogs while a command runs: each one that comes up is handed to the next action
// in turn; one that comes up with no action left is recorded as unexpected and rejected. A dialog still
// open five seconds after its action is ended, so that a broken close cannot hang the test.
class TModalWatch {
public:
    using Action = std::function<void(QDialog*)>;

    explicit TModalWatch(QList<Action> actions = {})
        : FState(std::make_shared<State>()) {
        FState->actions = std::move(actions);
        Tick(FState);
    }
    ~TModalWatch() { FState->alive = false; }
    TModalWatch(const TModalWatch&) = delete;
    TModalWatch& operator=(const TModalWatch&) = delete;

    // How many dialogs came up, and how many of them found no action.
    [[nodiscard]] int Seen() const { return FState->seen; }
    [[nodiscard]] int Unexpected() const { return FState->unexpected; }

private:
    struct State {
        bool alive = true;
        QList<Action> actions;
        int seen = 0;
        int unexpected = 0;
        QPointer<QDialog> current;
    };

    static void Tick(const std::shared_ptr<State>& state) {
        QTimer::singleShot(10, [state] {
            if (!state->alive)
                return;
            Tick(state);
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || dialog == state->current || !dialog->isVisible())
                return;
            state->current = dialog;
            ++state->seen;
            QTimer::singleShot(5000, dialog, [dialog] {
                if (dialog->isVisible())
                    dialog->done(-1);
            });
            if (state->actions.isEmpty()) {
                ++state->unexpected;
                dialog->done(-1);
                return;
            }
            state->actions.takeFirst()(dialog);
        });
    }

    std::shared_ptr<State> FState;
};
