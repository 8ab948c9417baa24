#include "showtarget.h"

#include "showname.h"
#include "v24file.h"

#include <QFileInfo>

#include <utility>

namespace remote {

namespace {

QStringList ListNames(const showfile::Show& show) {
    QStringList names;
    for (std::size_t i = 0; i < show.entries.size(); ++i)
        if (show.entries[i].enabled)
            names << QFileInfo(show.entries[i].file).fileName();
    return names;
}

} // namespace

ShowTarget::ShowTarget() {
    QObject::connect(&m_run, &TShowRun::Progressed, &m_run, [this](const TShowStatus&) { Changed(); });
    QObject::connect(&m_run, &TShowRun::Ended, &m_run, [this] {
        m_position = 0;
        Changed();
    });
}

bool ShowTarget::LoadFirst(const QString& path, const QString& output, QString& error) {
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
        if (!m_run.Load(path, error))
            return false;
        m_lists = ListNames(m_run.Show());
    }
    m_name = QFileInfo(path).fileName();
    m_position = 0;
    return true;
}

Result ShowTarget::Start(const StartRange& range) {
    if (m_run.Active())
        m_run.Stop();
    QString error;
    const std::int32_t from = range.from.value_or(std::int32_t(m_position));
    if (!m_run.Start(from, range.to, range.loops, error))
        return Result::Bad(error);
    Changed();
    return Result::Ok();
}

Result ShowTarget::Stop() {
    m_run.Stop();
    m_position = 0;
    Changed();
    return Result::Ok();
}

Result ShowTarget::Pause() {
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
    const showfile::Result read = showfile::Read(path, show);
    if (!read.ok)
        return Result::Bad(read.reason);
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
        status.state = State::Playing;
        break;
    case TShowStatus::TState::Paused:
        status.state = State::Paused;
        break;
    case TShowStatus::TState::Stopped:
        status.state = State::Stopped;
        break;
    }
    status.positionCs = run.state == TShowStatus::TState::Stopped ? m_position : run.position;
    status.show = m_name;
    status.lists = m_lists;
    for (const TShowStatus::TOutput& out : run.outputs)
        status.outputs.push_back({out.output, out.sent, double(out.lateness.p99Us) / 1000.0, out.error});
    if (run.hasNext)
        status.next = NextCue{run.nextTime, run.nextBytes};
    status.error = run.lastError;
    return status;
}

void ShowTarget::SetChanged(std::function<void()> changed) {
    m_changed = std::move(changed);
}

void ShowTarget::Changed() const {
    if (m_changed)
        m_changed();
}

} // namespace remote
