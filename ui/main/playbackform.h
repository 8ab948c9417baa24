#pragma once

#include "player.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TCueDocument;
class TDocumentPrompts;

// "Abspielen": a window beside the main window that plays the document's cues out over a serial port.
//
// The port is chosen from the serial ports the system lists or typed as any device path (a
// pseudo-terminal, say). Start takes a copy of the list, from the current line or from the beginning,
// so editing goes on without touching what is sent. While it plays the window shows the running time,
// the line sent last, how many cues are left and the lateness so far; PlayingLine tells the main
// window which line went out. Stop, closing the window or destroying it end playback: the port is
// closed and nothing more is sent. A port that cannot be opened or fails while playing stops playback
// and shows the German reason, which names the port; a Start that fails clears the figures of the run
// before. The window first opens beside the main window; Escape closes it.
class TPlaybackForm : public QWidget {
    Q_OBJECT

public:
    // currentLine answers the list index of the main window's current line (Count for the spare row);
    // prompts shows the errors.
    TPlaybackForm(const TCueDocument& document, std::function<int()> currentLine, TDocumentPrompts& prompts,
                  QWidget* parent);
    ~TPlaybackForm() override;

    QComboBox* Port = nullptr;
    QRadioButton* FromCurrentLine = nullptr;
    QRadioButton* FromBeginning = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* RunningTime = nullptr;
    QLabel* CurrentCue = nullptr;
    QLabel* Remaining = nullptr;
    QLabel* Lateness = nullptr;

    // Starts playing into the port in the field; false (and the reason shown) when nothing started.
    bool Start();
    // Ends playback, if any, and waits for it: the port is closed when this returns.
    void Stop();
    [[nodiscard]] bool Playing() const;
    [[nodiscard]] playback::Progress Snapshot() const { return m_player.Snapshot(); }
    // Lists the system's serial ports again, keeping the text in the field.
    void RefreshPorts();

Q_SIGNALS:
    // The list index (in the copy taken at Start) of the cue just sent.
    void PlayingLine(int index);
    // Playback started or ended.
    void PlayingChanged(bool playing);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Poll();
    // Takes up the end of the playback `run` (the one started last, unless a newer one is running).
    void Ended(int run);
    void UpdateControls();
    // The figures as before any run.
    void ClearFigures();

    const TCueDocument& m_document;
    TDocumentPrompts& m_prompts;
    std::function<int()> m_currentLine;
    playback::Player m_player;
    QTimer m_poll;
    int m_shownIndex = -1;
    int m_run = 0;
    bool m_playing = false;
    bool m_placed = false;
};
