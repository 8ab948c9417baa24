/*
 * Tests the cue-list window's document commands (New, Open, Save, Save as, Exit and the close box)
 * against a real shown window. Each test makes a fresh temporary folder of V24 files, fills the
 * window with a two-cue document and starts a TModalScript that answers the boxes and file dialogs
 * in order and records what appeared. After the command it checks the file name, caption, modified
 * flag, status bar, cue list, grid cursor and every byte in the folder. Data rows give the answers
 * ("steps") and expected boxes ("shown"), where "file:<name>" and "<dir>" are expanded against the
 * folder first. Further tests call LoadFromFile and SaveToFile directly and make saves fail on a
 * folder, a missing path, a read-only or full file system or a file size limit. Others cover the
 * dialogs' remembered names, session end and destroying the window with an edit open.
 */
#include "cuegrid.h"
#include "cuetablemodel.h"
#include "documentcues.h"
#include "filesizelimit.h"
#include "formparts.h"
#include "machineskip.h"
#include "mainform.h"
#include "modalscript.h"
#include "mountsandbox.h"
#include "statusbar.h"
#include "testinipath.h"
#include "toolbar.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>

namespace {

// One record to write: a time of which only the low 24 bits are stored, and data whose length is
// stored in a single byte.
struct Rec {
    std::int32_t time;
    QByteArray data;
};

// A V24 file as the format lays it out, built here byte by byte.
QByteArray V24(int settings, const QList<Rec>& records) {
    // All records share one size: the longest data plus a 6-byte head (three time bytes, two zero
    // bytes, one length byte). For "CCC" and "A" the size is 9, and the "A" record is padded with
    // zeros.
    qsizetype longest = 0;
    for (const Rec& rec : records)
        longest = std::max(longest, rec.data.size());
    const qsizetype size = longest + 6;
    // The header is 512 bytes, all zero except the 16-byte signature at offset 0, the record size
    // at byte 16 and the settings at byte 20. Records start at offset 512.
    QByteArray bytes(512, '\0');
    bytes.replace(0, 16, QByteArray("V24-FILE V2.0\r\n\x1A", 16));
    bytes[16] = char(size);
    bytes[20] = char(settings);
    for (const Rec& rec : records) {
        QByteArray record(size, '\0');
        // The time goes in little-endian order into bytes 0 to 2. For example, 9050 = 0x235A gives
        // 5A 23 00.
        record[0] = char(rec.time & 0xFF);
        record[1] = char((rec.time >> 8) & 0xFF);
        record[2] = char((rec.time >> 16) & 0xFF);
        record[5] = char(rec.data.size());
        record.replace(6, rec.data.size(), rec.data);
        // Records go out in the order given, not sorted. Good lists 300 before 100, so a reader's
        // sorting shows in the result.
        bytes += record;
    }
    return bytes;
}

// The document each test starts with, in list order, and the file a save of it must give.
const QStringList StartCues{u"9050:AB"_qs, u"100:Z"_qs};
// StartCues sorted by time: the list order a save leaves behind.
const QStringList SortedStartCues{u"100:Z"_qs, u"9050:AB"_qs};
// A save of the start document must write its records in ascending time under the settings value
// the tests expect a fresh document to hold.
const QByteArray SavedStart = V24(99, {{100, "Z"}, {9050, "AB"}});

// Files lying in the test folder from the start.
const QByteArray OldDoc = V24(99, {{5, "old"}});
// Its records are out of time order and its settings differ from 99, so a successful open shows
// both the sort (GoodCues) and the new settings.
const QByteArray Good = V24(254, {{300, "CCC"}, {100, "A"}});
const QStringList GoodCues{u"100:A"_qs, u"300:CCC"_qs};
// One byte short of the 512-byte header.
const QByteArray Short = Good.left(511);
// Only byte 13, inside the signature, is changed; header size and records stay well-formed, so
// only the signature check can reject it.
const QByteArray BadSignature = QByteArray(Good).replace(13, 1, "x");

// The window title expected for a file name; KADENZO_VERSION is pasted in as a string literal, and
// an empty name gives "<>".
QString Caption(const QString& fileName) {
    return u" ORVANDE Kadenzo  V" KADENZO_VERSION "   <"_qs + fileName + u"> "_qs;
}

// Builds a cue by hand with Length set from the data size, truncated to 8 bits, and each byte put
// in through SetByte.
TV24Cue MakeCue(std::int32_t time, const QByteArray& data) {
    TV24Cue cue;
    cue.Time = time;
    cue.Length = static_cast<std::uint8_t>(data.size());
    for (int i = 0; i < data.size(); ++i)
        cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(data[i]));
    return cue;
}

// The start document, as editing it would have left the window.
void Fill(TMainForm& form, bool modified, const QString& fileName) {
    // The cues go in out of time order, so StartCues differs from SortedStartCues and a check can
    // tell whether a command sorted the list by saving it.
    AddCues(form, {MakeCue(9050, "AB"), MakeCue(100, "Z")});
    form.SetFileName(fileName);
    form.SetModified(modified);
}

// The cues as "time:ASCII", in list order.
QStringList Cues(const TMainForm& form) {
    QStringList cues;
    // Only the first Length bytes of each cue are read, and they are turned to text as Latin-1 so
    // that every byte becomes one character. For example, time 100 with data "Z" gives "100:Z".
    for (const TV24Cue& cue : form.Document()->List()) {
        QByteArray data;
        for (int i = 0; i < cue.Length; ++i)
            data += char(cue.GetByte(static_cast<std::uint8_t>(i)));
        cues += QString::number(cue.Time) + u':' + QString::fromLatin1(data);
    }
    return cues;
}

