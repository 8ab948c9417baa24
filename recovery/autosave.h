#pragma once

#include "documentcopy.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TCueDocument;

namespace recovery {

// Keeps a recovery copy of one document in the state folder while it has unsaved changes.
//
// The first change that leaves the document modified starts the interval; at its end the GUI thread
// only copies the list, packed tight (an immutable snapshot), and hands it to a worker thread of this object,
// which encodes it, writes it to a temporary file, fsyncs it, renames it over the last copy and fsyncs the
// folder. Changes made meanwhile start the next interval counted from the first of them. A save, New,
// an open or anything else that clears Modified removes the copy, and so does the end of this object
// (a normal exit). The copy is held with flock for the whole life of the program (the lock goes with
// each new file, taken before the rename), so that only copies of dead programs are offered.
class TDocumentAutosave {
public:
    static constexpr int DefaultIntervalMs = 10'000;

    // folder: where the copy goes (made when first needed).
    TDocumentAutosave(TCueDocument& document, QString folder, int intervalMs = DefaultIntervalMs);
    ~TDocumentAutosave();
    TDocumentAutosave(const TDocumentAutosave&) = delete;
    TDocumentAutosave& operator=(const TDocumentAutosave&) = delete;

    // The stamp of the document's file when it was last read or written (for the check before a
    // recovered document overwrites it). Empty: unknown.
    std::function<TDiskStamp(const QString& name)> Stamp;
    // Told on the GUI thread, with the German reason, when a copy could not be made after the last
    // one was (or none was tried yet): once per run of failures, so that a full disk is reported
    // once, not at every interval. The window tells the user that only a save keeps the changes.
    std::function<void(const QString& error)> Failed;

    [[nodiscard]] const QString& Path() const { return m_path; }
    [[nodiscard]] int IntervalMs() const { return m_intervalMs; }
    // Takes the snapshot now and hands it to the worker (when the document is modified); the
    // interval's timer runs this.
    void WriteNow();
    // Returns once the worker has done everything handed to it so far (tests, benchmarks, the end).
    void Flush();
    // Copies written since the start; the reason of the last failure (German), empty after a success.
    [[nodiscard]] std::int64_t CopiesWritten() const;
    [[nodiscard]] QString LastError() const;

private:
    // The list packed tight: per cue its time (4 bytes), flag, aux byte, length and bytes. Smaller and
    // quicker to make than a copy of the list's cues, which the worker rebuilds from it.
    struct TSnapshot {
        std::uint8_t settings = TV24List::DefaultSettings;
        int count = 0;
        std::vector<std::uint8_t> cues;
        QString name;
        TDiskStamp stamp;
        std::int64_t writtenMs = 0;
    };
    struct TJob {
        std::shared_ptr<const TSnapshot> snapshot; // null: remove the copy
    };

    static void Pack(const TV24List& list, TSnapshot& snapshot);
    [[nodiscard]] static TV24List Unpack(const TSnapshot& snapshot);
    void Changed();
    void Schedule();
    void Discard();
    void Push(TJob job);
    void Run();
    // Worker: writes one copy, or removes it; false with the reason in error.
    bool Write(const TSnapshot& snapshot, QString& error);
    void Remove();
    void Done(bool ok, const QString& error);
    void Report(bool ok, const QString& error);

    TCueDocument& m_document;
    QString m_folder;
    QString m_path;
    int m_intervalMs;
    // GUI thread.
    QObject m_context;
    QTimer m_timer;
    QElapsedTimer m_changedSince; // valid while a change is in no copy yet
    int m_writes = 0;             // writes handed over that have neither come back nor been dropped
    bool m_onDisk = false;        // a write was handed over since the last removal
    bool m_failing = false;       // the last copy failed, and Failed was told
    // Shared with the worker.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<TJob> m_jobs;
    bool m_busy = false;
    bool m_stop = false;
    std::int64_t m_written = 0;
    QString m_error;
    std::thread m_thread;
    // Worker only: the locked file the path names now, -1 while there is none.
    int m_fd = -1;
};

// A recovery copy that a program which ended without removing it left in the state folder. Its lock
// is held while this object lives, so that a second program starting at the same time does not offer
// it too.
class TLeftCopy {
public:
    TLeftCopy(QString path, int fd, TCopyContents contents);
    ~TLeftCopy();
    TLeftCopy(const TLeftCopy&) = delete;
    TLeftCopy& operator=(const TLeftCopy&) = delete;

    [[nodiscard]] const QString& Path() const { return m_path; }
    [[nodiscard]] const TCopyContents& Contents() const { return m_contents; }
    // Deletes the file; true when it is gone.
    bool Remove();
    // A copy that cannot be read is renamed so that it is not offered again but stays for whoever
    // wants to look at it; answers the new path, empty when the rename failed.
    QString SetAside();

private:
    QString m_path;
    int m_fd = -1;
    TCopyContents m_contents;
};

// Every copy in folder whose lock is free, readable or not, the oldest first; temporary files a dead
// program left are deleted.
[[nodiscard]] std::vector<std::unique_ptr<TLeftCopy>> FindLeftCopies(const QString& folder);

} // namespace recovery
