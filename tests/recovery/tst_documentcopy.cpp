#include "autosave.h"
#include "copycues.h"
#include "cuedocument.h"
#include "documentcommands.h"
#include "documentcopy.h"
#include "recordjournal.h"
#include "recoveryprompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

std::vector<std::uint8_t> Encoded(const TV24List& list, const QString& name = {}, TDiskStamp stamp = {},
                                  std::int64_t writtenMs = 1'800'000'000'000) {
    std::vector<std::uint8_t> bytes;
    QString error;
    if (!recovery::EncodeCopy(list, name, writtenMs, stamp, bytes, error))
        qFatal("%s", qPrintable(error));
    return bytes;
}

QByteArray AsBytes(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

std::vector<std::uint8_t> AsVector(const QByteArray& bytes) {
    return {bytes.begin(), bytes.end()};
}

bool PutFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A copy whose checksum is right again after the bytes were changed: damage the checksum alone
// would not find.
QByteArray Resealed(QByteArray bytes) {
    bytes.chop(4);
    const std::uint32_t crc = playback::Crc32(AsVector(bytes));
    for (int i = 0; i < 4; ++i)
        bytes += char(crc >> (8 * i));
    return bytes;
}

// Answers the message boxes in the order they come with the buttons of these texts; notes each text.
class Answerer : public QObject {
public:
    Answerer(QStringList answers, QStringList& questions)
        : m_answers(std::move(answers))
        , m_questions(questions) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Answer(); });
        m_timer.start();
    }

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || m_answers.isEmpty())
            return;
        m_questions += box->text();
        const QString answer = m_answers.takeFirst();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer) {
                button->click();
                return;
            }
        }
        box->reject();
    }
    QStringList m_answers;
    QStringList& m_questions;
    QTimer m_timer;
};

class TAnsweringPrompts final : public TDocumentPrompts {
public:
    TAnswer answer = TAnswer::Yes;
    QStringList questions;
    TAnswer Confirm(const QString& question) override {
        questions += question;
        return answer;
    }
    void ShowError(const QString& text) override { questions += text; }
    QString ChooseOpenFile() override { return {}; }
    QString ChooseSaveFile() override { return {}; }
};

} // namespace

class TestDocumentCopy : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    [[nodiscard]] QString File(const QString& name) const { return m_dir.filePath(name); }
    [[nodiscard]] QStringList Files() const { return QDir(m_dir.path()).entryList(QDir::Files, QDir::Name); }

