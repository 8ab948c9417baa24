#pragma once

#include "recordjournal.h"

#include <QString>

#include <memory>
#include <vector>

class TRecordingRun;

// What the editor keeps so that nothing is lost when it dies: the journals of the recording
// window's captures in the user's state folder, and finding those a dead program left there.
namespace recovery {

// $XDG_STATE_HOME/kadenzo when that names an absolute folder, else ~/.local/state/kadenzo.
[[nodiscard]] QString StateFolder();

// A journal that a program which ended without removing it left in a folder. Its flock is held
// while this object lives, so that a second program starting at the same time does not offer it too.
class TLeftJournal {
public:
    TLeftJournal(QString path, int fd, playback::JournalContents contents);
    ~TLeftJournal();
    TLeftJournal(const TLeftJournal&) = delete;
    TLeftJournal& operator=(const TLeftJournal&) = delete;

    [[nodiscard]] const QString& Path() const { return m_path; }
    [[nodiscard]] const playback::JournalContents& Contents() const { return m_contents; }
    // Deletes the file (taken up or refused); true when it is gone.
    bool Remove();

private:
    QString m_path;
    int m_fd = -1;
    playback::JournalContents m_contents;
};

// Every *.journal in folder whose lock is free (its program is gone), the oldest recording first, with what
// it holds; files that are no journal are left alone.
[[nodiscard]] std::vector<std::unique_ptr<TLeftJournal>> FindLeftJournals(const QString& folder);

// The journal of one recording of the window: created in the state folder as a further sink of the
// run before it starts, removed once the capture went into a document or was dropped. When the
// program dies in between, the file stays and the next start offers it.
class TCaptureJournal {
public:
    // Before run starts: false with a German reason when no journal could be made (the recording may
    // start without one).
    bool Begin(TRecordingRun& run, const QString& port, const wiretiming::LineParameters& line,
               const TFramingRules& rules, QString& error);
    // The message once when the journal had to stop (a full disk); empty otherwise.
    [[nodiscard]] QString TakeFailure();
    // The capture is kept elsewhere or was dropped: the journal goes; run forgets it as a sink.
    void Remove(TRecordingRun& run);
    [[nodiscard]] bool Active() const { return m_journal != nullptr; }

    // Where the window's journals go; tests point it elsewhere. Empty: StateFolder().
    QString Folder;

private:
    std::unique_ptr<playback::RecordJournal> m_journal;
    bool m_reported = false;
};

} // namespace recovery