void Show(TMainForm& form) {
    form.show();
    form.activateWindow();
    // Key clicks and modal boxes need an active window; a failed wait only returns from this
    // helper, with the test already marked failed.
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Opens the grid's editor on a cell by typing into it.
void Type(TMainForm& form, int col, int row, const QByteArray& keys) {
    // The grid gets focus first, and keys go to whatever has focus. The first key opens the
    // in-place editor and takes focus there, so the later keys land in the editor.
    GridOf(form)->setFocus();
    GridOf(form)->SetRow(row);
    GridOf(form)->SetCol(col);
    for (const char c : keys)
        QTest::keyClick(QApplication::focusWidget(), c);
    // After the last key the edit must still be open, not ended.
    QVERIFY(GridOf(form)->EditorMode());
}

// A folder for one test, with the files every test may use.
class TFolder {
public:
    // Every test folder starts with these four files; Snapshot comparisons take them as the
    // baseline.
    TFolder() {
        Put(u"doc.v24"_qs, OldDoc);
        Put(u"good.v24"_qs, Good);
        Put(u"short.v24"_qs, Short);
        Put(u"badsig.v24"_qs, BadSignature);
    }

    // As the window keeps a name: the file dialog's path in the system's notation.
    [[nodiscard]] QString Path(const QString& name) const {
        // Native separators, so the result compares equal to the name the window keeps from its
        // file dialog.
        return QDir::toNativeSeparators(m_dir.filePath(name));
    }

    void Put(const QString& name, const QByteArray& bytes) const {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A short write fails the check here rather than leaving a shorter file for the test to
        // read.
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Every file and folder below, by relative path: a file's bytes, "<folder>" for a folder.
    [[nodiscard]] QMap<QString, QByteArray> Snapshot() const {
        QMap<QString, QByteArray> entries;
        // Hidden and system entries are included, so a stray temporary file from a failed save
        // still shows up. Walking subfolders catches content such as "target.v24/keep".
        QDirIterator it(m_dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Keys are relative to the folder, such as "doc.v24" or "read-only/doc.v24", matching
            // the names tests use for savedTo and folder.Put.
            const QString name = QDir(m_dir.path()).relativeFilePath(path);
            if (it.fileInfo().isDir()) {
                entries[name] = "<folder>";
                continue;
            }
            QFile file(path);
            // A file that cannot be opened still gets an entry, so it appears in the key
            // comparison instead of vanishing.
            entries[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
        return entries;
    }

    // Expanded step and expectation texts: "file:<name>" and "<dir>" point into this folder.
    [[nodiscard]] QStringList Expand(QStringList texts) const {
        // The list is taken by value and edited in place; the caller's list stays unchanged.
        for (QString& text : texts) {
            if (text.startsWith(u"file:"))
                text = u"file:"_qs + Path(text.mid(5));
            // "<dir>" becomes this folder's path, so texts such as DocQuestion name the same file
            // the window's question names.
            text.replace(u"<dir>"_qs, QDir::toNativeSeparators(m_dir.path()));
        }
        return texts;
    }

private:
    // QTemporaryDir gives each TFolder a folder of its own and removes it with its contents when
    // destroyed.
    QTemporaryDir m_dir;
};

void CompareFiles(const QMap<QString, QByteArray>& actual, const QMap<QString, QByteArray>& expected) {
    // The key sets are compared first, so a file added or lost fails with both lists shown. Then
    // each file is compared byte for byte, naming the one that differs.
    QCOMPARE(actual.keys(), expected.keys());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(actual.value(it.key()) == it.value(), qPrintable(it.key() + u" differs"_qs));
}

// "*" in the expected list stands for a box of Qt's own, whose texts are not ours.
void CompareShown(QStringList shown, const QStringList& expected) {
    // Only positions present in both lists are masked, so a box missing or extra still fails the
    // comparison. For example, shown {"SaveDialog", <Qt text>} against {"SaveDialog", "*"}
    // compares equal.
    for (qsizetype i = 0; i < std::min(shown.size(), expected.size()); ++i)
        if (expected[i] == u"*")
            shown[i] = u"*"_qs;
    QCOMPARE(shown, expected);
}

// A session end as the session manager offers it, recording what the window did with it.
class TFakeSessionEnd : public TMainForm::TSessionEnd {
public:
    // interaction decides what AllowsInteraction reports to the window. Released and Cancelled
    // record which of the two answers the window gave.
    explicit TFakeSessionEnd(bool interaction)
        : m_interaction(interaction) {}
    bool AllowsInteraction() override { return m_interaction; }
    void Release() override { Released = true; }
    void Cancel() override { Cancelled = true; }

    bool Released = false;
    bool Cancelled = false;

private:
    bool m_interaction;
};

// Expected box texts as the script reports them: the title, a '|', then the message. "<dir>" is
// filled in by TFolder::Expand.
const QString NoFileQuestion = u"Bestätigung|Änderungen speichern ?"_qs;
const QString DocQuestion = u"Bestätigung|Änderungen in <dir>/doc.v24 speichern ?"_qs;
const QString NotValid = u"Fehler|Keine gültige Datei"_qs;

// Clicks the tool button of a command by its name; "Close" (or any other name) is the close box.
void RunCommand(TMainForm& form, const QString& command) {
    // Buttons are clicked with the mouse, so the commands run through the same signal path a user
    // would take. Any name not listed goes to form.close(), the window's close handling.
    if (command == u"New")
        QTest::mouseClick(ButtonOf(form, "BtnNew"), Qt::LeftButton);
    else if (command == u"Open")
        QTest::mouseClick(ButtonOf(form, "BtnOpen"), Qt::LeftButton);
    else if (command == u"Save")
        QTest::mouseClick(ButtonOf(form, "BtnSave"), Qt::LeftButton);
    else if (command == u"Save as")
        QTest::mouseClick(ButtonOf(form, "BtnSaveAs"), Qt::LeftButton);
    else if (command == u"Exit")
        QTest::mouseClick(ButtonOf(form, "BtnExit"), Qt::LeftButton);
    else
        form.close();
}

} // namespace

// Each slot builds its own folder and window, so no state carries over between tests or data rows.
class TestDocumentCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commands_data();
    void commands();
    void boxes();
    void loadFromFile_data();
    void loadFromFile();
    void saveToFile();
    void openEdit_data();
    void openEdit();
    void failedSave_data();
    void failedSave();
    void fileDialogs();
    void sessionEnd_data();
    void sessionEnd();
    void destroyWithOpenEdit();
};

// Reading a row, for example "New, Enter saves to the file": Enter takes the question's default
// &Ja. Because the document has a file name, the save goes straight to doc.v24 with no dialog.
// Afterwards the document is new and unnamed, and doc.v24 holds SavedStart.
void TestDocumentCommands::commands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("withFile"); // the document starts as doc.v24, else without a file
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("fileAfter");
    QTest::addColumn<bool>("modifiedAfter");
    QTest::addColumn<QStringList>("cuesAfter");
    QTest::addColumn<QString>("savedTo"); // the file that now holds the start document
    QTest::addColumn<bool>("openAfter");  // the window is still open

    // none serves the step and box columns and empty serves the cue column; both are empty lists.
    const QStringList none;
    const QStringList empty;
    const QString doc = u"doc.v24"_qs;

    // A clean document is replaced without any question.
    QTest::newRow("New, clean") << u"New"_qs << true << false << none << none << QString() << false << empty
                                << QString() << true;
    QTest::newRow("New, Nein") << u"New"_qs << false << true << QStringList{u"&Nein"_qs}
                               << QStringList{NoFileQuestion} << QString() << false << empty << QString()
                               << true;
    // Abbrechen leaves name, changes, list and files as they were.
    QTest::newRow("New, Abbrechen") << u"New"_qs << true << true << QStringList{u"Abbrechen"_qs}
                                    << QStringList{DocQuestion} << doc << true << StartCues << QString()
                                    << true;
    QTest::newRow("New, Enter saves to the file")
        << u"New"_qs << true << true << QStringList{u"Enter"_qs} << QStringList{DocQuestion} << QString()
        << false << empty << doc << true;
    // Ja without a file name opens the save dialog; cancelling that dialog cancels the New too.
    QTest::newRow("New, Ja without file, dialog cancelled")
        << u"New"_qs << false << true << QStringList{u"&Ja"_qs, u"Cancel"_qs}
        << QStringList{NoFileQuestion, u"SaveDialog"_qs} << QString() << true << StartCues << QString()
        << true;
    QTest::newRow("New, Ja without file, name chosen")
        << u"New"_qs << false << true << QStringList{u"&Ja"_qs, u"file:new.v24"_qs}
        << QStringList{NoFileQuestion, u"SaveDialog"_qs} << QString() << false << empty << u"new.v24"_qs
        << true;

    QTest::newRow("Open, clean") << u"Open"_qs << false << false << QStringList{u"file:good.v24"_qs}
                                 << QStringList{u"OpenDialog"_qs} << u"good.v24"_qs << false << GoodCues
                                 << QString() << true;
    QTest::newRow("Open, Nein, dialog cancelled")
        << u"Open"_qs << false << true << QStringList{u"&Nein"_qs, u"Cancel"_qs}
        << QStringList{NoFileQuestion, u"OpenDialog"_qs} << QString() << true << StartCues << QString()
        << true;
    // Esc picks the question's escape button (Abbrechen), and the next row's close box does the
    // same: the document and files stay untouched.
    QTest::newRow("Open, Esc") << u"Open"_qs << true << true << QStringList{u"Esc"_qs}
                               << QStringList{DocQuestion} << doc << true << StartCues << QString() << true;
    QTest::newRow("Open, close box") << u"Open"_qs << true << true << QStringList{u"Closebox"_qs}
                                     << QStringList{DocQuestion} << doc << true << StartCues << QString()
                                     << true;
    // A file that fails to read brings an error box and leaves the open document, its name and its
    // clean state unchanged.
    QTest::newRow("Open, too short") << u"Open"_qs << true << false
                                     << QStringList{u"file:short.v24"_qs, u"OK"_qs}
                                     << QStringList{u"OpenDialog"_qs, NotValid} << doc << false << StartCues
                                     << QString() << true;
    QTest::newRow("Open, Nein, wrong signature")
        << u"Open"_qs << true << true << QStringList{u"&Nein"_qs, u"file:badsig.v24"_qs, u"OK"_qs}
        << QStringList{DocQuestion, u"OpenDialog"_qs, NotValid} << doc << true << StartCues << QString()
        << true;
    // Ja saves doc.v24 before the open dialog appears, so doc.v24 holds the start document while
    // the window now shows good.v24.
    QTest::newRow("Open, Ja saves first")
        << u"Open"_qs << true << true << QStringList{u"&Ja"_qs, u"file:good.v24"_qs}
        << QStringList{DocQuestion, u"OpenDialog"_qs} << u"good.v24"_qs << false << GoodCues << doc << true;

    // Save writes the file and sorts the list; the next row shows it writes even when nothing
    // changed.
    QTest::newRow("Save") << u"Save"_qs << true << true << none << none << doc << false << SortedStartCues
                          << doc << true;
    QTest::newRow("Save, clean, written all the same")
        << u"Save"_qs << true << false << none << none << doc << false << SortedStartCues << doc << true;
    QTest::newRow("Save without file asks for one")
        << u"Save"_qs << false << true << QStringList{u"file:new.v24"_qs} << QStringList{u"SaveDialog"_qs}
        << u"new.v24"_qs << false << SortedStartCues << u"new.v24"_qs << true;
    QTest::newRow("Save without file, cancelled")
        << u"Save"_qs << false << true << QStringList{u"Cancel"_qs} << QStringList{u"SaveDialog"_qs}
        << QString() << true << StartCues << QString() << true;

    QTest::newRow("Save as, cancelled")
        << u"Save as"_qs << true << true << QStringList{u"Cancel"_qs} << QStringList{u"SaveDialog"_qs} << doc
        << true << StartCues << QString() << true;
    QTest::newRow("Save as, new name")
        << u"Save as"_qs << true << true << QStringList{u"file:new.v24"_qs} << QStringList{u"SaveDialog"_qs}
        << u"new.v24"_qs << false << SortedStartCues << u"new.v24"_qs << true;
    // "*" is Qt's own overwrite confirmation, answered with Overwrite.
    QTest::newRow("Save as, the name held, overwritten")
        << u"Save as"_qs << true << false << QStringList{u"file:doc.v24"_qs, u"Overwrite"_qs}
        << QStringList{u"SaveDialog"_qs, u"*"_qs} << doc << false << SortedStartCues << doc << true;
    // Refusing to overwrite sends Qt's dialog back up for another name; Cancel then ends Save as
    // with nothing written.
    QTest::newRow("Save as, overwrite refused, then cancelled")
        << u"Save as"_qs << false << true << QStringList{u"file:good.v24"_qs, u"Keep"_qs, u"Cancel"_qs}
        << QStringList{u"SaveDialog"_qs, u"*"_qs, u"SaveDialog"_qs} << QString() << true << StartCues
        << QString() << true;
    // A name typed without an extension gets ".v24" added, both in the window's name and on disk.
    QTest::newRow("Save as, name without extension")
        << u"Save as"_qs << false << true << QStringList{u"file:plain"_qs} << QStringList{u"SaveDialog"_qs}
        << u"plain.v24"_qs << false << SortedStartCues << u"plain.v24"_qs << true;

    // Closing a clean document asks nothing and hides the window.
    QTest::newRow("Close, clean") << u"Close"_qs << true << false << none << none << doc << false << StartCues
                                  << QString() << false;
    QTest::newRow("Close, Nein") << u"Close"_qs << true << true << QStringList{u"&Nein"_qs}
                                 << QStringList{DocQuestion} << doc << true << StartCues << QString()
                                 << false;
    // Abbrechen on the close question keeps the window open.
    QTest::newRow("Close, Abbrechen")
        << u"Close"_qs << false << true << QStringList{u"Abbrechen"_qs} << QStringList{NoFileQuestion}
        << QString() << true << StartCues << QString() << true;
    QTest::newRow("Close, Ja without file, dialog cancelled")
        << u"Close"_qs << false << true << QStringList{u"&Ja"_qs, u"Cancel"_qs}
        << QStringList{NoFileQuestion, u"SaveDialog"_qs} << QString() << true << StartCues << QString()
        << true;
    QTest::newRow("Close, Ja") << u"Close"_qs << true << true << QStringList{u"&Ja"_qs}
                               << QStringList{DocQuestion} << doc << false << SortedStartCues << doc << false;
    // Exit asks the same question as the close box and follows the answer the same way.
    QTest::newRow("Exit, Abbrechen") << u"Exit"_qs << true << true << QStringList{u"Abbrechen"_qs}
                                     << QStringList{DocQuestion} << doc << true << StartCues << QString()
                                     << true;
    QTest::newRow("Exit, Nein") << u"Exit"_qs << true << true << QStringList{u"&Nein"_qs}
                                << QStringList{DocQuestion} << doc << true << StartCues << QString() << false;
}

void TestDocumentCommands::commands() {
    QFETCH(QString, command);
    QFETCH(bool, withFile);
    QFETCH(bool, modified);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(QString, fileAfter);
    QFETCH(bool, modifiedAfter);
    QFETCH(QStringList, cuesAfter);
    QFETCH(QString, savedTo);
    QFETCH(bool, openAfter);

    // A fresh folder and window for each row.
    TFolder folder;
    TMainForm form(TestIniPath());
    Show(form);
    Fill(form, modified, withFile ? folder.Path(u"doc.v24"_qs) : QString());
    // The cursor is placed away from its start, at column 2 row 3, so a command that moves it to
    // the first time cell can be told apart.
    GridOf(form)->SetRow(3);
    GridOf(form)->SetCol(2);
    // Taken before the command: only the savedTo file may differ afterwards.
    const auto filesBefore = folder.Snapshot();

    {
        // The script answers the boxes in order. Shown records what appeared, and an empty
        // StepsLeft means every scripted answer was used.
        TModalScript script(folder.Expand(steps));
        RunCommand(form, command);
        CompareShown(script.Shown(), folder.Expand(shown));
        QCOMPARE(script.StepsLeft(), QStringList());
    }

    const QString name = fileAfter.isEmpty() ? QString() : folder.Path(fileAfter);
    QCOMPARE(form.FileName(), name);
    // The title is checked against the same name, so an unnamed document must show "<>".
    QCOMPARE(form.windowTitle(), Caption(name));
    QCOMPARE(form.Modified(), modifiedAfter);
    // Panel 5 shows the modified marker exactly while Modified() is true.
    QCOMPARE(StatusBarOf(form)->PanelText(5), modifiedAfter ? u" <geändert> "_qs : QString());
    QCOMPARE(Cues(form), cuesAfter);
    // The grid has two rows more than the list: row 0 before the cues and one spare row after
    // them.
    QCOMPARE(GridOf(form)->RowCount(), form.Document()->List().Count() + 2);
    QCOMPARE(form.isVisible(), openAfter);

    // New and a successful Open put the current cell on the first time cell; everything else
    // leaves it where it was.
    const bool replaced = cuesAfter == GoodCues || cuesAfter.isEmpty();
    QCOMPARE(GridOf(form)->Col(), replaced ? 0 : 2);
    QCOMPARE(GridOf(form)->Row(), replaced ? 1 : 3);
    if (cuesAfter.isEmpty())
        QCOMPARE(int(form.Document()->List().Settings), 99);
    if (cuesAfter == GoodCues)
        QCOMPARE(StatusBarOf(form)->PanelText(1), u" 31250 Baud"_qs);

    // The expected folder is the snapshot from before, with the savedTo file replaced by the bytes
    // of the saved start document.
    auto filesAfter = filesBefore;
    if (!savedTo.isEmpty())
        filesAfter[savedTo] = SavedStart;
    CompareFiles(folder.Snapshot(), filesAfter);
}

// Checks the button set, default button, escape button and icon of both boxes on one path: the
// unsaved-changes question and the invalid-file error.
void TestDocumentCommands::boxes() {
    TFolder folder;
    TMainForm form(TestIniPath());
    Show(form);
    Fill(form, true, QString());

    TModalScript script(folder.Expand({u"&Nein"_qs, u"file:short.v24"_qs, u"OK"_qs}));
    form.BtnOpenClick();
    CompareShown(script.Shown(), {NoFileQuestion, u"OpenDialog"_qs, NotValid});
    // One entry per message box; the file dialog adds none.
    QCOMPARE(script.Buttons().size(), 2);
    QCOMPARE(script.Buttons()[0], (QStringList{u"&Ja"_qs, u"&Nein"_qs, u"Abbrechen"_qs, u"default=&Ja"_qs,
                                               u"escape=Abbrechen"_qs}));
    QCOMPARE(script.Icons()[0], QMessageBox::Question);
    QCOMPARE(script.Buttons()[1], (QStringList{u"OK"_qs, u"default=OK"_qs, u"escape=OK"_qs}));
    QCOMPARE(script.Icons()[1], QMessageBox::Critical);
}

void TestDocumentCommands::loadFromFile_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<int>("settings");
    // Rows the grid's model learns of at a time after a reset.
    QTest::addColumn<int>("piece");

    // whole keeps the model's default first piece; a piece of 1 makes the model learn of rows one
    // at a time.
    const int whole = TCueTableModel::DefaultFirstPiece;
    QTest::newRow("empty list") << V24(7, {}) << true << QStringList() << 7 << whole;
    QTest::newRow("sorted on reading") << Good << true << GoodCues << 254 << whole;
    // The open ends only once the grid knows every row.
    QTest::newRow("grid told in pieces") << Good << true << GoodCues << 254 << 1;
    // chopped(1) cuts one byte off the last record written, the 100 "AA" record, and a short last
    // record is dropped. Only 300:CC remains.
    QTest::newRow("short last record ignored")
        << V24(99, {{300, "CC"}, {100, "AA"}}).chopped(1) << true << QStringList{u"300:CC"_qs} << 99 << whole;
    // A rejected file leaves Fill's list and settings, whatever the piece size.
    QTest::newRow("511 bytes") << Short << false << StartCues << 99 << 1;
    QTest::newRow("byte 13 differs") << BadSignature << false << StartCues << 99 << whole;
    QTest::newRow("empty file") << QByteArray() << false << StartCues << 99 << whole;
}

