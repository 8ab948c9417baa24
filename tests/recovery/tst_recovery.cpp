#include "ptypair.h"
#include "recordingrun.h"
#include "recoveryprompts.h"
#include "statefolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

playback::JournalHeader Header(std::int64_t startMs) {
    playback::JournalHeader header;
    header.line = {4800, 8, wiretiming::Parity::Odd, 2};
    header.settings = *wiretiming::Encode(header.line);
    header.startMs = startMs;
    header.port = QStringLiteral("/dev/ttyS1");
    return header;
}

// A journal as a program that died leaves it: count cues of two bytes each.
bool LeaveJournal(const QString& path, int count, std::int64_t startMs = 1'800'000'000'000) {
    std::vector<std::uint8_t> bytes = playback::EncodeJournalHeader(Header(startMs));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t cue[] = {std::uint8_t(i), 0x0D};
        playback::AppendJournalRecord(bytes, 100 * i, cue, sizeof cue);
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(reinterpret_cast<const char*>(bytes.data()),
                                                         qint64(bytes.size())) == qint64(bytes.size());
}

// Answers each question of the recovery with the button of the next text, and notes the question.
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
        box->reject(); // an answer the box does not offer: the test sees it as a missing question
    }
    QStringList m_answers;
    QStringList& m_questions;
    QTimer m_timer;
};

} // namespace

class TestRecovery : public QObject {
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

    void stateFolder_data() {
        QTest::addColumn<QByteArray>("xdg");
        QTest::addColumn<QString>("folder");
        QTest::newRow("XDG_STATE_HOME") << QByteArray("/tmp/state") << "/tmp/state/kadenzo";
        QTest::newRow("unset") << QByteArray() << QDir::homePath() + u"/.local/state/kadenzo"_s;
        QTest::newRow("relative: ignored")
            << QByteArray("state") << QDir::homePath() + u"/.local/state/kadenzo"_s;
    }
    void stateFolder() {
        QFETCH(QByteArray, xdg);
        const QByteArray old = qgetenv("XDG_STATE_HOME");
        if (xdg.isEmpty())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", xdg);
        const QString folder = recovery::StateFolder();
        qputenv("XDG_STATE_HOME", old);
        QTEST(folder, "folder");
    }

    // Only journals whose lock is free are found: a running program's stays its own; files that are
    // no journal are left alone.
    void findsOnlyFreeJournals() {
        QVERIFY(LeaveJournal(File(QStringLiteral("dead.journal")), 3));
        QVERIFY(QFile(File(QStringLiteral("garbage.journal"))).open(QIODevice::WriteOnly));
        QString error;
        const std::unique_ptr<playback::RecordJournal> running =
            playback::RecordJournal::Create(File(QStringLiteral("running.journal")), Header(0), error);
        QVERIFY2(running, qPrintable(error));
        const auto found = recovery::FindLeftJournals(m_dir.path());
        QCOMPARE(found.size(), std::size_t(1));
        QCOMPARE(found[0]->Path(), File(QStringLiteral("dead.journal")));
        QCOMPARE(found[0]->Contents().cues.Count(), 3);
        // While one program offers it, a second one does not.
        QCOMPARE(recovery::FindLeftJournals(m_dir.path()).size(), std::size_t(0));
    }

