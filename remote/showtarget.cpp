/*
 * Drives the show run for the remote. LoadFirst and Load put a show or a single list into m_run,
 * and the command methods map onto it. Snapshot turns the run's status into the remote's Status.
 * When a timecode request is active, Start creates a TTimecodeRun and the show plays on that run's
 * clock; the run's Progressed signal checks it for failure, and Ended tears it down. m_position
 * holds the start point while stopped, and each change calls the callback given to SetChanged.
 */
#include "showtarget.h"

#include "log.h"
#include "showname.h"
#include "v24file.h"

#include <QFileInfo>

#include <utility>

namespace remote {

namespace {

// Only enabled entries are named, each as a bare file name, in the order of the show.
QStringList ListNames(const showfile::Show& show) {
    QStringList names;
    for (std::size_t i = 0; i < show.entries.size(); ++i)
        if (show.entries[i].enabled)
            names << QFileInfo(show.entries[i].file).fileName();
    return names;
}

} // namespace

ShowTarget::ShowTarget() {
    // m_run is the context object, so these connections go away with the run.
    QObject::connect(&m_run, &TShowRun::Progressed, &m_run, [this](const TShowStatus&) {
        CheckTimecode();
        Changed();
    });
    QObject::connect(&m_run, &TShowRun::Ended, &m_run, [this] {
        // The show has ended and no longer reads the chase's clock.
        if (m_timecode) {
            m_timecode->Stop();
            // The failure is kept in m_timecodeError so Snapshot can still report it after the
            // timecode run is gone.
            if (const QString failure = m_timecode->Failure(); !failure.isEmpty())
                m_timecodeError = failure;
            m_timecode.reset();
        }
        m_position = 0;
        Changed();
    });
}

ShowTarget::~ShowTarget() {
    // Disconnecting first keeps a signal raised by the stop from running the handlers above, which
    // reach m_timecode and the change callback, while the target is being torn down.
    QObject::disconnect(&m_run, nullptr, &m_run, nullptr);
    m_run.Stop();
}

bool ShowTarget::ReadShow(const QString& path, showfile::Show& show, QString& error) const {
    if (const showfile::Result read = showfile::Read(path, show); !read.ok) {
        error = read.reason;
        return false;
    }
    // When chasing, the show is placed at its tc_start. The reason is prefixed with the file name,
    // so "x: reason" tells which show failed.
    if (m_request.Chasing() && !PlaceAtTimecodeStart(show, m_request, error)) {
        error = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error);
        return false;
    }
    return true;
}

void ShowTarget::CheckTimecode() {
    if (!m_timecode || !m_run.Active() || m_timecode->Failure().isEmpty())
        return;
    m_timecodeError = m_timecode->Failure();
    Log(Level::Error, m_timecodeError);
    // Not from within the run's own signal: the stop comes from the event loop.
    QMetaObject::invokeMethod(
        &m_run, [this] { m_run.Stop(); }, Qt::QueuedConnection);
}

bool ShowTarget::LoadFirst(const QString& path, const QString& output, QString& error) {
    // The extension test ignores case, so "A.V24" counts as a list. Only this branch sets
    // m_listOutput, and Load later reads it to tell a list player from a show player.
    if (path.endsWith(QLatin1String(".v24"), Qt::CaseInsensitive)) {
        TV24List list;
        const v24::FileResult read = v24::ReadFile(path, list);
        if (!read) {
            error = read.reason;
            return false;
        }
        if (!m_run.LoadList(list, output, error))
            return false;
        m_lists = QStringList{QFileInfo(path).fileName()};
        m_listOutput = output;
    } else {
        showfile::Show show;
        if (!ReadShow(path, show, error) || !m_run.LoadShow(show, error))
            return false;
        m_lists = ListNames(m_run.Show());
    }
    m_name = QFileInfo(path).fileName();
    m_position = 0;
    return true;
}

Result ShowTarget::Start(const StartRange& range) {
    // While chasing, only the default range is accepted: no from, no to, and exactly one loop.
    if (m_request.Chasing() && (range.from || range.to || range.loops != 1))
        return Result::Bad(QStringLiteral("„from“, „to“ und „loop“ gehen nicht, während der Player dem "
                                          "Timecode folgt: die Zeit gibt der Timecode vor."));
    if (m_run.Active())
        m_run.Stop();
    QString error;
    playback::TransportOptions options;
    // The error of an earlier chase is cleared so that a fresh start does not report it.
    m_timecodeError.clear();
    // Active covers any use of timecode, not only chasing. The run is created whenever a request
    // is active, and its clock goes into the transport options.
    if (m_request.Active()) {
        auto timecode = std::make_unique<TTimecodeRun>(m_request);
        // On the senders' threads: the transport's position is read lock-free.
        if (!timecode->Start([this] { return m_run.PositionUs(); }, error)) {
            m_timecodeError = error;
            Changed();
            return Result::Bad(error);
        }
        // The clock is taken before the run is moved into m_timecode.
        options.clock = timecode->Clock();
        m_timecode = std::move(timecode);
    }
    // Without a from, the start begins at the stored m_position. For example, GoTo(1500) while
    // stopped makes the next plain start begin at 1500.
    const bool started = m_request.Chasing() ? m_run.Start(std::nullopt, std::nullopt, 1, error, options)
                                             : m_run.Start(range.from.value_or(std::int32_t(m_position)),
                                                           range.to, range.loops, error, options);
    if (!started) {
        // If the show fails to start, the timecode run is dropped again, so its senders do not run
        // without a show.
        m_timecode.reset();
        return Result::Bad(error);
    }
    Changed();
    return Result::Ok();
}