void TestDocumentCommands::loadFromFile() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QStringList, cues);
    QFETCH(int, settings);
    QFETCH(int, piece);

    TFolder folder;
    folder.Put(u"in.v24"_qs, bytes);
    TMainForm form(TestIniPath());
    // Not shown: LoadFromFile is called directly and does not need a visible window.
    Fill(form, true, folder.Path(u"doc.v24"_qs));
    // Both arguments get the same piece size.
    form.Model()->SetResetPieces(piece, piece);
    GridOf(form)->SetRow(2);
    GridOf(form)->SetCol(2);

    // Returns whether the file was read. On false, the list, settings and flags stay as Fill left
    // them.
    QCOMPARE(form.LoadFromFile(folder.Path(u"in.v24"_qs)), ok);
    QCOMPARE(Cues(form), cues);
    QCOMPARE(int(form.Document()->List().Settings), settings);
    // A successful load leaves the document clean; a failed one keeps Fill's modified flag.
    QCOMPARE(form.Modified(), !ok);
    QCOMPARE(StatusBarOf(form)->PanelText(5), ok ? QString() : u" <geändert> "_qs);
    // Panel 0 counts the cues, singular only for one. For example, " 0 Cues", " 1 Cue" and " 2
    // Cues".
    QCOMPARE(StatusBarOf(form)->PanelText(0),
             u' ' + QString::number(cues.size()) + (cues.size() == 1 ? u" Cue"_qs : u" Cues"_qs));
    // The name is the caller's to set.
    QCOMPARE(form.FileName(), folder.Path(u"doc.v24"_qs));
    QCOMPARE(GridOf(form)->RowCount(), cues.size() + 2);
    QCOMPARE(GridOf(form)->Col(), ok ? 0 : 2);
    QCOMPARE(GridOf(form)->Row(), ok ? 1 : 2);
    if (ok && !cues.isEmpty())
        QCOMPARE(GridOf(form)->Cells(0, 1), TCueTableModel::TimeText(form.Document()->List().GetCue(0).Time));

    // A file that does not exist fails and keeps the list from the load above.
    QVERIFY(!form.LoadFromFile(folder.Path(u"missing.v24"_qs)));
    QCOMPARE(Cues(form), cues);
}

