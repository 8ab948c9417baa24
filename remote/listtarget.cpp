/*
 * Plays one loaded cue list into one output port through a TPlaybackRun and reports state,
 * position, sent count and the next cue as a Status. LoadList reads the file and builds m_order,
 * the cues sorted by time, which Snapshot searches for the next cue. Start, Resume and GoTo end in
 * Play, which builds a schedule from a time. Stop, Pause and GoTo stop the run with m_stopping
 * set, so Ended ignores that ending. Pause and GoTo also add the run's sent count to m_sentBefore.
 */
#include "listtarget.h"

#include "cuetext.h"
#include "v24file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace remote {

ListTarget::ListTarget(QString port)
    : m_port(std::move(port)) {
    // Each progress report goes on to the change callback, so watchers see the moving position;
    // m_run is the context object, so the connection ends with it.
    QObject::connect(&m_run, &TPlaybackRun::Progressed, &m_run, [this](const playback::Progress&) {
        if (m_changed)
            m_changed();
    });
    // Ended is handled both for a run that finishes by itself and for one stopped here; Ended()
    // tells them apart by m_stopping.
    QObject::connect(&m_run, &TPlaybackRun::Ended, &m_run, [this] { Ended(); });
}

bool ListTarget::LoadList(const QString& path, QString& error) {
    TV24List list;
    const v24::FileResult result = v24::ReadFile(path, list);
    if (!result) {
        error = result.reason;
        return false;
    }
    // The list and its order are replaced only after a read that succeeded.
    m_list = std::move(list);
    m_order.clear();
    m_order.reserve(std::size_t(m_list.Count()));
    for (int i = 0; i < m_list.Count(); ++i)
        m_order.emplace_back(m_list.GetCue(i).Time, i);
    // stable_sort keeps cues of equal time in list order: times 300, 100, 100 at indices 0, 1, 2
    // give (100,1), (100,2), (300,0), so lower_bound in Snapshot finds the first of equal cues.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_name = QFileInfo(path).fileName();
    m_position = 0;
    m_error.clear();
    return true;
}

Result ListTarget::Play(std::int32_t from) {
    QString error;
    // The end is clamped to the start: from 500 with m_to 200 gives Range(500, 500), not a
    // reversed range.
    playback::Schedule schedule = m_to ? playback::Schedule::Range(m_list, from, std::max(from, *m_to))
                                       : playback::Schedule::FromTime(m_list, from);
    // Nothing to send leaves state and error as they were.
    if (schedule.Entries().empty())
        return Result::Bad(QStringLiteral("Ab %1 gibt es nichts zu senden.")
                               .arg(QString::fromStdString(cuetext::FormatTime(from))));
    playback::PlayOptions options;
    options.loops = m_loops;
    if (!m_run.Start(m_port, std::move(schedule), options, error)) {
        // The reason stays in m_error for Snapshot; the state is not changed.
        m_error = error;
        return Result::Bad(error);
    }
    m_error.clear();
    m_state = State::Playing;
    if (m_changed)
        m_changed();
    return Result::Ok();
}

Result ListTarget::Start(const StartRange& range) {
    // Range and loops are kept so that Resume and GoTo, which go through Play, use the same ones.
    m_to = range.to;
    m_loops = range.loops;
    m_sentBefore = 0;
    // Stopping a playing or paused list resets m_position to 0, so a Start without from then
    // begins at 0; only a stopped list keeps a position set by GoTo.
    if (m_state != State::Stopped)
        Stop();
    return Play(std::int32_t(range.from.value_or(std::int32_t(m_position))));
}

Result ListTarget::Stop() {
    m_stopping = true;
    m_run.Stop();
    m_stopping = false;
    m_state = State::Stopped;
    m_position = 0;
    if (m_changed)
        m_changed();
    return Result::Ok();
}

