// New, Open, Save, Save as and the question about unsaved changes, answered by a script.
#include "cuedocument.h"
#include "cuelines.h"
#include "documentcommands.h"
#include "documentfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string>

using namespace Qt::StringLiterals;

namespace {

// Answers from a script and a log of what was asked: "confirm:<question>", "error:<text>", "open",
// "save".
class TScriptedPrompts final : public TDocumentPrompts {
public:
    // Returned by every Confirm call; it is Cancel unless a test sets another answer, so an
    // unscripted question stops the command.
    TAnswer answer = TAnswer::Cancel;
    // Returned by ChooseOpenFile; an empty string plays a cancelled dialog, as the "cancelled" row
    // of openPaths relies on.
    QString openName;
    QString saveName;
    // Each call is appended in order with its prefix, so tests check both which prompts came and
    // their sequence.
    QStringList asked;

    TAnswer Confirm(const QString& question) override {
        asked << u"confirm:"_s + question;
        return answer;
    }
    void ShowError(const QString& text) override { asked << u"error:"_s + text; }
    QString ChooseOpenFile() override {
        asked << u"open"_s;
        return openName;
    }
    QString ChooseSaveFile() override {
        asked << u"save"_s;
        return saveName;
    }
};

// Members are built in declaration order, so commands is constructed after the document and
// prompts it refers to; moving it above them would hand it unbuilt objects.
struct TCommandsFixture {
    QTemporaryDir folder;
    TCueDocument document;
    TScriptedPrompts prompts;
    TDocumentCommands commands{document, prompts};
    // Counts BeforeWrite calls; querySave expects one in the row whose write fails as well.
    int writes = 0;

    TCommandsFixture() {
        commands.BeforeWrite = [this] { ++writes; };
        document.Adopt(RichList(3));
    }
    [[nodiscard]] QString Path(const QString& name) const { return folder.filePath(name); }
};

using TAnswer = TDocumentPrompts::TAnswer;

} // namespace

// Registers TAnswer so addColumn<TAnswer> and QFETCH can carry it in the data tables.
Q_DECLARE_METATYPE(TDocumentPrompts::TAnswer)

class TestDocumentPrompts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void querySave_data();
    void querySave();
    void openPaths_data();
    void openPaths();
    void saveFailureNamesFileAndReason();
    void saveAsTakesNameBeforeWriting();
    void saveWithoutNameIsSaveAs();
    void newAfterNo();
    void importCsv_data();
    void importCsv();
};

void TestDocumentPrompts::querySave_data() {
    QTest::addColumn<bool>("modified");
    // Names are relative to the test folder, where "@" stands for it in the log; "bad/" cannot be
    // written. An error is compared up to its reason, which is the system's.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<TAnswer>("answer");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("written");

    // The question when the document has no file name; with a name, the name appears inside the
    // question.
    const QString unnamed = u"confirm:Änderungen speichern ?"_s;
    QTest::newRow("clean: no question")
        << false << QString() << TAnswer::Yes << QString() << true << QStringList{} << false;
    QTest::newRow("Nein") << true << QString() << TAnswer::No << QString() << true << QStringList{unnamed}
                          << false;
    QTest::newRow("Abbrechen") << true << u"doc.v24"_s << TAnswer::Cancel << QString() << false
                               << QStringList{u"confirm:Änderungen in @doc.v24 speichern ?"_s} << false;
    QTest::newRow("Ja with a name") << true << u"doc.v24"_s << TAnswer::Yes << QString() << true
                                    << QStringList{u"confirm:Änderungen in @doc.v24 speichern ?"_s} << true;
    QTest::newRow("Ja, save dialog cancelled") << true << QString() << TAnswer::Yes << QString() << false
                                               << QStringList{unnamed, u"save"_s} << false;
    QTest::newRow("Ja, name chosen") << true << QString() << TAnswer::Yes << u"doc.v24"_s << true
                                     << QStringList{unnamed, u"save"_s} << true;
    // The subfolder "bad" is never created, so the write fails after BeforeWrite ran; the error's
    // reason is only checked to be present.
    QTest::newRow("Ja, write fails")
        << true << u"bad/doc.v24"_s << TAnswer::Yes << QString() << false
        << QStringList{u"confirm:Änderungen in @bad/doc.v24 speichern ?"_s,
                       u"error:Die Datei @bad/doc.v24 wurde nicht gespeichert.\n\n"_s}
        << false;
}

