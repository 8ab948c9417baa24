#pragma once

#include "player.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

class TV24List;

// One playback without widgets: which cues a start takes, the player on its timing thread, the poll
// of its progress, its end however it comes, and where the playhead stands. A window shows it; the
// show and the tests drive it under a plain QCoreApplication.
//
// The end comes on the timing thread and is taken up in this object's thread (a queued call); an
// end posted by a run that Stop has ended already does not end a later one.
class TPlaybackRun : public QObject {
    Q_OBJECT

public:
    // Where a playback starts.
    enum class TFrom {
        Beginning,   // every cue, from 00:00:00.00
        CurrentLine, // from the given line on, the clock starting at its time
        Selection,   // the time range from the earliest to the latest time of the given lines
    };

    // Ten times a second: smooth enough for a person, and nothing to the timing thread.
    static constexpr int PollMs = 100;

    explicit TPlaybackRun(QObject* parent = nullptr);
    ~TPlaybackRun() override; // stops and joins

    // The cues of list that a start from `from` plays: line is the current line (CurrentLine);
    // first..last the selected lines (Selection; first > last when none). Nothing, with a German
    // reason, when there is nothing to send.
    static std::optional<playback::Schedule> Choose(const TV24List& list, TFrom from, int line, int first,
                                                    int last, QString& error);

    // Starts playing schedule into port; false with a German error when nothing started.
    bool Start(const QString& port, playback::Schedule schedule, const playback::PlayOptions& options,
               QString& error);
    // Ends playback, if any, and waits for it: the port is closed when this returns. Emits Ended.
    void Stop();
    [[nodiscard]] bool Playing() const { return m_playing; }
    [[nodiscard]] playback::Progress Progress() const { return m_player.Snapshot(); }
    // Where playback stands on the list's time axis, in microseconds (within the pass when it
    // loops); nothing when nothing plays. Cheap enough for every frame.
    [[nodiscard]] std::optional<std::int64_t> PlayheadUs() const;

Q_SIGNALS:
    // The figures: every poll while it plays, and once more at the end (a direct connection: the
    // progress is not registered for queued ones).
    void Progressed(const playback::Progress& progress);
    // The list index (in the copy taken at Start) of the cue just sent, when it changed.
    void PlayingLine(int index);
    // Playback ended (finished, stopped or failed; Progress() tells which and why); Playing() is
    // false from here.
    void Ended();

private:
    void Poll();
    void Finish(int run);

    playback::Player m_player;
    QTimer m_poll;
    // The schedule's start and the length of a pass, in hundredths, of the playback running.
    std::int32_t m_origin = 0;
    std::int64_t m_period = 1;
    int m_loops = 1;
    int m_shownIndex = -1;
    int m_run = 0;
    bool m_playing = false;
};