void TestDocumentCommands::saveToFile() {
    TFolder folder;
    TMainForm form(TestIniPath());
    Fill(form, true, QString());
    // A settings value other than 99, so the header written must come from the list and not a
    // default.
    form.Document()->SetSettings(227);

    // The reason is seeded with a marker text: success must not write to it.
    QString reason = u"untouched"_qs;
    QVERIFY(form.SaveToFile(folder.Path(u"out.v24"_qs), &reason));
    QCOMPARE(reason, u"untouched"_qs);
    // The file holds the records in ascending time even though Fill added them unsorted.
    QCOMPARE(folder.Snapshot().value(u"out.v24"_qs), V24(227, {{100, "Z"}, {9050, "AB"}}));
    QCOMPARE(form.Modified(), false);
    // The list stays sorted; the name is the caller's to set.
    QCOMPARE(Cues(form), SortedStartCues);
    QCOMPARE(form.FileName(), QString());

    form.SetModified(true);
    // The folder "none" does not exist, so the save fails, fills reason with text and leaves the
    // modified flag set.
    QVERIFY(!form.SaveToFile(folder.Path(u"none/out.v24"_qs), &reason));
    QVERIFY(!reason.isEmpty());
    QVERIFY(reason != u"untouched");
    QCOMPARE(form.Modified(), true);
}