void TestDocumentPrompts::querySave() {
    QFETCH(bool, modified);
    QFETCH(QString, fileName);
    QFETCH(TAnswer, answer);
    QFETCH(QString, chosen);
    QFETCH(bool, result);
    QFETCH(QStringList, asked);
    QFETCH(bool, written);

    TCommandsFixture f;
    // An empty row value leaves the document unnamed; otherwise the name becomes a path in the
    // temporary folder.
    const QString name = fileName.isEmpty() ? QString() : f.Path(fileName);
    f.document.SetFileName(name);
    f.document.SetModified(modified);
    f.prompts.answer = answer;
    // An empty chosen value leaves saveName empty, which the save dialog returns as a cancel.
    f.prompts.saveName = chosen.isEmpty() ? QString() : f.Path(chosen);

    QCOMPARE(f.commands.QuerySave(), result);

    QCOMPARE(f.prompts.asked.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        // "@" becomes the folder path plus a slash, so "@doc.v24" turns into the full path
        // QuerySave puts into its question.
        const QString expected = QString(asked.at(i)).replace(u'@', f.folder.path() + u'/');
        const QString& actual = f.prompts.asked.at(i);
        // An error ends with a reason from the system, so only its prefix is fixed and some reason
        // must follow.
        if (expected.startsWith(u"error:"))
            QVERIFY2(actual.startsWith(expected) && actual.size() > expected.size(), qPrintable(actual));
        else
            QCOMPARE(actual, expected);
    }
    // Only a successful write creates doc.v24 here; the failing row aims below "bad/", never at
    // this path.
    QCOMPARE(QFile::exists(f.Path(u"doc.v24"_s)), written);
    // Parses as (written || bad) ? 1 : 0: in "Ja, write fails" written is false but the name
    // starts with "bad", so one BeforeWrite call is expected; Nein and Abbrechen expect none.
    QCOMPARE(f.writes, written || fileName.startsWith(u"bad") ? 1 : 0);
    // A document stays modified unless written: the Nein row starts modified, writes nothing and
    // ends modified.
    QCOMPARE(f.document.Modified(), modified && !written);
    // Only a name chosen in the save dialog replaces the one set above.
    QCOMPARE(f.document.FileName(), chosen.isEmpty() ? name : f.Path(chosen));
}

void TestDocumentPrompts::openPaths_data() {
    QTest::addColumn<QString>("file"); // "" cancels the dialog
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("cancelled") << QString() << QByteArray() << false << QStringList{u"open"_s};
    QTest::newRow("too short") << u"short.v24"_s << QByteArray(100, 'x') << false
                               << QStringList{u"open"_s, u"error:Keine gültige Datei"_s};
    // Empty bytes with opened false create no file, so the chosen path does not exist.
    QTest::newRow("missing") << u"missing.v24"_s << QByteArray() << false
                             << QStringList{u"open"_s, u"error:Keine gültige Datei"_s};
    // Empty bytes are ignored here: opened true makes the test save a real seven-cue document to
    // this path.
    QTest::newRow("valid") << u"good.v24"_s << QByteArray() << true << QStringList{u"open"_s};
}

void TestDocumentPrompts::openPaths() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened);
    QFETCH(QStringList, asked);

    TCommandsFixture f;
    if (opened) {
        TCueDocument other;
        other.Adopt(RichList(7));
        // Seven cues, against the fixture's three, show that a successful open replaced the list.
        QVERIFY(other.Save(f.Path(file)));
    } else if (!bytes.isEmpty()) {
        QFile out(f.Path(file));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    // A name and an edit leave the document modified with undo history, so Open asks first;
    // answering No lets it go on without saving.
    f.document.SetFileName(u"before"_s);
    f.document.StoreTime(0, 4242);
    f.prompts.answer = TAnswer::No;
    f.prompts.openName = file.isEmpty() ? QString() : f.Path(file);
    const TListState edited = StateOf(f.document.List());

    f.commands.Open();

    // The question uses the name exactly as set, with no folder added; each row's own prompts
    // follow it.
    QCOMPARE(f.prompts.asked, QStringList{u"confirm:Änderungen in before speichern ?"_s} + asked);
    if (opened) {
        QCOMPARE(f.document.Count(), 7);
        QCOMPARE(f.document.FileName(), f.Path(file));
        QVERIFY(!f.document.Modified());
        QVERIFY(!f.document.CanUndo());
    } else {
        QCOMPARE(StateOf(f.document.List()), edited);
        QCOMPARE(f.document.FileName(), u"before"_s);
        QVERIFY(f.document.Modified());
        QVERIFY(f.document.CanUndo()); // the history stays with the document
    }
}

