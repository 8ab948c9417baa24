/*
 * Keeps a crash-recovery copy of the document on disk and finds the copies that dead programs left
 * behind. Document signals go to Changed, which arms the single-shot timer through Schedule. When
 * the timer fires, WriteNow packs the list on the GUI thread and Push queues it for the worker
 * thread that Run drives; Run writes or removes the copy and posts Done back to the GUI thread.
 * The queue, m_busy, m_stop, m_written and m_error are shared under m_mutex. m_writes, m_onDisk
 * and m_changedSince belong to the GUI thread, and m_fd, which holds the flock on the current
 * copy, belongs to the worker. FindLeftCopies takes only the copies whose lock is free.
 */
#include "autosave.h"

#include "durable.h"

#include "cuedocument.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace recovery {

namespace {

// A copy's name ends in this suffix, and its temporary file adds TempSuffix. FindLeftCopies looks
// for both patterns.
const QString CopySuffix = QStringLiteral(".recovery");
const QString TempSuffix = QStringLiteral(".tmp");

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The whole file behind fd; false when it cannot be read.
bool ReadAll(int fd, std::vector<std::uint8_t>& bytes) {
    // The buffer is sized from fstat, and pread reads at explicit offsets, so the descriptor's
    // position does not matter; an empty file returns true with no bytes.
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes before the fstat size is reached, as when the file shrank meanwhile,
        // counts as a failure rather than looping forever.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// Each cue takes 7 header bytes (time in host byte order, flag, aux byte, length) plus its own
// bytes; only Unpack in this same process reads the layout back.
void TDocumentAutosave::Pack(const TV24List& list, TSnapshot& snapshot) {
    snapshot.settings = list.Settings;
    snapshot.count = list.Count();
    std::vector<std::uint8_t>& packed = snapshot.cues;
    // Short messages, the usual case, fit without growing.
    packed.resize(static_cast<std::size_t>(list.Count()) * 12);
    std::size_t at = 0;
    for (const TV24Cue& cue : list) {
        // A 5-byte message needs 12 bytes, exactly the first guess per cue; a longer one grows the
        // buffer to the larger of double its size or what is needed.
        const std::size_t need = 7 + std::size_t{cue.Length};
        if (packed.size() - at < need)
            packed.resize(std::max(packed.size() * 2, at + need));
        std::uint8_t* out = packed.data() + at;
        std::memcpy(out, &cue.Time, 4);
        out[4] = cue.Flag ? 1 : 0;
        out[5] = cue.AuxByte;
        out[6] = cue.Length;
        cue.GetBytes(out + 7, cue.Length);
        at += need;
    }
    // Trims the buffer to the bytes actually used, so short messages leave no slack behind.
    packed.resize(at);
}

// Walks the bytes without checking them against cues.size(): the snapshot must come from Pack,
// with count entries laid out as Pack wrote them.
TV24List TDocumentAutosave::Unpack(const TSnapshot& snapshot) {
    TV24List list;
    list.Settings = snapshot.settings;
    const std::uint8_t* in = snapshot.cues.data();
    for (int i = 0; i < snapshot.count; ++i) {
        TV24Cue& cue = list.AddNew();
        std::memcpy(&cue.Time, in, 4);
        cue.Flag = in[4] != 0;
        cue.AuxByte = in[5];
        cue.Length = in[6];
        cue.SetBytes(in + 7, cue.Length);
        in += 7 + std::size_t{cue.Length};
    }
    return list;
}

TDocumentAutosave::TDocumentAutosave(TCueDocument& document, QString folder, int intervalMs)
    : m_document(document)
    , m_folder(std::move(folder))
    , m_intervalMs(std::max(0, intervalMs)) {
    // The local time to the millisecond plus the process id keep two programs sharing the folder
    // from picking the same name.
    m_path = QDir(m_folder).filePath(
        QStringLiteral("dokument-%1-%2%3")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")))
            .arg(QCoreApplication::applicationPid())
            .arg(CopySuffix));
    m_timer.setSingleShot(true);
    // Every connection uses m_context as receiver, so the destructor's one disconnect by context
    // drops them all; the lambdas run on the GUI thread.
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { WriteNow(); });
    const auto changed = [this] { Changed(); };
    QObject::connect(&m_document, &TCueDocument::ListChanged, &m_context, changed);
    QObject::connect(&m_document, &TCueDocument::ListReset, &m_context, changed);
    QObject::connect(&m_document, &TCueDocument::SettingsChanged, &m_context, changed);
    QObject::connect(&m_document, &TCueDocument::ModifiedChanged, &m_context, changed);
    QObject::connect(&m_document, &TCueDocument::FileNameChanged, &m_context, changed);
}

// Order matters: timer and signals go first so nothing queues a new copy; Discard then queues the
// removal, and Run drains its queue before it returns, so the join waits for the removal. The
// descriptor is closed only after the worker is gone.
TDocumentAutosave::~TDocumentAutosave() {
    m_timer.stop();
    QObject::disconnect(&m_document, nullptr, &m_context, nullptr);
    // A normal end: what was not saved was answered for; the copy goes.
    Discard();
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

void TDocumentAutosave::Changed() {
    if (!m_document.Modified()) {
        Discard();
        return;
    }
    // Only the first change that is in no copy yet starts the clock, so a steady stream of edits
    // cannot push the copy back forever.
    if (!m_changedSince.isValid())
        m_changedSince.start();
    // While a write is out (m_writes > 0), no timer is armed; Done schedules once the last one
    // comes back.
    if (m_writes == 0)
        Schedule();
}

void TDocumentAutosave::Schedule() {
    if (m_timer.isActive() || !m_changedSince.isValid())
        return;
    // Remaining wait is the interval less the time since the first pending change: with 10000 ms
    // and a change 4000 ms old the timer fires in 6000 ms, and an overdue change gets 0, the next
    // event-loop turn.
    m_timer.start(static_cast<int>(std::max<qint64>(0, m_intervalMs - m_changedSince.elapsed())));
}

void TDocumentAutosave::WriteNow() {
    m_timer.stop();
    if (!m_document.Modified())
        return;
    // The only work of the GUI thread: the copy of the list the worker encodes.
    auto snapshot = std::make_shared<TSnapshot>();
    try {
        Pack(m_document.List(), *snapshot);
    } catch (const std::bad_alloc&) {
        // The document stays as it is; the next change tries again.
        const QString error =
            QStringLiteral("Nicht genügend Arbeitsspeicher für die Wiederherstellungsdatei.");
        {
            const std::lock_guard lock(m_mutex);
            m_error = error;
        }
        Report(false, error);
        return;
    }
    snapshot->name = m_document.FileName();
    // Without a Stamp callback the copy carries an empty stamp.
    snapshot->stamp = Stamp ? Stamp(snapshot->name) : TDiskStamp{};
    snapshot->writtenMs = QDateTime::currentMSecsSinceEpoch();
    // Changes after this point belong to the next copy and start a new interval.
    m_changedSince.invalidate();
    ++m_writes;
    // Marks that a copy may now exist, so a later Discard queues its removal.
    m_onDisk = true;
    Push({std::move(snapshot)});
}

void TDocumentAutosave::Discard() {
    m_timer.stop();
    m_changedSince.invalidate();
    // Queues at most one removal per copy handed over; with nothing written there is nothing to
    // remove.
    if (!std::exchange(m_onDisk, false))
        return;
    Push({});
}

void TDocumentAutosave::Push(TJob job) {
    {
        const std::lock_guard lock(m_mutex);
        // A copy that waits is out of date once another one or the removal follows it.
        while (!m_jobs.empty() && m_jobs.back().snapshot) {
            m_jobs.pop_back();
            --m_writes; // it will not come back
        }
        // After the loop the back, if any, is a removal; one removal is enough.
        if (!job.snapshot && !m_jobs.empty())
            return; // a removal waits already
        m_jobs.push_back(std::move(job));
        // The worker starts with the first job and lives until the destructor sets m_stop.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
    }
    m_wake.notify_one();
}

void TDocumentAutosave::Flush() {
    std::unique_lock lock(m_mutex);
    // m_busy covers the job Run has popped but not finished, so an empty queue alone does not end
    // the wait.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

std::int64_t TDocumentAutosave::CopiesWritten() const {
    const std::lock_guard lock(m_mutex);
    return m_written;
}

QString TDocumentAutosave::LastError() const {
    const std::lock_guard lock(m_mutex);
    return m_error;
}

// The lock is held while waiting and released only around Write and Remove, so the GUI thread can
// queue meanwhile. When m_stop is set the loop still runs every job that is queued.
void TDocumentAutosave::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // m_stop, and nothing left to do
        TJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Set before unlocking so that Flush cannot see an empty queue while this job runs.
        m_busy = true;
        lock.unlock();
        QString error;
        bool ok = true;
        if (job.snapshot)
            ok = Write(*job.snapshot, error);
        else
            Remove();
        const bool wrote = job.snapshot != nullptr;
        // The snapshot is released before the lock is taken again.
        job = {};
        lock.lock();
        // Only writes post Done, because only writes are counted in m_writes; m_error becomes
        // empty after a success.
        if (wrote) {
            m_written += ok ? 1 : 0;
            m_error = error;
            // Back on the GUI thread: changes made meanwhile get their interval now.
            QMetaObject::invokeMethod(
                &m_context, [this, ok, error] { Done(ok, error); }, Qt::QueuedConnection);
        }
        m_busy = false;
        m_idle.notify_all();
    }
}

void TDocumentAutosave::Done(bool ok, const QString& error) {
    // One call per write that ran. When none is left and the document is still modified, the
    // changes made meanwhile get their interval, counted from the first of them.
    --m_writes;
    Report(ok, error);
    if (m_writes == 0 && m_document.Modified())
        Schedule();
}

void TDocumentAutosave::Report(bool ok, const QString& error) {
    if (ok) {
        m_failing = false;
        return;
    }
    // Failed is called only for the first failure of a run; the next success resets it.
    if (std::exchange(m_failing, true))
        return;
    if (Failed)
        Failed(error);
}

bool TDocumentAutosave::Write(const TSnapshot& snapshot, QString& error) {
    TV24List list;
    try {
        list = Unpack(snapshot);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("Nicht genügend Arbeitsspeicher für die Wiederherstellungsdatei.");
        return false;
    }
    TCopyParts parts;
    if (!EncodeCopyParts(list, snapshot.name, snapshot.writtenMs, snapshot.stamp, parts, error))
        return false;
    if (!QDir().mkpath(m_folder)) {
        error = QStringLiteral("Der Ordner %1 für Wiederherstellungsdateien kann nicht angelegt werden.")
                    .arg(QDir::toNativeSeparators(m_folder));
        return false;
    }
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray temp = QFile::encodeName(m_path + TempSuffix);
    ::unlink(temp.constData()); // a write of ours that failed half-way
    // O_EXCL refuses a file that reappeared after the unlink; 0600 keeps the copy to its owner.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error =
            QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path + TempSuffix), SystemError(errno));
        return false;
    }
    // Locked before it gets the copy's name: there is no moment in which another program could take
    // it for the copy of a dead one.
    ::flock(fd, LOCK_EX);
    if (!durable::WriteAll(fd, parts.head.data(), parts.head.size()) ||
        !durable::WriteAll(fd, parts.file.data(), parts.file.size()) ||
        !durable::WriteAll(fd, parts.tail.data(), parts.tail.size()) || ::fsync(fd) != 0 ||
        ::rename(temp.constData(), path.constData()) != 0) {
        // errno is read before the cleanup calls below can change it.
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), SystemError(errno));
        ::unlink(temp.constData());
        ::close(fd);
        return false;
    }
    // Makes the rename durable. Closing the old descriptor then releases the lock on the copy the
    // rename replaced, while the new descriptor keeps the lock on the new copy.
    durable::SyncFolder(m_folder);
    if (m_fd >= 0)
        ::close(m_fd); // the copy before, unlinked by the rename
    m_fd = fd;
    return true;
}

