#pragma once

#include <QObject>
#include <QPointer>

class TMainController;
class TShowForm;

// The command that opens the show window, "Show" (F9, in the context menu beside the other
// windows), and the window's lifetime: made on first use, a child of the main window; its run ends
// when the main window closes.
class TShowCommands : public QObject {
    Q_OBJECT

public:
    explicit TShowCommands(TMainController& registry);
    ~TShowCommands() override;

    void ShowWindow();
    // Before the main window closes: false when the user keeps the show's unsaved changes (the window
    // stays open); otherwise the run has ended and the window is closed.
    bool QueryClose();

Q_SIGNALS:
    // The show window was made: for views that follow a playback.
    void ShowWindowMade(TShowForm& window);

private:
    TMainController& m_registry;
    QPointer<TShowForm> m_form;
};