void TestDocumentCommands::openEdit_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("cuesAfter");
    QTest::addColumn<bool>("modifiedAfter");
    QTest::addColumn<bool>("saved"); // doc.v24 now holds the typed cue

    // Text typed in column 1 of the spare row of an empty list becomes one cue with time 0 and
    // data "xyz".
    const QStringList typed{u"0:xyz"_qs};
    // Save ends the open edit first, so the file holds the typed cue and the document ends clean.
    QTest::newRow("Save") << u"Save"_qs << QStringList() << QStringList() << typed << false << true;
    // The question names doc.v24 because the unfinished edit already counts as a change; Nein
    // drops it along with the typed cue.
    QTest::newRow("New, Nein") << u"New"_qs << QStringList{u"&Nein"_qs} << QStringList{DocQuestion}
                               << QStringList() << false << false;
    // Abbrechen keeps the typed cue and the modified flag, with nothing written.
    QTest::newRow("New, Abbrechen") << u"New"_qs << QStringList{u"Abbrechen"_qs} << QStringList{DocQuestion}
                                    << typed << true << false;
    QTest::newRow("New, Ja") << u"New"_qs << QStringList{u"&Ja"_qs} << QStringList{DocQuestion}
                             << QStringList() << false << true;
    QTest::newRow("Open, Nein") << u"Open"_qs << QStringList{u"&Nein"_qs, u"file:good.v24"_qs}
                                << QStringList{DocQuestion, u"OpenDialog"_qs} << GoodCues << false << false;
    QTest::newRow("Open, Nein, not valid")
        << u"Open"_qs << QStringList{u"&Nein"_qs, u"file:short.v24"_qs, u"OK"_qs}
        << QStringList{DocQuestion, u"OpenDialog"_qs, NotValid} << typed << true << false;
    QTest::newRow("Close, Abbrechen")
        << u"Close"_qs << QStringList{u"Abbrechen"_qs} << QStringList{DocQuestion} << typed << true << false;
}