void TDocumentAutosave::Remove() {
    // -1 means this object has no copy on disk: none was written, the last write failed before its
    // rename, or it was already removed.
    if (m_fd < 0)
        return;
    // Unlinked while still locked, so that nobody takes it up in between.
    ::unlink(QFile::encodeName(m_path).constData());
    durable::SyncFolder(m_folder);
    ::close(m_fd);
    m_fd = -1;
}

// fd is the descriptor FindLeftCopies locked; keeping it open keeps the lock until the destructor
// closes it.
TLeftCopy::TLeftCopy(QString path, int fd, TCopyContents contents)
    : m_path(std::move(path))
    , m_fd(fd)
    , m_contents(std::move(contents)) {}

TLeftCopy::~TLeftCopy() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TLeftCopy::Remove() {
    // Removes by path while the descriptor stays open, so the lock lasts until this object goes;
    // the folder is synced only when the file is gone.
    const bool gone = QFile::remove(m_path);
    if (gone)
        durable::SyncFolder(QFileInfo(m_path).absolutePath());
    return gone;
}

QString TLeftCopy::SetAside() {
    // The new name matches neither pattern FindLeftCopies looks for, so the file is not offered
    // again.
    QString aside = m_path + QStringLiteral(".beschaedigt");
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) != 0)
        return {};
    return aside;
}