void TestDocumentPrompts::saveFailureNamesFileAndReason() {
    TCommandsFixture f;
    // The subfolder "none" is never created, so saving there fails.
    const QString path = f.Path(u"none/out.v24"_s);
    f.document.SetFileName(path);
    f.document.SetModified(true);
    f.commands.Save();
    // The document has a name, so Save neither confirms nor opens the save dialog; the error is
    // the only prompt.
    QCOMPARE(f.prompts.asked.size(), 1);
    const QString text = f.prompts.asked.first();
    const QString head =
        u"error:Die Datei "_s + QDir::toNativeSeparators(path) + u" wurde nicht gespeichert.\n\n"_s;
    QVERIFY2(text.startsWith(head), qPrintable(text));
    QVERIFY(text.size() > head.size()); // the reason follows
    QVERIFY(f.document.Modified());
}

void TestDocumentPrompts::saveAsTakesNameBeforeWriting() {
    TCommandsFixture f;
    f.document.SetModified(true);
    // Cancelled: nothing changes.
    f.commands.SaveAs();
    // saveName is still empty, so the dialog reports cancel and the document gets no name.
    QVERIFY(f.document.FileName().isEmpty());
    QCOMPARE(f.writes, 0);
    // A name that cannot be written stays the document's name.
    f.prompts.saveName = f.Path(u"none/out.v24"_s);
    // The name is taken before writing, so it stays even though the write into the missing folder
    // fails.
    f.commands.SaveAs();
    QCOMPARE(f.document.FileName(), f.prompts.saveName);
    QVERIFY(f.document.Modified());
    f.prompts.saveName = f.Path(u"out.v24"_s);
    f.commands.SaveAs();
    QCOMPARE(f.document.FileName(), f.prompts.saveName);
    QVERIFY(!f.document.Modified());
    QVERIFY(QFile::exists(f.prompts.saveName));
    // The third entry is the failed write's error; its text holds a system reason, so it is copied
    // from the log and only its place is checked.
    QCOMPARE(f.prompts.asked, (QStringList{u"save"_s, u"save"_s, f.prompts.asked.at(2), u"save"_s}));
}

void TestDocumentPrompts::saveWithoutNameIsSaveAs() {
    TCommandsFixture f;
    f.prompts.saveName = f.Path(u"out.v24"_s);
    // With no file name yet, Save goes through the save dialog and writes to the chosen path.
    f.commands.Save();
    QCOMPARE(f.prompts.asked, QStringList{u"save"_s});
    QCOMPARE(f.document.FileName(), f.prompts.saveName);
    QVERIFY(QFile::exists(f.prompts.saveName));
    // With a name: written again without asking.
    f.document.StoreTime(0, 1);
    // The document now has a name, so this Save writes without a dialog and clears the modified
    // flag.
    f.commands.Save();
    QCOMPARE(f.prompts.asked.size(), 1);
    QVERIFY(!f.document.Modified());
}

void TestDocumentPrompts::newAfterNo() {
    TCommandsFixture f;
    f.document.SetFileName(f.Path(u"x.v24"_s));
    // Settings 3 make New's reset to 99 below visible.
    f.document.SetSettings(3);
    f.document.StoreTime(1, 5);
    f.prompts.answer = TAnswer::Cancel;
    f.commands.New();
    QCOMPARE(f.document.Count(), 3); // Abbrechen: nothing happens
    f.prompts.answer = TAnswer::No;
    f.commands.New();
    QCOMPARE(f.document.Count(), 0);
    QCOMPARE(int(f.document.Settings()), 99);
    QVERIFY(f.document.FileName().isEmpty());
    QVERIFY(!f.document.Modified());
    QVERIFY(!f.document.CanUndo());
    // Answering No discards the edit without saving, so BeforeWrite never runs.
    QCOMPARE(f.writes, 0);
}

