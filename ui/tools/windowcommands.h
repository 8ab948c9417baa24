#pragma once

#include <QObject>
#include <QPointer>

class TMainController;
class TPlaybackForm;
class TRecordForm;
class TTimingForm;

// The commands that open the tool windows, "Zeitprüfung" (F7), "Abspielen" (F5) and "Aufnehmen"
// (F6), and the windows' lifetime: made on first use for the attached document, children of the main
// window, freed before the document goes (they read it). A playback ends before New or Open replace
// the document; a recording ends first and its capture is asked about.
class TWindowCommands : public QObject {
    Q_OBJECT

public:
    explicit TWindowCommands(TMainController& registry);
    ~TWindowCommands() override;

    void ShowTiming();
    void ShowPlayback();
    void ShowRecord();
    // Ends a playback, if any: the port is closed when this returns.
    void EndPlayback();
    // Before the document is replaced or the window closes: ends a recording, if any, and asks what
    // becomes of its capture; false when the user keeps it (the caller stops).
    bool QueryEndRecording();
    // The window closes: a playback ends, the tool windows close.
    void CloseWindows();

Q_SIGNALS:
    // The playback window was made (once per document): for views that follow a playback.
    void PlaybackWindowMade(TPlaybackForm& window);

private:
    void Attached();
    void DeleteWindows();

    TMainController& m_registry;
    // Children of the main window, made on first use.
    QPointer<TTimingForm> m_timingForm;
    QPointer<TPlaybackForm> m_playbackForm;
    QPointer<TRecordForm> m_recordForm;
};
