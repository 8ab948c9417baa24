#pragma once

#include "chasegroup.h"
#include "playbackrun.h"
#include "showrun.h"
#include "toolwindow.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TCueDocument;
class TDocumentPrompts;

// "Abspielen": a window beside the main window that plays the document's cues out over a serial port
// or to a device on the network. The playback itself is a TPlaybackRun; the window chooses, starts,
// stops and shows it.
//
// The port is chosen from the serial ports the system lists (their stable /dev/serial/by-id names
// first), typed as any device path (a pseudo-terminal, say) or as tcp:HOST:PORT or udp:HOST:PORT (a
// device server; it plays as a show of one on the show's engine); the network outputs played to
// before in this session are offered too. Start takes a copy of the list, from the current line, from
// the beginning or only the time range of the selected lines (from the first of their times to the
// last), so editing goes on without touching what is sent. "Schleife" starts again from the start
// after the end, until Stopp, every pass on one grid of absolute deadlines. While it plays the window
// shows the running time, the line sent last, how many cues are left in the pass, the pass, the
// lateness so far and whether the timing thread has real-time priority; PlayingLine tells the main
// window which line went out, PlayheadUs where playback stands. Stop, closing the window or destroying
// it end playback: the port is closed and nothing more is sent. A port that cannot be opened or fails
// while playing stops playback and shows the German reason, which names the port; a Start that fails
// clears the figures of the run before. The window first opens beside the main window; Escape closes
// it.
//
// With "Zeitcode folgen" the whole list plays on a timecode from outside (LTC, MIDI timecode or
// Art-Net) instead of its own clock, as a show of one that follows the chase: range and loop do not
// apply, the state of the chase and the timecode heard are shown while it runs, the playhead follows
// the timecode, and it runs until Stopp.
class TPlaybackForm : public TToolWindow {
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
    QRadioButton* OnlySelection = nullptr;
    QCheckBox* Loop = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* RunningTime = nullptr;
    QLabel* CurrentCue = nullptr;
    QLabel* Remaining = nullptr;
    QLabel* Pass = nullptr;
    QLabel* Lateness = nullptr;
    TChaseGroup* Chase = nullptr;

    // The main window's selected lines as list indices (first <= last); false when none are selected.
    std::function<bool(int& first, int& last)> SelectedLines;

    // Starts playing into the port in the field; false (and the reason shown) when nothing started.
    bool Start();
    // Ends playback, if any, and waits for it: the port is closed when this returns.
    void Stop();
    [[nodiscard]] bool Playing() const;
    [[nodiscard]] playback::Progress Snapshot() const { return m_run.Progress(); }
    // Where playback stands on the list's time axis, in microseconds (within the pass when it loops);
    // nothing when nothing plays.
    [[nodiscard]] std::optional<std::int64_t> PlayheadUs() const;
    // Lists the system's serial ports and the network outputs again, keeping the text in the field.
    void RefreshPorts();

Q_SIGNALS:
    // The list index (in the copy taken at Start) of the cue just sent.
    void PlayingLine(int index);
    // Playback started or ended.
    void PlayingChanged(bool playing);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // A network output plays as a show of one on the show's engine, which keeps the connection.
    bool StartNetwork(const QString& port, const playback::Schedule& schedule, int loops, QString& error);
    // Following timecode: the whole list as a show of one on the chase's clock.
    bool StartChase(const QString& port, const playback::Schedule& schedule, const TTimecodeRequest& request,
                    QString& error);
    void ShowNetworkStatus(const TShowStatus& status);
    void ShowProgress(const playback::Progress& progress);
    // Takes up the end of the playback, however it came.
    void Ended();
    void UpdateControls();
    // The figures as before any run.
    void ClearFigures();

    const TCueDocument& m_document;
    TDocumentPrompts& m_prompts;
    std::function<int()> m_currentLine;
    TPlaybackRun m_run;
    // Declared before the run that reads its clock, so that it goes after it.
    std::unique_ptr<TTimecodeRun> m_chase;
    TShowRun m_networkRun;
    // Of the network run: the cues of one pass in sending order (time, list index), for the line
    // due last at the position the engine reports.
    std::vector<playback::Schedule::Entry> m_networkCues;
    int m_networkLine = -1;
    // The run started last went to a network output.
    bool m_network = false;
    // The run started last follows timecode.
    bool m_chasing = false;
    // Why the source of the chase ended the run, shown once it has ended.
    QString m_chaseFailure;
};
