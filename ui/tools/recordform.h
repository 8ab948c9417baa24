#pragma once

#include "recordingrun.h"
#include "statefolder.h"
#include "toolwindow.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;
class TCueDocument;
class TDocumentCommands;
class TDocumentPrompts;

// "Aufnehmen": a window beside the main window that records what a device sends into cues.
//
// The port is chosen from the serial ports the system lists or typed as any device path; the line
// parameters start as the document's settings. The recording itself is a TRecordingRun (reading
// thread, poll, end, the capture and what becomes of it); the window asks the questions and shows the running
// time, the number of cues and bytes and the last cues. Stopp hands the capture to the document as one
// change: a new document (after the question about unsaved changes) or, when chosen, inserted after the
// current line with times counted from that line's time; the inserted lines can be undone as one step. A
// capture that cannot be handed over (the question cancelled, a time past the largest a list holds) or whose
// recording ended by itself (the device failed) stays here until Übernehmen or Verwerfen. Closing the window,
// and New, Open and closing the program through QueryEnd, stop a recording first and ask what becomes of the
// capture; nothing captured is dropped without an answer. Escape closes the window.
class TRecordForm : public TToolWindow {
    Q_OBJECT

public:
    enum class TTarget { NewDocument, AfterCurrentLine };

    // currentLine answers the list index of the main window's current line (Count for the spare row);
    // commands ask about unsaved changes; prompts show the questions and errors.
    TRecordForm(TCueDocument& document, TDocumentCommands& commands, TDocumentPrompts& prompts,
                std::function<int()> currentLine, QWidget* parent);
    ~TRecordForm() override;

    // Runs before the capture changes the document: the main window ends an open cell edit.
    std::function<void()> BeforeChange;

    QComboBox* Port = nullptr;
    QComboBox* Baud = nullptr;
    QComboBox* DataBits = nullptr;
    QComboBox* Parity = nullptr;
    QComboBox* StopBits = nullptr;
    QSpinBox* Gap = nullptr;      // ms
    QLineEdit* EndByte = nullptr; // two hex digits, or empty for none
    QRadioButton* ZeroAtStart = nullptr;
    QRadioButton* ZeroAtFirstByte = nullptr;
    QRadioButton* ToNewDocument = nullptr;
    QRadioButton* AfterCurrentLine = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* StopButton = nullptr;
    QPushButton* TakeButton = nullptr;
    QPushButton* DiscardButton = nullptr;
    QLabel* StateLabel = nullptr;
    QLabel* RunningTime = nullptr;
    QLabel* CueCount = nullptr;
    QLabel* ByteCount = nullptr;
    QTreeWidget* LastCues = nullptr;

    // How many of the newest cues the window lists.
    static constexpr int ShownCues = 8;

    // Starts recording from the port in the field; false (and the reason shown) when nothing started,
    // also while a capture waits to be handed over.
    bool Start();
    // Stopp: ends the recording and hands the capture to the chosen target.
    void Stop();
    // Hands a waiting capture to the chosen target; false when it stays here.
    bool Take();
    // Drops a waiting capture after asking.
    void Discard();
    // Before the document is replaced or the program closes: ends a recording, then asks whether a
    // capture goes to the chosen target (Ja), is dropped (Nein) or stays here (Abbrechen). False when
    // it stays: the caller stops.
    bool QueryEnd();

    [[nodiscard]] bool Recording() const { return m_run.Recording(); }
    // Cues captured and not handed over yet.
    [[nodiscard]] int PendingCues() const { return m_run.PendingCues(); }
    [[nodiscard]] playback::RecordProgress Snapshot() const { return m_run.Progress(); }
    [[nodiscard]] TTarget Target() const;
    // Lists the system's serial ports again, keeping the text in the field.
    void RefreshPorts();
    // Sets the line parameters to those of the document's settings (9600 8N2 where they give no rate).
    void TakeDocumentSettings();

Q_SIGNALS:
    // Cues were inserted into the list: count lines from index first on.
    void Inserted(int first, int count);
    // Recording started or ended.
    void RecordingChanged(bool recording);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowProgress(const playback::RecordProgress& progress);
    // Takes up the end of a recording that ended by itself (the device failed, the time limit).
    void Ended();
    // Ends the recording, if any, and collects what it captured; shows why when it failed.
    void EndRecording();
    // Shows how the recording ended, which has collected its capture.
    void ShowEnd();
    bool Deliver();
    bool DeliverAsNewDocument();
    bool DeliverAfterCurrentLine();
    void DropCapture();
    // "12 Cues" / "1 Cue".
    [[nodiscard]] static QString CuesText(std::int64_t count);
    // "12 Cues (345 Bytes)" of the capture.
    [[nodiscard]] QString CaptureText() const;
    // The state of a capture that waits here.
    [[nodiscard]] QString WaitingText() const;
    void ShowLastCues();
    void UpdateControls();
    void ClearFigures();

    TCueDocument& m_document;
    TDocumentCommands& m_commands;
    TDocumentPrompts& m_prompts;
    std::function<int()> m_currentLine;
    TRecordingRun m_run;
    // The capture on disk until it is kept or dropped; a dead program's is offered at the next start.
    recovery::TCaptureJournal m_journal;
    std::size_t m_shownUpTo = 0;
};