void TestDocumentCommands::openEdit() {
    QFETCH(QString, command);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, cuesAfter);
    QFETCH(bool, modifiedAfter);
    QFETCH(bool, saved);

    TFolder folder;
    TMainForm form(TestIniPath());
    Show(form);
    // Only the name is set: the list is empty, and doc.v24 on disk still holds OldDoc.
    form.SetFileName(folder.Path(u"doc.v24"_qs));
    // Typed into the spare row and not ended: a click on a tool button leaves the editor open.
    Type(form, 1, 1, "xyz");

    {
        TModalScript script(folder.Expand(steps));
        RunCommand(form, command);
        CompareShown(script.Shown(), folder.Expand(shown));
        QCOMPARE(script.StepsLeft(), QStringList());
    }
    // Each command ends the editor, including those that are cancelled.
    QVERIFY(!GridOf(form)->EditorMode());
    QCOMPARE(Cues(form), cuesAfter);
    QCOMPARE(form.Modified(), modifiedAfter);
    // doc.v24 either holds the typed cue under settings 99 or is left as OldDoc.
    QCOMPARE(folder.Snapshot().value(u"doc.v24"_qs), saved ? V24(99, {{0, "xyz"}}) : OldDoc);
}

void TestDocumentCommands::failedSave_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("command");

    QTest::newRow("target is a folder, Save") << u"folder"_qs << u"Save"_qs;
    QTest::newRow("folder missing, Save") << u"missing"_qs << u"Save"_qs;
    QTest::newRow("read-only folder, Save") << u"read-only"_qs << u"Save"_qs;
    QTest::newRow("read-only folder, Save as") << u"read-only"_qs << u"Save as"_qs;
    QTest::newRow("read-only folder, closing with Ja") << u"read-only"_qs << u"Close"_qs;
    QTest::newRow("disk full, Save") << u"full"_qs << u"Save"_qs;
    QTest::newRow("disk full, New with Ja") << u"full"_qs << u"New"_qs;
    QTest::newRow("file size limit, Save") << u"limit"_qs << u"Save"_qs;
    QTest::newRow("file size limit, Save as") << u"limit"_qs << u"Save as"_qs;
}