std::vector<std::unique_ptr<TLeftCopy>> FindLeftCopies(const QString& folder) {
    std::vector<std::unique_ptr<TLeftCopy>> found;
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({u'*' + CopySuffix, u'*' + CopySuffix + TempSuffix}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        const QByteArray name = QFile::encodeName(path);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Non-blocking exclusive lock: it fails while a live program holds the copy.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd); // a running program holds it
            continue;
        }
        // The owner may have renamed a newer copy over this name after it was opened: what the lock was
        // taken on must still be the file the name gives.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::stat(name.constData(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            continue;
        }
        if (path.endsWith(TempSuffix)) {
            ::unlink(name.constData()); // half a write of a program that died
            ::close(fd);
            continue;
        }
        std::vector<std::uint8_t> bytes;
        TCopyContents contents;
        try {
            // A file that cannot be read or decoded is still returned, with its reason, so the
            // caller can set it aside.
            if (ReadAll(fd, bytes))
                contents = DecodeCopy(bytes);
            else
                contents.reason =
                    QStringLiteral("Die Datei kann nicht gelesen werden: %1").arg(SystemError(errno));
        } catch (const std::bad_alloc&) {
            contents.reason =
                QStringLiteral("Nicht genügend Arbeitsspeicher für die Wiederherstellungsdatei.");
        }
        found.push_back(std::make_unique<TLeftCopy>(path, fd, std::move(contents)));
    }
    // In the order they were written; those that cannot be read first, to be told about at once.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const TCopyContents& x = a->Contents();
        const TCopyContents& y = b->Contents();
        if (x.ok != y.ok)
            return !x.ok;
        return x.copy.writtenMs < y.copy.writtenMs;
    });
    return found;
}

} // namespace recovery
