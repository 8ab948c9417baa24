/*
 * Finds the program's state folder and manages recording journals in it. FindLeftJournals opens
 * every journal in a folder whose flock is free and keeps that descriptor open inside a
 * TLeftJournal, so the lock lasts exactly as long as the object. TCaptureJournal creates one
 * journal per recording and makes it the run's only sink. On Remove it detaches the journal from
 * the run before deleting the file, so the run never writes into a journal that is gone.
 */
#include "statefolder.h"

#include "recordingrun.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace recovery {

// For example, XDG_STATE_HOME=/srv/st gives /srv/st/kadenzo, while an unset, empty or relative
// value such as "st" gives the home folder's .local/state/kadenzo.
QString StateFolder() {
    const QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
    // The base directory rules ignore a relative path.
    const QString base = !xdg.isEmpty() && QDir::isAbsolutePath(xdg)
                             ? xdg
                             : QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/kadenzo");
}

TLeftJournal::TLeftJournal(QString path, int fd, playback::JournalContents contents)
    : m_path(std::move(path))
    , m_fd(fd)
    , m_contents(std::move(contents)) {}

// Closing the descriptor releases the flock, so another program can take the file up only after
// this object is destroyed.
TLeftJournal::~TLeftJournal() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TLeftJournal::Remove() {
    // Unlinked while still locked, so that nobody takes it up in between.
    return QFile::remove(m_path);
}

std::vector<std::unique_ptr<TLeftJournal>> FindLeftJournals(const QString& folder) {
    std::vector<std::unique_ptr<TLeftJournal>> found;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.journal")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        // Read-only is enough for flock; a file that cannot be opened is skipped without a
        // message.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // LOCK_NB makes a held lock fail at once instead of blocking the scan until the other
        // program ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // a running program holds it
            continue;
        }
        // Read by path while fd holds the lock; a file that does not read as a journal is closed
        // and left in the folder.
        playback::JournalContents contents = playback::ReadJournal(path);
        if (!contents.ok) {
            ::close(fd);
            continue;
        }
        found.push_back(std::make_unique<TLeftJournal>(path, fd, std::move(contents)));
    }
    // In the order the recordings began.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a->Contents().header.startMs < b->Contents().header.startMs;
    });
    return found;
}

bool TCaptureJournal::Begin(TRecordingRun& run, const QString& port, const wiretiming::LineParameters& line,
                            const TFramingRules& rules, QString& error) {
    // A journal left from an earlier Begin is detached and deleted first, so one object never owns
    // two journals.
    Remove(run);
    const QString folder = Folder.isEmpty() ? StateFolder() : Folder;
    if (!QDir().mkpath(folder)) {
        error =
            QStringLiteral("Der Ordner %1 für das Aufnahmeprotokoll kann nicht angelegt werden.").arg(folder);
        return false;
    }
    playback::JournalHeader header;
    // When the line parameters cannot be encoded, the header falls back to the V24 default
    // settings.
    header.settings = wiretiming::Encode(line).value_or(TV24List::DefaultSettings);
    header.line = line;
    header.startMs = QDateTime::currentMSecsSinceEpoch();
    header.rules = rules;
    header.port = port;
    // The local time to the millisecond plus the process id keeps the names of two programs
    // recording at the same moment apart.
    const QString name =
        QStringLiteral("aufnahme-%1-%2.journal")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
            .arg(QCoreApplication::applicationPid());
    m_journal = playback::RecordJournal::Create(QDir(folder).filePath(name), header, error);
    if (!m_journal)
        return false;
    // Cleared for the new journal, so that its failure is reported once as well.
    m_reported = false;
    run.SetSinks({m_journal.get()});
    return true;
}

QString TCaptureJournal::TakeFailure() {
    // Empty until the journal fails; after the first report it stays empty.
    if (!m_journal || m_reported || !m_journal->Failed())
        return {};
    m_reported = true;
    return m_journal->Error();
}

void TCaptureJournal::Remove(TRecordingRun& run) {
    if (!m_journal)
        return;
    // The run forgets the sink first, so no write can reach the journal while its file is being
    // removed.
    run.SetSinks({});
    m_journal->Remove();
    m_journal.reset();
}

} // namespace recovery