void TestDocumentCommands::failedSave() {
    QFETCH(QString, place);
    QFETCH(QString, command);

    TFolder folder;
    // Most places write to doc.v24 in the folder; the branches below point elsewhere.
    QString target = folder.Path(u"doc.v24"_qs);
    QString mounted;
    QString locked;
    // Runs on every exit, including an early return from a failed QVERIFY. It unmounts the file
    // system and gives the owner full rights back so QTemporaryDir can remove the folder.
    const auto release = qScopeGuard([&] {
        if (!mounted.isEmpty())
            mountsandbox::Unmount(mounted);
        if (!locked.isEmpty())
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    if (place == u"folder") {
        // The target name is a folder with a file in it, so writing over it fails and the snapshot
        // shows folder and contents unchanged.
        target = folder.Path(u"target.v24"_qs);
        QVERIFY(QDir().mkpath(target));
        folder.Put(u"target.v24/keep"_qs, "kept");
    } else if (place == u"missing") {
        // The parent folder "none" does not exist.
        target = folder.Path(u"none/doc.v24"_qs);
    } else if (place == u"read-only" || place == u"full") {
        const QString sub = folder.Path(place);
        QVERIFY(QDir().mkpath(sub));
        // A tmpfs of its own lets the test make a read-only or full file system. Without one,
        // "full" cannot be set up. For root, a permission change alone would not stop the write,
        // so both cases skip.
        if (mountsandbox::MountTmpfs(sub, 16))
            mounted = sub;
        else if (place == u"full" || geteuid() == 0)
            KADENZO_SKIP_WITHOUT("no file system of our own can be mounted here");
        target = sub + u"/doc.v24"_qs;
        // The old file goes in before the folder becomes read-only, so a failed save has something
        // it must not change.
        folder.Put(place + u"/doc.v24"_qs, OldDoc);
        if (place == u"read-only") {
            if (!mounted.isEmpty())
                QVERIFY(mountsandbox::RemountReadOnly(sub));
            else if (QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner))
                locked = sub;
        } else {
            // Fill what is left, so that not one more block can be written.
            QFile filler(sub + u"/filler"_qs);
            // Unbuffered, so each write reaches the file system at once and the loop stops at the
            // first write that returns 0 or -1.
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(512, 'f');
            while (filler.write(block) > 0) {
            }
        }
    }

    TMainForm form(TestIniPath());
    Show(form);
    // Save as starts without a name, so the name can only come from the dialog. The other commands
    // need the target as the window's name.
    Fill(form, true, command == u"Save as" ? QString() : target);
    const auto filesBefore = folder.Snapshot();

    // Every case ends with the error box answered by OK; the branches below put earlier boxes
    // first.
    QStringList steps{u"OK"_qs};
    QStringList shown{u"Fehler"_qs};
    if (command == u"Save as") {
        // The target exists in each Save as case, so Qt's overwrite box (the "*") appears after
        // the dialog.
        steps = QStringList{u"file:"_qs + target, u"Overwrite"_qs} + steps;
        shown = QStringList{u"SaveDialog"_qs, u"*"_qs} + shown;
    } else if (command == u"New" || command == u"Close") {
        // New and Close first ask about the changes; Ja starts the save that fails.
        steps.prepend(u"&Ja"_qs);
        shown.prepend(u"Bestätigung|Änderungen in "_qs + target + u" speichern ?"_qs);
    }
    {
        std::optional<TFileSizeLimit> limit;
        if (place == u"limit")
            limit.emplace(SavedStart.size() - 1);
        TModalScript script(steps);
        if (command == u"Save")
            form.BtnSaveClick();
        else if (command == u"Save as")
            form.BtnSaveAsClick();
        else if (command == u"New")
            form.BtnNewClick();
        else
            form.close();
        limit.reset();

        // The error text ends with the system's reason, which varies. It is checked by prefix and
        // by having more text, then reduced to "Fehler" to compare with the rest.
        QStringList seen = script.Shown();
        QCOMPARE(seen.size(), shown.size());
        // The error box names the file and the system's reason.
        const QString prefix = u"Fehler|Die Datei "_qs + target + u" wurde nicht gespeichert.\n\n"_qs;
        QVERIFY2(seen.last().startsWith(prefix), qPrintable(seen.last()));
        QVERIFY(seen.last().size() > prefix.size());
        seen.last() = u"Fehler"_qs;
        CompareShown(seen, shown);
        QCOMPARE(script.StepsLeft(), QStringList());
    }

    // Nothing on disk changed and nothing was left behind; the document still has its changes.
    CompareFiles(folder.Snapshot(), filesBefore);
    // This also holds for Save as, where the window takes the chosen name even though the write
    // failed.
    QCOMPARE(form.FileName(), target);
    QCOMPARE(form.Modified(), true);
    QCOMPARE(StatusBarOf(form)->PanelText(5), u" <geändert> "_qs);
    QCOMPARE(form.Document()->List().Count(), 2);
    // A close whose save failed keeps the window open.
    QVERIFY(form.isVisible());
}

void TestDocumentCommands::fileDialogs() {
    TFolder folder;
    TMainForm form(TestIniPath());
    Show(form);

    // Open takes only an existing file: Qt's dialog says so and stays up for a name that is not there.
    {
        // Qt's dialog shows its own box for the missing name ("*"). The close box dismisses it,
        // the dialog stays up, and Cancel then ends the Open with no name taken.
        TModalScript script(folder.Expand({u"file:missing.v24"_qs, u"Closebox"_qs, u"Cancel"_qs}));
        form.BtnOpenClick();
        QCOMPARE(script.StepsLeft(), QStringList());
        CompareShown(script.Shown(), {u"OpenDialog"_qs, u"*"_qs, u"OpenDialog"_qs});
    }
    QCOMPARE(form.FileName(), QString());

    // Each dialog starts with the name last chosen in it, never with the window's file name.
    {
        TModalScript script(folder.Expand({u"file:good.v24"_qs}));
        form.BtnOpenClick();
    }
    QCOMPARE(form.FileName(), folder.Path(u"good.v24"_qs));
    {
        TModalScript script(folder.Expand({u"file:copy.v24"_qs}));
        form.BtnSaveAsClick();
    }
    QCOMPARE(form.FileName(), folder.Path(u"copy.v24"_qs));
    // Reads Qt's own name field by its object name; a placeholder text makes a missing field fail
    // the comparison readably.
    auto nameShown = [](QFileDialog* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(u"fileNameEdit"_qs);
        return edit != nullptr ? edit->text() : u"<no name field>"_qs;
    };
    QString openName;
    QString saveName;
    // The timer fires inside the dialog's event loop, since the click handler returns only after
    // the dialog closes. It reads the prefilled name and then rejects the dialog.
    QTimer::singleShot(50, [&] {
        openName = nameShown(FileDialogOf(form, "OpenDialog"));
        FileDialogOf(form, "OpenDialog")->reject();
    });
    form.BtnOpenClick();
    QTimer::singleShot(50, [&] {
        saveName = nameShown(FileDialogOf(form, "SaveDialog"));
        FileDialogOf(form, "SaveDialog")->reject();
    });
    form.BtnSaveAsClick();
    // The open dialog shows good.v24 although the window's name is now copy.v24, so each dialog
    // remembers its own last choice.
    QCOMPARE(openName, u"good.v24"_qs);
    QCOMPARE(saveName, u"copy.v24"_qs);
}

void TestDocumentCommands::sessionEnd_data() {
    QTest::addColumn<bool>("interaction");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("released");
    QTest::addColumn<bool>("cancelled");

    // Without interaction the window asks nothing and neither releases nor cancels.
    QTest::newRow("no question allowed") << false << true << QStringList() << QStringList() << false << false;
    // A clean document is released without a question.
    QTest::newRow("clean") << true << false << QStringList() << QStringList() << true << false;
    QTest::newRow("Nein") << true << true << QStringList{u"&Nein"_qs} << QStringList{NoFileQuestion} << true
                          << false;
    // Abbrechen both releases and cancels; so does cancelling the save dialog after Ja.
    QTest::newRow("Abbrechen") << true << true << QStringList{u"Abbrechen"_qs} << QStringList{NoFileQuestion}
                               << true << true;
    QTest::newRow("Ja, save dialog cancelled")
        << true << true << QStringList{u"&Ja"_qs, u"Cancel"_qs}
        << QStringList{NoFileQuestion, u"SaveDialog"_qs} << true << true;
}

void TestDocumentCommands::sessionEnd() {
    QFETCH(bool, interaction);
    QFETCH(bool, modified);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(bool, released);
    QFETCH(bool, cancelled);

    TMainForm form(TestIniPath());
    Show(form);
    Fill(form, modified, QString());
    TFakeSessionEnd session(interaction);
    {
        TModalScript script(steps);
        form.SessionEndQuery(session);
        QCOMPARE(script.Shown(), shown);
        QCOMPARE(script.StepsLeft(), QStringList());
    }
    QCOMPARE(session.Released, released);
    QCOMPARE(session.Cancelled, cancelled);
    // No row saves, so the modified flag stays as Fill set it.
    QCOMPARE(form.Modified(), modified);
}

void TestDocumentCommands::destroyWithOpenEdit() {
    // The grid and its editor go after the window's own members; an edit still open then must not
    // reach the freed document (run under the sanitizers to see it).
    auto form = std::make_unique<TMainForm>(TestIniPath());
    Show(*form);
    // Typing "12" in the time column of the spare row opens the in-place editor and leaves it
    // open.
    Type(*form, 0, 1, "12");
    // The QPointer becomes null once the editor object is destroyed.
    const QPointer<QLineEdit> editor = GridOf(*form)->InplaceEditor();
    QVERIFY(editor);
    // Destroying the window takes its children with it, the editor included.
    form.reset();
    QVERIFY(!editor);
}

int main(int argc, char** argv) {
    // Before QApplication starts any thread.
    mountsandbox::Enter();
    QApplication app(argc, argv);
    // Fixes the logical DPI at 96 whatever the screen reports.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestDocumentCommands test;
    // Records this source's folder for QTest lookups such as QFINDTESTDATA.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_documentcommands.moc"
