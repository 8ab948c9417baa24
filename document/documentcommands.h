#pragma once

#include "diskstamp.h"
#include "documentprompts.h"
#include "v24file.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class TCueDocument;

// New, Open, Save, Save as and the question about unsaved changes, on one document, asking through
// prompts. Whoever shows the document ends an open cell edit before calling these and in BeforeWrite.
//
// One command at a time: while a command runs (a file being read or written by RunLong, a question
// or a file dialog open), a command that would save or replace the document does not run inside it.
// A dropped file (OpenFile, ImportCsv) waits and is taken up once the running command has ended; New,
// Open, Save, Save as and the question asked before closing are refused (QuerySave answers false, so
// the window stays open).
class TDocumentCommands {
public:
    TDocumentCommands(TCueDocument& document, TDocumentPrompts& prompts);
    ~TDocumentCommands();
    TDocumentCommands(const TDocumentCommands&) = delete;
    TDocumentCommands& operator=(const TDocumentCommands&) = delete;

    // Runs before every write, so that an edit still open is saved too.
    std::function<void()> BeforeWrite;
    // Runs the reading or writing of a file, which may take long, with text saying what is done; the
    // work runs on another thread and RunLong returns once it has finished. Empty: run here. cancel,
    // when not null, may be set while the work runs to stop it (an open then changes nothing).
    std::function<void(const QString& text, const std::function<void()>& work, std::atomic<bool>* cancel)>
        RunLong;
    // Runs once a file read or imported has replaced the document, before the command ends and while
    // user input is still held back: a view that takes a long list in pieces finishes here.
    std::function<void()> AfterRead;
    // Runs before New, Open and a dropped file replace the document, ahead of the question about
    // unsaved changes: work that belongs to the document (a recording) ends here and hands over what it
    // holds. False stops the command.
    std::function<bool()> BeforeReplace;

    // True while a command runs; Busy() only while a file is being read or written.
    [[nodiscard]] bool Running() const { return m_depth > 0; }
    [[nodiscard]] bool Busy() const { return m_busy; }

    // Asks about unsaved changes; false means the caller stops.
    bool QuerySave();
    void New();
    void Open();
    void Save();
    void SaveAs();
    // Open with the file already chosen (a file dropped on the window): asks about unsaved changes,
    // then reads it, or shows "Keine gültige Datei".
    void OpenFile(const QString& name);
    // A CSV file of cue lines as a new, unsaved document. The file is read first: one that cannot be
    // read or holds a bad line shows an error box (naming line and column) and changes nothing; then
    // unsaved changes are asked about as New does.
    void ImportCsv(const QString& name);

    // Reads a file into the document; false (nothing changed) when it is no V24 file, or while
    // another command runs.
    bool LoadFromFile(const QString& name);
    // Writes the document; false with the reason when it failed or another command runs. Reports
    // nothing.
    bool SaveToFile(const QString& name, QString* reason = nullptr);

    // The stamp of name as these commands last read or wrote it (unknown for any other file).
    [[nodiscard]] TDiskStamp StampFor(const QString& name) const;
    // A document taken up from a recovery copy: name was stamp when its changes began. A save to name
    // asks first (Ja writes, Nein and Abbrechen keep the file) when the file is no longer so, unless
    // it is gone; a read or a write of a file ends the check.
    void ExpectOnDisk(const QString& name, const TDiskStamp& stamp);

private:
    // Marks a command as running for its lifetime; the outermost one, when it ends, hands a file
    // dropped meanwhile to the event loop.
    class TCommandScope {
    public:
        explicit TCommandScope(TDocumentCommands& commands);
        ~TCommandScope();
        TCommandScope(const TCommandScope&) = delete;
        TCommandScope& operator=(const TCommandScope&) = delete;

    private:
        TDocumentCommands& m_commands;
    };

    bool DoQuerySave();
    // BeforeReplace's answer (true without one).
    bool MayReplace();
    bool DoLoad(const QString& name, v24::FileResult* result = nullptr);
    bool DoSave(const QString& name, QString* reason);
    // Remembers a dropped file until the running command has ended; the last one dropped wins.
    void Queue(std::function<void()> command);
    void DoImportCsv(const QString& name);

    // Reads the chosen file, or shows "Keine gültige Datei" (or why it does not fit into memory).
    void OpenChosen(const QString& name);
    // Runs work through RunLong (or here), marked Busy meanwhile; with cancel, the work may be stopped.
    [[nodiscard]] std::function<void(const std::function<void()>&)>
    Runner(const QString& text, std::atomic<bool>* cancel = nullptr);
    void ChooseAndSave();
    // SaveToFile, and an error box naming the file when it fails.
    bool SaveDocument(const QString& name);
    // False when the file changed on disk since the changes of a recovered document began and the
    // user keeps it.
    bool MayOverwrite(const QString& name);
    void Stamped(const QString& name);

    TCueDocument& m_document;
    TDocumentPrompts& m_prompts;
    int m_depth = 0;
    bool m_busy = false;
    // Set to stop the open that runs.
    std::atomic<bool> m_cancelOpen = false;
    std::function<void()> m_queued;
    // Context of a dropped file handed to the event loop: it goes with these commands.
    std::unique_ptr<QObject> m_context;
    // The file as last read or written here, and whether a save to it compares first.
    QString m_stampName;
    TDiskStamp m_stamp;
    bool m_checkDisk = false;
};