private Q_SLOTS:
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : Files())
            QVERIFY(QFile::remove(File(name)));
    }

    // A copy gives back the lines in their own order (also when not in time order), the settings,
    // the name and the stamp of the original file.
    void roundTrip_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shuffled");
        QTest::addColumn<QString>("name");
        QTest::newRow("empty, untitled") << 0 << false << QString();
        QTest::newRow("in time order") << 50 << false << u"/home/u/Schätze/show.v24"_s;
        QTest::newRow("out of time order") << 50 << true << u"/tmp/a.v24"_s;
    }
    void roundTrip() {
        QFETCH(int, count);
        QFETCH(bool, shuffled);
        QFETCH(QString, name);
        TV24List list = NumberedList(count, 0x5A);
        if (shuffled) {
            list.GetCue(3).Time = 1'000'000;
            list.GetCue(40).Time = 0;
            list.GetCue(41).Time = 0; // equal times keep their order
        }
        const TDiskStamp stamp{1'700'000'000'123'456'789, 4242};
        const recovery::TCopyContents read =
            recovery::DecodeCopy(Encoded(list, name, stamp, 1'800'000'000'001));
        QVERIFY2(read.ok, qPrintable(read.reason));
        QCOMPARE(CopyLines(read.copy.list), CopyLines(list));
        QCOMPARE(read.copy.name, name);
        QCOMPARE(read.copy.stamp, stamp);
        QCOMPARE(read.copy.writtenMs, std::int64_t(1'800'000'000'001));
    }

    // Torn and garbage copies are refused with a German reason, never half taken.
    void damaged_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        TV24List list = NumberedList(20);
        list.GetCue(5).Time = 99'999; // an order section
        const QByteArray good = AsBytes(Encoded(list, u"/tmp/x.v24"_s));
        QTest::newRow("empty file") << QByteArray() << "keine Wiederherstellungsdatei";
        QTest::newRow("a V24 file") << QByteArray("V24-FILE V2.0\r\n\x1a", 16)
                                    << "keine Wiederherstellungsdatei";
        QTest::newRow("only the mark") << good.left(8) << "unvollständig";
        QTest::newRow("torn in the header") << good.left(30) << "Prüfsumme";
        QTest::newRow("torn in the cues") << good.left(good.size() / 2) << "Prüfsumme";
        QTest::newRow("last byte missing") << good.chopped(1) << "Prüfsumme";
        QTest::newRow("zeros appended") << good + QByteArray(512, '\0') << "Prüfsumme";
        QByteArray flipped = good;
        flipped[good.size() - 100] = char(flipped[good.size() - 100] ^ 0x10);
        QTest::newRow("a flipped bit") << flipped << "Prüfsumme";
        // Sealed again after the damage: the fields themselves must be checked.
        QByteArray longName = good;
        longName[8 + 4 + 24 + 3] = char(0x7F);
        QTest::newRow("a name longer than the file") << Resealed(longName) << "Dateiname";
        QByteArray count = good;
        const int countAt = 8 + 4 + 24 + 4 + int(QByteArray("/tmp/x.v24").size());
        count[countAt] = char(count[countAt] + 1);
        QTest::newRow("a wrong cue count") << Resealed(count) << "Anzahl";
        QByteArray signature = good;
        signature[countAt + 4 + 1 + 8] = 'X';
        QTest::newRow("no V24 file inside") << Resealed(signature) << "Cue-Liste der Wiederherstellungsdatei";
        QByteArray order = good;
        order[order.size() - 4 - 4] = order[order.size() - 4 - 8];
        QTest::newRow("a line twice in the order") << Resealed(order) << "Reihenfolge";
    }
    void damaged() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const recovery::TCopyContents read = recovery::DecodeCopy(AsVector(bytes));
        QVERIFY(!read.ok);
        QVERIFY2(read.reason.contains(reason), qPrintable(read.reason));
    }

    // The autosave writes the copy within the interval after a change, from a snapshot (later edits
    // are not in it), holds it locked, writes it again after further changes, and removes it on a
    // save, on New and at its end.
    void autosaveFollowsTheDocument() {
        TCueDocument document;
        TAnsweringPrompts prompts;
        TDocumentCommands commands(document, prompts);
        const QString folder = File(u"state"_s);
        auto autosave = std::make_unique<recovery::TDocumentAutosave>(document, folder, 50);
        autosave->Stamp = [&commands](const QString& name) { return commands.StampFor(name); };
        const QString path = autosave->Path();
        QVERIFY(path.startsWith(folder + u'/'));

        const QString original = File(u"show.v24"_s);
        document.Import(NumberedList(30));
        QVERIFY(commands.SaveToFile(original));
        document.SetFileName(original);
        QTest::qWait(150);
        QVERIFY2(!QFile::exists(path), "a saved document has no copy");

        document.DeleteCues(3, 2);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        autosave->Flush();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        recovery::TCopyContents read = recovery::DecodeCopy(AsVector(file.readAll()));
        QVERIFY2(read.ok, qPrintable(read.reason));
        QCOMPARE(CopyLines(read.copy.list), CopyLines(document.List()));
        QCOMPARE(read.copy.name, original);
        QCOMPARE(read.copy.stamp, StampOf(original));
        // Ours while we live: no one else offers it.
        QCOMPARE(recovery::FindLeftCopies(folder).size(), std::size_t(0));

        document.Sort();
        document.StoreTime(0, 77);
        QTRY_VERIFY_WITH_TIMEOUT(autosave->CopiesWritten() >= 2, 5000);
        autosave->Flush();
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        read = recovery::DecodeCopy(AsVector(file.readAll()));
        QCOMPARE(CopyLines(read.copy.list), CopyLines(document.List()));
        QCOMPARE(Files(), QStringList{u"show.v24"_s}); // no temporary file beside it in the state folder
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});

        QVERIFY(commands.SaveToFile(original));
        autosave->Flush();
        QVERIFY(!QFile::exists(path));

        document.InsertCue(0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        commands.New();
        autosave->Flush();
        QVERIFY(!QFile::exists(path));

        document.InsertCue(0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        autosave.reset();
        QVERIFY(QDir(folder).isEmpty());
    }

    // The snapshot packs each cue's fields and bytes: cues without bytes, at the inline size and past
    // it, up to the most a record holds, with flag and aux byte, come back as they were.
    void autosaveKeepsEveryCue() {
        TCueDocument document;
        TV24List list;
        list.Settings = 0x21;
        for (const int length : {0, 16, 17, 249, 5, 249, 1}) {
            TV24Cue& cue = list.AddNew();
            cue.Time = 1000 - length;
            cue.Flag = length % 2 == 1;
            cue.AuxByte = static_cast<std::uint8_t>(255 - length);
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
            for (int k = 0; k < length; ++k)
                bytes[std::size_t(k)] = static_cast<std::uint8_t>(k * 7 + length);
            cue.SetBytes(bytes.data(), length);
            cue.Length = static_cast<std::uint8_t>(length);
        }
        document.Import(list);
        recovery::TDocumentAutosave autosave(document, File(u"state"_s), 60'000);
        autosave.WriteNow();
        autosave.Flush();
        QCOMPARE(autosave.LastError(), QString());
        QFile file(autosave.Path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const recovery::TCopyContents read = recovery::DecodeCopy(AsVector(file.readAll()));
        QVERIFY2(read.ok, qPrintable(read.reason));
        QCOMPARE(CopyLines(read.copy.list), CopyLines(list));
        QCOMPARE(read.copy.name, QString());
    }

    // A copy that cannot be written is told once per run of failures, with the folder or file and the
    // reason; a copy that succeeds again ends the run, so the next failure is told again.
    void autosaveFailureToldOnce() {
        TCueDocument document;
        document.Import(NumberedList(5));
        document.InsertCue(0); // modified
        const QString folder = File(u"failing-state"_s);
        {
            QFile blocker(folder); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        recovery::TDocumentAutosave autosave(document, folder, 60'000);
        QStringList told;
        autosave.Failed = [&told](const QString& error) { told += error; };
        const auto writeAndSettle = [&autosave] {
            autosave.WriteNow();
            autosave.Flush();
            QCoreApplication::processEvents(); // the worker's answer comes back queued
        };
        writeAndSettle();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QDir::toNativeSeparators(folder)), qPrintable(told[0]));
        QCOMPARE(autosave.LastError(), told[0]);
        writeAndSettle();
        QCOMPARE(told.size(), 1); // still failing: not told again
        QCOMPARE(autosave.CopiesWritten(), 0);

        QVERIFY(QFile::remove(folder));
        writeAndSettle();
        QCOMPARE(autosave.CopiesWritten(), 1);
        QCOMPARE(autosave.LastError(), QString());
        QCOMPARE(told.size(), 1);

        // The temporary file's name taken by a folder: the copy cannot be made.
        QVERIFY(QDir().mkpath(autosave.Path() + u".tmp"_s));
        writeAndSettle();
        QCOMPARE(told.size(), 2);
        QVERIFY2(told[1].contains(QFileInfo(autosave.Path()).fileName()), qPrintable(told[1]));
        // The copy before stays where it was.
        QVERIFY(QFile::exists(autosave.Path()));
        QVERIFY(QDir().rmdir(autosave.Path() + u".tmp"_s));
    }

    // A copy whose program died is found with its lock free, once while the finder holds it; a
    // temporary file of a dead program goes; a copy that cannot be read is still found, with why.
    void findsLeftCopies() {
        QVERIFY(PutFile(File(u"a.recovery"_s), AsBytes(Encoded(NumberedList(3), {}, {}, 1'800'000'000'500))));
        QVERIFY(PutFile(File(u"b.recovery"_s), AsBytes(Encoded(NumberedList(4), {}, {}, 1'800'000'000'000))));
        QVERIFY(PutFile(File(u"c.recovery"_s), QByteArray("KDZKOPIE and then garbage")));
        QVERIFY(PutFile(File(u"d.recovery.tmp"_s), QByteArray("half")));
        QVERIFY(PutFile(File(u"e.recovery"_s), AsBytes(Encoded(NumberedList(5)))));
        const int held = ::open(QFile::encodeName(File(u"e.recovery"_s)).constData(), O_RDONLY);
        QVERIFY(held >= 0);
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

        const auto found = recovery::FindLeftCopies(m_dir.path());
        QCOMPARE(found.size(), std::size_t(3));
        QVERIFY(!found[0]->Contents().ok);
        QVERIFY2(found[0]->Contents().reason.contains(u"Wiederherstellungsdatei"),
                 qPrintable(found[0]->Contents().reason));
        QCOMPARE(found[1]->Contents().copy.list.Count(), 4); // the older one first
        QCOMPARE(found[2]->Contents().copy.list.Count(), 3);
        QVERIFY(!QFile::exists(File(u"d.recovery.tmp"_s)));
        QCOMPARE(recovery::FindLeftCopies(m_dir.path()).size(), std::size_t(0));
        ::close(held);
    }

    // The questions at the start: Ja opens the copy (and removes it once taken), Nein asks once more
    // and then removes it, Später and a second Nein keep it; several copies one after another; a damaged
    // one is named with the reason and set aside.
    void offers_data() {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("taken"); // what open answers
        QTest::addColumn<int>("opened");
        QTest::addColumn<QStringList>("left");
        const QStringList both{u"a.recovery"_s, u"b.recovery"_s};
        QTest::newRow("Ja") << QStringList{u"&Ja"_s, u"&Ja"_s} << true << 2 << QStringList();
        QTest::newRow("Ja, the user keeps the document")
            << QStringList{u"&Ja"_s, u"&Ja"_s} << false << 2 << both;
        QTest::newRow("Nein, then Ja")
            << QStringList{u"&Nein"_s, u"&Ja"_s, u"&Nein"_s, u"&Ja"_s} << true << 0 << QStringList();
        QTest::newRow("Nein, then Nein")
            << QStringList{u"&Nein"_s, u"&Nein"_s, u"&Später"_s} << true << 0 << both;
        QTest::newRow("Später, then Ja")
            << QStringList{u"&Später"_s, u"&Ja"_s} << true << 1 << QStringList{u"a.recovery"_s};
    }
    void offers() {
        QFETCH(QStringList, answers);
        QFETCH(bool, taken);
        QVERIFY(PutFile(File(u"a.recovery"_s), AsBytes(Encoded(NumberedList(2), {}, {}, 1'800'000'000'000))));
        QVERIFY(PutFile(File(u"b.recovery"_s),
                        AsBytes(Encoded(NumberedList(5), u"/home/u/show.v24"_s, {}, 1'800'000'060'000))));
        QStringList questions;
        const Answerer answerer(answers, questions);
        std::vector<recovery::TDocumentCopy> copies;
        recovery::OfferLeftCopies(nullptr, m_dir.path(), [&](recovery::TDocumentCopy copy) {
            copies.push_back(std::move(copy));
            return taken;
        });
        const QString when =
            QDateTime::fromMSecsSinceEpoch(1'800'000'000'000).toString(u"dd.MM.yyyy HH:mm:ss");
        QVERIFY(!questions.isEmpty());
        QCOMPARE(questions[0],
                 QStringLiteral("Ungespeicherte Änderungen an Unbenannt vom %1 wiederherstellen?").arg(when));
        QVERIFY2(questions.last().contains(u"/home/u/show.v24"), qPrintable(questions.last()));
        QFETCH(int, opened);
        QCOMPARE(int(copies.size()), opened);
        if (opened == 2) {
            QCOMPARE(copies[1].name, u"/home/u/show.v24"_s);
            QCOMPARE(CopyLines(copies[1].list), CopyLines(NumberedList(5)));
        }
        QTEST(Files(), "left");
    }
    void offersDamaged() {
        QVERIFY(PutFile(File(u"bad.recovery"_s), AsBytes(Encoded(NumberedList(9))).left(100)));
        QStringList questions;
        const Answerer answerer({u"OK"_s}, questions);
        int opened = 0;
        const int asked = recovery::OfferLeftCopies(nullptr, m_dir.path(), [&](recovery::TDocumentCopy) {
            ++opened;
            return true;
        });
        QCOMPARE(asked, 1);
        QCOMPARE(opened, 0);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(u"kann nicht gelesen werden") && questions[0].contains(u"Prüfsumme") &&
                     questions[0].contains(u"bad.recovery.beschaedigt"),
                 qPrintable(questions[0]));
        QCOMPARE(Files(), QStringList{u"bad.recovery.beschaedigt"_s});
        QCOMPARE(recovery::FindLeftCopies(m_dir.path()).size(), std::size_t(0));
    }

    // A recovered document saves to its original name; when that file changed since its changes
    // began, Save asks first and Nein keeps the file.
    void saveAsksWhenTheFileChanged_data() {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<TDocumentPrompts::TAnswer>("answer");
        QTest::addColumn<bool>("written");
        QTest::newRow("unchanged: no question") << false << TDocumentPrompts::TAnswer::No << true;
        QTest::newRow("changed, Ja") << true << TDocumentPrompts::TAnswer::Yes << true;
        QTest::newRow("changed, Nein") << true << TDocumentPrompts::TAnswer::No << false;
        QTest::newRow("changed, Abbrechen") << true << TDocumentPrompts::TAnswer::Cancel << false;
    }
    void saveAsksWhenTheFileChanged() {
        QFETCH(bool, changed);
        QFETCH(TDocumentPrompts::TAnswer, answer);
        const QString original = File(u"show.v24"_s);
        QVERIFY(PutFile(original, QByteArray("the file as it was")));
        const TDiskStamp stamp = StampOf(original);
        if (changed)
            QVERIFY(PutFile(original, QByteArray("someone else wrote this")));
        const QByteArray before = [&] {
            QFile file(original);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        TCueDocument document;
        TAnsweringPrompts prompts;
        prompts.answer = answer;
        TDocumentCommands commands(document, prompts);
        document.Import(NumberedList(4));
        document.SetFileName(original);
        commands.ExpectOnDisk(original, stamp);
        commands.Save();
        QCOMPARE(prompts.questions.size(), changed ? 1 : 0);
        if (changed)
            QVERIFY2(prompts.questions[0].contains(u"Trotzdem überschreiben"),
                     qPrintable(prompts.questions[0]));
        QFETCH(bool, written);
        QCOMPARE(document.Modified(), !written);
        QFile file(original);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll() != before, written);
        // Once written, the file is ours again: the next save asks nothing.
        if (written) {
            document.InsertCue(0);
            commands.Save();
            QCOMPARE(prompts.questions.size(), changed ? 1 : 0);
        }
    }
};

QTEST_MAIN(TestDocumentCopy)
#include "tst_documentcopy.moc"