Result ListTarget::Pause() {
    // Position and sent count are read before the run is stopped.
    const std::int64_t position = PositionCs();
    const std::int64_t sent = m_run.Progress().sent;
    m_stopping = true;
    m_run.Stop();
    m_stopping = false;
    m_sentBefore += sent;
    m_position = position;
    m_state = State::Paused;
    if (m_changed)
        m_changed();
    return Result::Ok();
}

Result ListTarget::Resume() {
    // One hundredth on: the cue at the pause's position went out already.
    return Play(std::int32_t(std::min<std::int64_t>(m_position + 1, INT32_MAX)));
}

Result ListTarget::GoTo(std::int32_t time) {
    // When not playing, only the stored position moves; Start from stopped or Resume uses it
    // later.
    if (m_state != State::Playing) {
        m_position = time;
        if (m_changed)
            m_changed();
        return Result::Ok();
    }
    const std::int64_t sent = m_run.Progress().sent;
    m_stopping = true;
    m_run.Stop();
    m_stopping = false;
    m_sentBefore += sent;
    return Play(time);
}

Result ListTarget::Load(const QString& path, const QString& folder) {
    Q_UNUSED(folder); // a list names no other files
    // Only names ending in .v24 are taken, in any case.
    if (!path.endsWith(QLatin1String(".v24"), Qt::CaseInsensitive))
        return Result::Bad(QStringLiteral("%1 ist keine V24-Datei; dieser Player spielt eine Liste.")
                               .arg(QFileInfo(path).fileName()));
    QString error;
    if (!LoadList(path, error))
        return Result::Bad(error);
    if (m_changed)
        m_changed();
    return Result::Ok();
}

std::int64_t ListTarget::PositionCs() const {
    if (m_state == State::Playing) {
        // Microseconds to hundredths: 1 234 567 µs gives 123.
        if (const std::optional<std::int64_t> us = m_run.PlayheadUs())
            return *us / 10000;
    }
    return m_position;
}

Status ListTarget::Snapshot() const {
    Status status;
    status.state = m_state;
    status.positionCs = PositionCs();
    status.show = m_name;
    status.lists = QStringList{m_name};
    const playback::Progress progress = m_run.Progress();
    OutputStatus out;
    out.output = m_port;
    // A pause ended its run: those cues are in m_sentBefore already.
    out.sent = m_sentBefore + (m_state == State::Playing ? progress.sent : 0);
    // The 99th percentile of lateness goes from µs to ms: 2500 gives 2.5.
    out.lateMsP99 = double(progress.lateness.p99Us) / 1000.0;
    out.error = progress.state == playback::PlayState::Failed ? progress.error : QString();
    status.outputs.push_back(out);
    // The first cue after the position (at it, before anything was sent from there).
    const std::int64_t after = m_state == State::Playing ? status.positionCs + 1 : status.positionCs;
    // While playing at 100 the search is for 101, the first cue at or after 101; paused or stopped
    // at 100 it finds a cue at 100 itself.
    const auto it = std::lower_bound(m_order.begin(), m_order.end(), after,
                                     [](const auto& entry, std::int64_t t) { return entry.first < t; });
    if (it != m_order.end()) {
        const TV24Cue& cue = m_list.GetCue(it->second);
        // The cue's bytes are copied into a buffer of exactly cue.Length.
        QByteArray bytes(cue.Length, Qt::Uninitialized);
        cue.GetBytes(reinterpret_cast<std::uint8_t*>(bytes.data()), cue.Length);
        status.next = NextCue{cue.Time, bytes};
    }
    status.error = m_error;
    return status;
}

void ListTarget::SetChanged(std::function<void()> changed) {
    m_changed = std::move(changed);
}

void ListTarget::Ended() {
    if (m_stopping)
        return;
    // A run's own end resets to stopped at 0 and keeps a failure's reason for the next Snapshot.
    const playback::Progress progress = m_run.Progress();
    if (progress.state == playback::PlayState::Failed)
        m_error = progress.error;
    m_state = State::Stopped;
    m_position = 0;
    if (m_changed)
        m_changed();
}

} // namespace remote
