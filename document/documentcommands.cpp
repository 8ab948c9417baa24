/*
 * Carries out the file commands of the editor on a TCueDocument: New, Open, Save, Save As, CSV
 * import and the question about unsaved changes, with every dialog asked through TDocumentPrompts.
 * Public commands give up, or queue themselves, while Running() answers true, open a
 * TCommandScope, and call Do* helpers, which nested steps share without passing that check again.
 * A queued command starts from the event loop once the outermost scope has ended. A successful
 * read or write records the file's disk stamp. After ExpectOnDisk, a file changed on disk is only
 * overwritten when the user confirms it.
 */
#include "documentcommands.h"

#include "cuedocument.h"
#include "cuelines.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <string_view>
#include <utility>

TDocumentCommands::TDocumentCommands(TCueDocument& document, TDocumentPrompts& prompts)
    : m_document(document)
    , m_prompts(prompts)
    , m_context(std::make_unique<QObject>()) {}

TDocumentCommands::~TDocumentCommands() = default;

// Scopes nest: one command may run inside another, and only the outermost one hands over the
// queued command.
TDocumentCommands::TCommandScope::TCommandScope(TDocumentCommands& commands)
    : m_commands(commands) {
    ++m_commands.m_depth;
}

TDocumentCommands::TCommandScope::~TCommandScope() {
    if (--m_commands.m_depth > 0 || !m_commands.m_queued)
        return;
    // Run from the event loop, not from the end of this command: the caller may still have steps of
    // its own to finish.
    QTimer::singleShot(0, m_commands.m_context.get(), std::exchange(m_commands.m_queued, {}));
}

// Holds a single command, so a later request replaces an earlier one that has not started yet.
void TDocumentCommands::Queue(std::function<void()> command) {
    m_queued = std::move(command);
}

std::function<void(const std::function<void()>&)> TDocumentCommands::Runner(const QString& text,
                                                                            std::atomic<bool>* cancel) {
    // m_busy is true for exactly as long as work runs, and is reset even when work throws. Without
    // RunLong, the work runs here on the caller's thread.
    return [this, text, cancel](const std::function<void()>& work) {
        struct TBusy {
            bool& busy;
            explicit TBusy(bool& flag)
                : busy(flag) {
                busy = true;
            }
            ~TBusy() { busy = false; }
            TBusy(const TBusy&) = delete;
            TBusy& operator=(const TBusy&) = delete;
        } const busy(m_busy);
        if (RunLong)
            RunLong(text, work, cancel);
        else
            work();
    };
}

bool TDocumentCommands::LoadFromFile(const QString& name) {
    if (Running())
        return false;
    const TCommandScope scope(*this);
    return DoLoad(name);
}

bool TDocumentCommands::DoLoad(const QString& name, v24::FileResult* result) {
    // Reset on every load, so a cancel left over from an earlier open cannot stop this one. The
    // same flag reaches both the runner and Load.
    m_cancelOpen = false;
    v24::FileResult read =
        m_document.Load(name, Runner(QStringLiteral("Datei wird geöffnet …"), &m_cancelOpen), &m_cancelOpen);
    const bool ok = static_cast<bool>(read);
    if (ok) {
        Stamped(name);
        if (AfterRead)
            AfterRead();
    }
    // Handed back also on failure, so OpenChosen can tell a cancel from an unreadable file.
    if (result != nullptr)
        *result = std::move(read);
    return ok;
}

bool TDocumentCommands::SaveToFile(const QString& name, QString* reason) {
    if (Running()) {
        if (reason != nullptr)
            *reason = QStringLiteral("Es wird gerade eine Datei gelesen oder geschrieben.");
        return false;
    }
    const TCommandScope scope(*this);
    return DoSave(name, reason);
}

bool TDocumentCommands::DoSave(const QString& name, QString* reason) {
    // BeforeWrite runs before Save sorts and encodes the list.
    if (BeforeWrite)
        BeforeWrite();
    const v24::FileResult written = m_document.Save(name, Runner(QStringLiteral("Datei wird gespeichert …")));
    if (written)
        Stamped(name);
    else if (reason != nullptr)
        *reason = written.reason;
    return static_cast<bool>(written);
}

void TDocumentCommands::Stamped(const QString& name) {
    m_stampName = name;
    m_stamp = StampOf(name);
    // Only ExpectOnDisk switches the check on; every read or write of our own switches it off
    // again.
    m_checkDisk = false;
}

TDiskStamp TDocumentCommands::StampFor(const QString& name) const {
    // An unknown stamp for an empty name or for any file other than the one stamped last.
    return !name.isEmpty() && name == m_stampName ? m_stamp : TDiskStamp{};
}

void TDocumentCommands::ExpectOnDisk(const QString& name, const TDiskStamp& stamp) {
    m_stampName = name;
    m_stamp = stamp;
    m_checkDisk = true;
}

bool TDocumentCommands::MayOverwrite(const QString& name) {
    // Only the file named in ExpectOnDisk is checked. For example, a stored size of 1000 and 1200
    // on disk now asks, and only Yes lets the write go on.
    if (!m_checkDisk || name != m_stampName)
        return true;
    const TDiskStamp now = StampOf(name);
    // A file that is gone holds nothing to lose.
    if (!now.Known() || now == m_stamp)
        return true;
    return m_prompts.Confirm(QStringLiteral("Die Datei %1 wurde geändert, seit die wiederhergestellten "
                                            "Änderungen begonnen haben.\n\nTrotzdem überschreiben ?")
                                 .arg(QDir::toNativeSeparators(name))) == TDocumentPrompts::TAnswer::Yes;
}