Result ShowTarget::Stop() {
    m_run.Stop();
    // A stop returns the start point to 0, so the next start begins at the top.
    m_position = 0;
    Changed();
    return Result::Ok();
}

Result ShowTarget::Pause() {
    if (m_request.Chasing())
        return Result::NotApplicable(
            QStringLiteral("Pause geht nicht, während die Show dem Timecode folgt."));
    m_run.Pause();
    Changed();
    return Result::Ok();
}

Result ShowTarget::Resume() {
    m_run.Resume();
    Changed();
    return Result::Ok();
}

Result ShowTarget::GoTo(std::int32_t time) {
    if (m_request.Chasing())
        return Result::NotApplicable(
            QStringLiteral("Springen geht nicht, wenn der Player dem Timecode folgt: die Zeit gibt der "
                           "Timecode vor."));
    // While stopped, GoTo only moves the point where the next Start begins.
    if (m_run.Active())
        m_run.GoTo(time);
    else
        m_position = time;
    Changed();
    return Result::Ok();
}

Result ShowTarget::Load(const QString& path, const QString& folder) {
    // A player started with one list plays the next list into the same output; one started with a
    // show loads shows, which name their outputs themselves.
    const bool list = path.endsWith(QLatin1String(".v24"), Qt::CaseInsensitive);
    // This compares the mode of the file with the mode of the player. A player started with a list
    // has a non-empty m_listOutput, so loading a .v24show gives false != true and is refused.
    if (list != !m_listOutput.isEmpty()) {
        return Result::Bad(
            list ? QStringLiteral("%1 ist eine Liste; laden lässt sich nur eine Show (*.v24show).")
                       .arg(QFileInfo(path).fileName())
                 : QStringLiteral("%1 ist eine Show; dieser Player spielt eine einzelne Liste "
                                  "und lädt nur Listen (*.v24).")
                       .arg(QFileInfo(path).fileName()));
    }
    if (list) {
        TV24List cues;
        const v24::FileResult read = v24::ReadFile(path, cues);
        if (!read)
            return Result::Bad(read.reason);
        QString error;
        // The new list is played into the output the player was started with.
        if (!m_run.LoadList(cues, m_listOutput, error))
            return Result::Bad(error);
        m_name = QFileInfo(path).fileName();
        m_lists = QStringList{m_name};
        m_position = 0;
        Changed();
        return Result::Ok();
    }
    // Every list the show names must lie in the show folder too: `load` reads nothing else.
    showfile::Show show;
    if (QString error; !ReadShow(path, show, error))
        return Result::Bad(error);
    // Each entry is checked, disabled ones included, before anything is loaded, so a refused show
    // leaves the current one in place.
    for (std::size_t i = 0; i < show.entries.size(); ++i) {
        const QString file = showfile::FilePath(show, show.entries[i]);
        if (!InsideFolder(folder, file))
            return Result::Bad(QStringLiteral("%1: die Liste „%2“ liegt außerhalb des Showordners.")
                                   .arg(showfile::EntryName(show, i), show.entries[i].file));
    }
    QString error;
    if (!m_run.LoadShow(show, error))
        return Result::Bad(error);
    m_name = QFileInfo(path).fileName();
    m_lists = ListNames(show);
    m_position = 0;
    Changed();
    return Result::Ok();
}

Status ShowTarget::Snapshot() const {
    const TShowStatus run = m_run.Status();
    Status status;
    switch (run.state) {
    case TShowStatus::TState::Playing:
        status.state = m_request.Chasing() ? State::Chasing : State::Playing;
        break;
    case TShowStatus::TState::Paused:
        status.state = State::Paused;
        break;
    case TShowStatus::TState::Stopped:
        status.state = State::Stopped;
        break;
    }
    // While stopped, the position reported is the pending start point, not the run's position.
    status.positionCs = run.state == TShowStatus::TState::Stopped ? m_position : run.position;
    status.show = m_name;
    status.lists = m_lists;
    for (const TShowStatus::TOutput& out : run.outputs)
        status.outputs.push_back({out.output, out.sent, double(out.lateness.p99Us) / 1000.0, out.error});
    if (run.hasNext)
        status.next = NextCue{run.nextTime, run.nextBytes};
    // A timecode failure takes precedence over the run's own last error.
    status.error = m_timecodeError.isEmpty() ? run.lastError : m_timecodeError;
    status.chase = ChaseJson();
    return status;
}

QJsonObject ShowTarget::ChaseJson() const {
    if (!m_request.Chasing())
        return {};
    // While not armed (stopped) there is no chase to report, only what it would follow.
    QJsonObject chase{{QStringLiteral("source"), m_request.chaseSource->text},
                      {QStringLiteral("state"), QJsonValue()},
                      {QStringLiteral("text"), QJsonValue()},
                      {QStringLiteral("timecode"), QJsonValue()},
                      {QStringLiteral("fps"), QJsonValue()}};
    // Not armed: the state, text, timecode and fps keys stay null.
    if (!m_timecode || !m_run.Active())
        return chase;
    const TTimecodeStatus s = m_timecode->Status();
    chase[QStringLiteral("state")] = TimecodeStateName(s.state);
    chase[QStringLiteral("text")] = s.StateText();
    // The timecode and fps fields stay null until the chase has heard a timecode and found a rate.
    if (s.lastTimecode)
        chase[QStringLiteral("timecode")] = s.TimecodeText();
    if (s.rate)
        chase[QStringLiteral("fps")] = s.RateText();
    return chase;
}

void ShowTarget::SetChanged(std::function<void()> changed) {
    m_changed = std::move(changed);
}

void ShowTarget::Changed() const {
    if (m_changed)
        m_changed();
}

} // namespace remote