void TestDocumentPrompts::importCsv_data() {
    QTest::addColumn<QByteArray>("bytes"); // "<missing>": no file
    QTest::addColumn<TAnswer>("answer");
    QTest::addColumn<bool>("imported");
    QTest::addColumn<QStringList>("asked"); // "@" stands for the file's path; an error up to its reason

    const TV24List rich = RichList(9, 4, 17);
    const std::string csv = cuelines::Encode(rich, cuelines::WriteOptions::Csv());
    const QByteArray good(csv.data(), static_cast<qsizetype>(csv.size()));
    // The fixture's document has no file name, so the unnamed question is expected.
    const QString question = u"confirm:Änderungen speichern ?"_s;
    QTest::newRow("Nein: imported") << good << TAnswer::No << true << QStringList{question};
    QTest::newRow("Abbrechen: nothing changes") << good << TAnswer::Cancel << false << QStringList{question};
    QTest::newRow("bad line: refused before any question")
        << QByteArray("00:00:01.00;41;A;0;0\r\nx;41;A;0;0\r\n") << TAnswer::No << false
        << QStringList{
               u"error:Die Datei @ enthält keine gültigen Cue-Zeilen.\n\nZeile 2, Spalte Zeit: \"x\" ist "
               u"keine Zeit der Form h:mm:ss.cc"_s};
    // The sentinel "<missing>" makes importCsv skip creating the file, so reading it fails.
    QTest::newRow("missing file") << QByteArray("<missing>") << TAnswer::No << false
                                  << QStringList{u"error:Die Datei @ kann nicht gelesen werden.\n\n"_s};
}

void TestDocumentPrompts::importCsv() {
    QFETCH(QByteArray, bytes);
    QFETCH(TAnswer, answer);
    QFETCH(bool, imported);
    QFETCH(QStringList, asked);

    TCommandsFixture f;
    const QString path = f.Path(u"cues.csv"_s);
    if (bytes != "<missing>") {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Every byte must be written, else a row would test a truncated file.
        QCOMPARE(out.write(bytes), bytes.size());
    }
    // The edit makes the document modified and undoable, so the import must ask about unsaved
    // changes first.
    f.document.StoreTime(0, 4242);
    const TListState edited = StateOf(f.document.List());
    f.prompts.answer = answer;

    f.commands.ImportCsv(path);

    QCOMPARE(f.prompts.asked.size(), asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i) {
        // Every expected entry is a prefix: "@" becomes the native path, and errors carry a system
        // reason after the fixed text.
        const QString expected = QString(asked.at(i)).replace(u'@', QDir::toNativeSeparators(path));
        QVERIFY2(f.prompts.asked.at(i).startsWith(expected), qPrintable(f.prompts.asked.at(i)));
    }
    // No row saves: No only discards the edit and Cancel or an error stops before any write.
    QCOMPARE(f.writes, 0);
    if (!imported) {
        QCOMPARE(StateOf(f.document.List()), edited);
        QVERIFY(f.document.Modified());
        QVERIFY(f.document.CanUndo());
        return;
    }
    // Every field a line holds arrives, with the settings byte, in time order as a file is read.
    TV24List sorted = RichList(9, 4, 17);
    // Comparing CSV encodings checks every written field at once against the source list sorted as
    // the import orders it.
    sorted.Sort();
    QCOMPARE(cuelines::Encode(f.document.List(), cuelines::WriteOptions::Csv()),
             cuelines::Encode(sorted, cuelines::WriteOptions::Csv()));
    // An import takes no file name, so a later Save would have to ask for one.
    QCOMPARE(f.document.FileName(), QString());
    QVERIFY(f.document.Modified());
    QVERIFY(!f.document.CanUndo());
    // Never saved: a change and its undo come back to a state that still needs saving.
    f.document.StoreTime(0, 1);
    // The undo must report a non-negative result; the list is back at the import, yet the flag
    // stays set because that state was never written.
    QVERIFY(f.document.Undo() >= 0);
    QVERIFY(f.document.Modified());
}

// A core application suffices: every prompt goes to the scripted object, never to a dialog.
QTEST_GUILESS_MAIN(TestDocumentPrompts)
#include "tst_documentprompts.moc"