// A refused overwrite shows no error: the user chose it.
bool TDocumentCommands::SaveDocument(const QString& name) {
    if (!MayOverwrite(name))
        return false;
    QString reason;
    if (DoSave(name, &reason))
        return true;
    m_prompts.ShowError(QStringLiteral("Die Datei %1 wurde nicht gespeichert.\n\n%2")
                            .arg(QDir::toNativeSeparators(name), reason));
    return false;
}

bool TDocumentCommands::QuerySave() {
    if (Running())
        return false;
    const TCommandScope scope(*this);
    return DoQuerySave();
}

bool TDocumentCommands::DoQuerySave() {
    // true means the caller may go on and replace or close the document. No goes on without
    // saving, Cancel stops.
    if (!m_document.Modified())
        return true;
    const QString& fileName = m_document.FileName();
    const QString question =
        fileName.isEmpty() ? QStringLiteral("Änderungen speichern ?")
                           : QStringLiteral("Änderungen in ") + fileName + QStringLiteral(" speichern ?");
    switch (m_prompts.Confirm(question)) {
    case TDocumentPrompts::TAnswer::No:
        return true;
    case TDocumentPrompts::TAnswer::Cancel:
        return false;
    case TDocumentPrompts::TAnswer::Yes:
        break;
    }
    if (m_document.FileName().isEmpty()) {
        const QString name = m_prompts.ChooseSaveFile();
        // An empty name means the file dialog was cancelled, which stops the caller like Cancel.
        if (name.isEmpty())
            return false;
        m_document.SetFileName(name);
    }
    // A failed save answers false, so the caller keeps the unsaved changes.
    return SaveDocument(m_document.FileName());
}

bool TDocumentCommands::MayReplace() {
    // Before the command counts as running: what it hands over may ask about unsaved changes itself.
    return !BeforeReplace || BeforeReplace();
}

void TDocumentCommands::New() {
    if (Running() || !MayReplace())
        return;
    const TCommandScope scope(*this);
    if (!DoQuerySave())
        return;
    m_document.New();
    // The new document has no file on disk to guard.
    m_checkDisk = false;
}

void TDocumentCommands::Open() {
    if (Running() || !MayReplace())
        return;
    const TCommandScope scope(*this);
    if (!DoQuerySave())
        return;
    const QString name = m_prompts.ChooseOpenFile();
    if (name.isEmpty())
        return;
    OpenChosen(name);
}

void TDocumentCommands::OpenFile(const QString& name) {
    // Unlike Open, a request that arrives during a read or write waits and is tried again later
    // from the event loop, passing every check anew.
    if (Running()) {
        Queue([this, name] { OpenFile(name); });
        return;
    }
    if (!MayReplace())
        return;
    const TCommandScope scope(*this);
    if (!DoQuerySave())
        return;
    OpenChosen(name);
}

void TDocumentCommands::OpenChosen(const QString& name) {
    v24::FileResult read;
    // The file name changes only after a successful read. A failed read leaves the document as it
    // was and names why.
    if (DoLoad(name, &read))
        m_document.SetFileName(name);
    else if (read.cancelled)
        return; // the user's own choice: the document stays as it was
    else if (read.noMemory)
        m_prompts.ShowError(QStringLiteral("Die Datei %1 kann nicht geöffnet werden.\n\n%2")
                                .arg(QDir::toNativeSeparators(name), read.reason));
    else
        m_prompts.ShowError(QStringLiteral("Keine gültige Datei"));
}

void TDocumentCommands::ImportCsv(const QString& name) {
    if (Running()) {
        Queue([this, name] { ImportCsv(name); });
        return;
    }
    if (!MayReplace())
        return;
    const TCommandScope scope(*this);
    DoImportCsv(name);
}

void TDocumentCommands::DoImportCsv(const QString& name) {
    const QString shown = QDir::toNativeSeparators(name);
    QFile file(name);
    // The file is read and decoded before the question about unsaved changes, so a bad file is
    // reported without asking anything.
    if (!file.open(QIODevice::ReadOnly)) {
        m_prompts.ShowError(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden.\n\n%2").arg(shown, file.errorString()));
        return;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        m_prompts.ShowError(
            QStringLiteral("Die Datei %1 kann nicht gelesen werden.\n\n%2").arg(shown, file.errorString()));
        return;
    }
    cuelines::Decoded lines;
    cuelines::Error error;
    if (!cuelines::Decode(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), lines,
                          error)) {
        m_prompts.ShowError(QStringLiteral("Die Datei %1 enthält keine gültigen Cue-Zeilen.\n\n%2")
                                .arg(shown, QString::fromStdString(error.Message())));
        return;
    }
    if (!DoQuerySave())
        return;
    TV24List list = cuelines::ToList(std::move(lines));
    // In time order, as a file is read.
    list.Sort();
    // Import leaves the document untitled and modified, so the next Save asks for a name.
    m_document.Import(std::move(list));
    // The CSV file is not the one a later save writes, so there is nothing on disk to guard.
    m_checkDisk = false;
    if (AfterRead)
        AfterRead();
}

void TDocumentCommands::Save() {
    if (Running())
        return;
    const TCommandScope scope(*this);
    // An untitled document goes through the file dialog, as Save As does.
    if (m_document.FileName().isEmpty()) {
        ChooseAndSave();
        return;
    }
    SaveDocument(m_document.FileName());
}

void TDocumentCommands::SaveAs() {
    if (Running())
        return;
    const TCommandScope scope(*this);
    ChooseAndSave();
}

void TDocumentCommands::ChooseAndSave() {
    const QString name = m_prompts.ChooseSaveFile();
    // An empty name means the dialog was cancelled; nothing changes.
    if (name.isEmpty())
        return;
    // The name is taken before the write, so it stays even when the write fails.
    m_document.SetFileName(name);
    SaveDocument(m_document.FileName());
}
