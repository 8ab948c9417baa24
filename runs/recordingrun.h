#pragma once

#include "cueframer.h"
#include "recorder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <vector>

class TCueDocument;

// One recording without widgets: the recorder on its reading thread, the poll that drains what it
// captured, its end however it comes, and what becomes of the capture: a new document, or lines
// inserted after a given line as one step of the history. A window shows it and asks the questions;
// tests drive it under a plain QCoreApplication.
//
// The capture is the cues completed and not handed over yet, with the settings byte and the port
// they were recorded with. It outlives the recording: a start is refused while it waits, and only
// Deliver… or Drop empty it. A recording that ends by itself (the device failed, the time limit)
// is taken up in this object's thread (a queued call from the reading thread); an end posted by a
// recording that End has ended already does not end a later one.
class TRecordingRun : public QObject {
    Q_OBJECT

public:
    // Ten times a second: smooth enough for a person; the reading thread never waits for it.
    static constexpr int PollMs = 100;

    explicit TRecordingRun(QObject* parent = nullptr);
    ~TRecordingRun() override; // stops and joins

    // Starts recording from port; false with a German error when nothing started (a recording
    // runs, a capture waits, the port cannot be opened or set up).
    bool Start(const QString& port, const wiretiming::LineParameters& line, const TFramingRules& rules,
               QString& error);
    // Ends the recording, if any: takes what the driver still holds, completes the open cue, closes
    // the port, joins the reading thread and moves every captured cue into the capture. Emits
    // Progressed once more, not Ended.
    void End();
    [[nodiscard]] bool Recording() const { return m_recording; }
    [[nodiscard]] playback::RecordProgress Progress() const { return m_recorder.Snapshot(); }
    // Further readers of every recorded cue (a journal), besides the capture; only while not
    // recording.
    bool SetSinks(std::vector<playback::CueSink*> sinks) { return m_recorder.SetSinks(std::move(sinks)); }

    [[nodiscard]] const TCueBatch& Capture() const { return m_capture; }
    [[nodiscard]] int PendingCues() const { return static_cast<int>(m_capture.cues.size()); }
    [[nodiscard]] std::int64_t PendingBytes() const;
    [[nodiscard]] std::uint8_t CaptureSettings() const { return m_captureSettings; }
    [[nodiscard]] const QString& CapturePort() const { return m_capturePort; }

    // The capture as a new document with the line's settings byte (TCueDocument::Import: unsaved,
    // no history); the capture is emptied.
    void DeliverAsNewDocument(TCueDocument& document);
    // The capture inserted after list line `after` (-1: at the start of the list) with times counted
    // from that line's time, as one step of the history; the capture is emptied and index the first
    // line inserted. False with a German error, and nothing changed, when a time would lie past the
    // latest a list holds.
    bool DeliverAfter(TCueDocument& document, int after, int& index, QString& error);
    // Forgets the capture.
    void Drop() { m_capture.Clear(); }

Q_SIGNALS:
    // The figures: every poll while it records, and once more at the end (a direct connection: the
    // progress is not registered for queued ones).
    void Progressed(const playback::RecordProgress& progress);
    // The recording ended by itself (the device failed, the time limit; Progress() tells why), and
    // End has collected its capture.
    void Ended();

private:
    void Poll();

    playback::Recorder m_recorder;
    QTimer m_poll;
    TCueBatch m_capture;
    std::uint8_t m_captureSettings = TV24List::DefaultSettings;
    QString m_capturePort;
    int m_run = 0;
    bool m_recording = false;
};