    // The questions at the start, one per journal: Ja opens the capture as a new document with the
    // recorded line and removes the journal once taken; Nein removes it; Später keeps it.
    void offers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("taken"); // what opening as a new document answers
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("kept");
        QTest::newRow("Ja") << "&Ja" << true << true << false;
        QTest::newRow("Ja, but the user keeps the document") << "&Ja" << false << true << true;
        QTest::newRow("Nein") << "&Nein" << true << false << false;
        QTest::newRow("Später") << "&Später" << true << false << true;
    }
    void offers() {
        QFETCH(QString, answer);
        QFETCH(bool, taken);
        QVERIFY(LeaveJournal(File(QStringLiteral("a.journal")), 2, 1'800'000'000'000));
        QVERIFY(LeaveJournal(File(QStringLiteral("b.journal")), 5, 1'800'000'060'000));
        QVERIFY(LeaveJournal(File(QStringLiteral("empty.journal")), 0));
        QStringList questions;
        const Answerer answerer({answer, answer}, questions);
        std::vector<TV24List> lists;
        const int asked = recovery::OfferLeftRecordings(nullptr, m_dir.path(), [&](TV24List list) {
            lists.push_back(std::move(list));
            return taken;
        });
        QCOMPARE(asked, 2);
        QCOMPARE(questions.size(), 2);
        const QString when =
            QDateTime::fromMSecsSinceEpoch(1'800'000'000'000).toString(u"dd.MM.yyyy HH:mm:ss");
        QCOMPARE(questions[0],
                 QStringLiteral("Eine Aufnahme vom %1 mit 2 Cues wurde nicht beendet. Wiederherstellen?")
                     .arg(when));
        QVERIFY2(questions[1].contains(u"mit 5 Cues"), qPrintable(questions[1]));
        QFETCH(bool, opened);
        QCOMPARE(lists.size(), std::size_t(opened ? 2 : 0));
        if (opened) {
            QCOMPARE(int(lists[0].Settings), int(Header(0).settings));
            QCOMPARE(lists[0].Count(), 2);
            QCOMPARE(lists[1].Count(), 5);
            const TV24Cue& cue = lists[1].GetCue(4);
            QCOMPARE(cue.Time, 400);
            QCOMPARE(int(cue.Length), 2);
            QCOMPARE(int(cue.GetByte(0)), 4);
            QCOMPARE(int(cue.GetByte(1)), 0x0D);
        }
        QFETCH(bool, kept);
        const QStringList both{u"a.journal"_s, u"b.journal"_s};
        QCOMPARE(Files(), kept ? both : QStringList());
    }

    // The window's journal of a real recording: written while it records and held locked, so that no
    // other program offers it; removed once the capture is kept; left for the next start when the
    // program dies with the capture still waiting.
    void captureJournal() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TRecordingRun run;
        recovery::TCaptureJournal journal;
        journal.Folder = m_dir.filePath(u"state"_s);
        const wiretiming::LineParameters line{9600, 8, wiretiming::Parity::None, 2};
        TFramingRules rules;
        rules.endByte = 0x0D;
        QString error;
        QVERIFY2(journal.Begin(run, pty.SlavePath(), line, rules, error), qPrintable(error));
        QVERIFY2(run.Start(pty.SlavePath(), line, rules, error), qPrintable(error));
        QCOMPARE(::write(pty.Master(), "A\rBC\r", 5), ssize_t(5));
        const QStringList files = QDir(journal.Folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString path = QDir(journal.Folder).filePath(files[0]);
        QTRY_COMPARE_WITH_TIMEOUT(playback::ReadJournal(path).cues.Count(), 2, 5000);
        QCOMPARE(playback::ReadJournal(path).header.port, pty.SlavePath());
        QCOMPARE(recovery::FindLeftJournals(journal.Folder).size(), std::size_t(0));
        run.End();
        QCOMPARE(run.PendingCues(), 2);
        journal.Remove(run);
        QVERIFY(QDir(journal.Folder).isEmpty());

        // Dies with a capture waiting: the journal stays, and its lock is free.
        {
            recovery::TCaptureJournal dying;
            dying.Folder = journal.Folder;
            run.Drop();
            QVERIFY2(dying.Begin(run, pty.SlavePath(), line, rules, error), qPrintable(error));
            QVERIFY2(run.Start(pty.SlavePath(), line, rules, error), qPrintable(error));
            QCOMPARE(::write(pty.Master(), "D\r", 2), ssize_t(2));
            QTRY_COMPARE_WITH_TIMEOUT(run.Progress().cues, qint64(1), 5000);
            run.End();
            run.SetSinks({});
        }
        const auto left = recovery::FindLeftJournals(journal.Folder);
        QCOMPARE(left.size(), std::size_t(1));
        QCOMPARE(left[0]->Contents().cues.Count(), 1);
    }
};

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
