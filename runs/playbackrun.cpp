/*
 * Runs one playback of a cue list without widgets. Choose turns a start point into a schedule, and
 * Start hands that schedule to the player's timing thread and starts a 100 ms poll. Poll relays
 * the player's progress and reports each newly sent line once. An end comes either from Stop or
 * from the player's end callback, which queues Finish onto this object's thread; the run counter
 * lets Finish ignore an end posted by an earlier run. PlayheadUs reads only the elapsed time, so
 * it can be asked on every frame.
 */
#include "playbackrun.h"

#include "v24obj.h"

#include <algorithm>
#include <climits>
#include <utility>

TPlaybackRun::TPlaybackRun(QObject* parent)
    : QObject(parent) {
    m_poll.setInterval(PollMs);
    connect(&m_poll, &QTimer::timeout, this, &TPlaybackRun::Poll);
}

TPlaybackRun::~TPlaybackRun() {
    // The timing thread may still post its end to this object: it is joined before the object goes.
    m_player.Stop();
}

std::optional<playback::Schedule> TPlaybackRun::Choose(const TV24List& list, TFrom from, int line, int first,
                                                       int last, QString& error) {
    // Clamping comes before the empty check. In an empty list last becomes -1, but that list is
    // refused just below anyway.
    first = std::max(first, 0);
    last = std::min(last, list.Count() - 1);
    if (list.Count() == 0) {
        error = QStringLiteral("Die Liste enthält keine Cues; es gibt nichts zu senden.");
        return std::nullopt;
    }
    switch (from) {
    case TFrom::Beginning:
        return playback::Schedule::FromBeginning(list);
    case TFrom::CurrentLine:
        if (line < 0 || line >= list.Count()) {
            error = QStringLiteral("Ab der aktuellen Zeile gibt es nichts zu senden: sie "
                                   "ist die leere Zeile am Ende der Liste.");
            return std::nullopt;
        }
        return playback::Schedule::FromLine(list, line);
    case TFrom::Selection:
        break;
    }
    // Clamping can also empty a selection. For example, first 5 and last 7 in a three-line list
    // become 5 and 2.
    if (first > last) {
        error = QStringLiteral("Es sind keine Zeilen markiert. Markieren Sie die Zeilen, deren "
                               "Zeitbereich gespielt werden soll (Umschalt mit den Pfeiltasten "
                               "oder ein Zug über das Lineal der Zeitleiste).");
        return std::nullopt;
    }
    // The time range from the earliest to the latest of the selected lines' times.
    std::int32_t begin = INT32_MAX;
    std::int32_t end = INT32_MIN;
    for (int i = first; i <= last; ++i) {
        begin = std::min(begin, list.GetCue(i).Time);
        end = std::max(end, list.GetCue(i).Time);
    }
    return playback::Schedule::Range(list, begin, end);
}

bool TPlaybackRun::Start(const QString& port, playback::Schedule schedule,
                         const playback::PlayOptions& options, QString& error) {
    if (m_playing) {
        error = QStringLiteral("Die Wiedergabe läuft bereits.");
        return false;
    }
    const std::int32_t origin = schedule.Origin();
    const std::int64_t period = schedule.Period();
    // Each start gets a new number, and the end callback carries it. A queued end from an older
    // run then finds a different m_run and is ignored.
    const int run = ++m_run;
    m_player.SetEndCallback([this, run] {
        QMetaObject::invokeMethod(
            this, [this, run] { Finish(run); }, Qt::QueuedConnection);
    });
    // On failure m_run has moved on, but m_playing stays false and no field below changes.
    if (!m_player.Start(port, std::move(schedule), error, options))
        return false;
    m_origin = origin;
    m_period = period;
    // Negative loop counts are treated as 0.
    m_loops = std::max(0, options.loops);
    m_playing = true;
    // Reset so that the first cue of this run is reported through PlayingLine even if it has the
    // same index as in the last run.
    m_shownIndex = -1;
    m_poll.start();
    // One immediate poll, so the figures appear without waiting for the first timer tick.
    Poll();
    return true;
}

void TPlaybackRun::Stop() {
    m_player.Stop();
    // Passes the current run. When nothing plays, Finish returns at once and Ended is not emitted.
    Finish(m_run);
}

void TPlaybackRun::Finish(int run) {
    // Finish is reached from Stop and from the queued end. This guard makes sure only the first
    // call for the current run ends it.
    if (!m_playing || run != m_run)
        return;
    // Joins the timing thread, which has ended or is told to now.
    m_player.Stop();
    m_poll.stop();
    m_playing = false;
    // The last poll comes before Ended, so listeners see the final figures first.
    Poll();
    Q_EMIT Ended();
}

void TPlaybackRun::Poll() {
    const playback::Progress progress = m_player.Snapshot();
    Q_EMIT Progressed(progress);
    if (progress.currentIndex >= 0 && progress.currentIndex != m_shownIndex) {
        m_shownIndex = progress.currentIndex;
        Q_EMIT PlayingLine(progress.currentIndex);
    }
}

std::optional<std::int64_t> TPlaybackRun::PlayheadUs() const {
    if (!m_playing)
        return std::nullopt;
    // Drawn on every frame of the timeline: the running time alone, not the whole progress.
    const playback::Player::Elapsed now = m_player.ElapsedNow();
    if (!now.running)
        return std::nullopt;
    std::int64_t elapsed = now.us;
    // The period and origin are in hundredths and the elapsed time in microseconds, hence the
    // factor 10000. For example, origin 500, period 1000 and 23,000,000 µs elapsed give 3,000,000
    // within the pass, so the playhead is 8,000,000 µs. Loops 0 (until stopped) also wraps.
    if (m_loops != 1)
        elapsed %= m_period * 10000;
    return std::int64_t(m_origin) * 10000 + elapsed;
}
