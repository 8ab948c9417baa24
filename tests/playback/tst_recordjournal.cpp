/*
 * Tests the journal written during a recording: encoding a header and cue records into bytes,
 * decoding whole, cut and corrupted byte images, and the RecordJournal writer that appends cues to
 * a file. Helpers build one fixed header and a fixed cue sequence, encode them into an in-memory
 * journal, and compare decoded cue lists against a freshly built copy of that sequence. The
 * file-based tests share one temporary directory and one path, which init deletes before each test
 * so Create never meets a file left by an earlier test.
 */
#include "filesizelimit.h"
#include "recordjournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using playback::JournalContents;
using playback::JournalHeader;
using playback::RecordJournal;

namespace {

// Every field gets a non-default value, and the port name has a non-ASCII letter, so a round trip
// that drops or mangles any field fails. settings is derived from line by Encode, so the two
// agree.
JournalHeader SomeHeader() {
    JournalHeader header;
    header.line = {19200, 7, wiretiming::Parity::Even, 1};
    header.settings = *wiretiming::Encode(header.line);
    header.startMs = 1'800'000'000'123;
    header.rules.gapNs = 12'000'000;
    header.rules.endByte = 0x0D;
    header.rules.zero = TRecordZero::FirstByte;
    header.port = QStringLiteral("/dev/ttyÜSB0");
    return header;
}

// Cue i: time 10 * i, 1 + i % 249 bytes counting up from i.
TCueBatch Cues(int from, int count) {
    TCueBatch batch;
    // Cues are packed back to back in batch.bytes, and offset is the byte count so far. Example:
    // cue 0 is one byte {0} at offset 0; cue 1 is {1,2} at offset 1; cue 2 is {2,3,4} at offset 3.
    for (int i = from; i < from + count; ++i) {
        TRecordedCue cue;
        cue.time = 10 * i;
        cue.offset = batch.bytes.size();
        cue.length = static_cast<std::uint8_t>(1 + i % TCueFramer::MaxCueBytes);
        for (int b = 0; b < cue.length; ++b)
            batch.bytes.push_back(static_cast<std::uint8_t>(i + b));
        batch.cues.push_back(cue);
    }
    return batch;
}

// Same header and same cues 0..n-1 appended in order, so Journal(k) is a byte prefix of Journal(n)
// for k < n; decode_data relies on this to measure single records by subtraction.
QByteArray Journal(int cues, const JournalHeader& header = SomeHeader()) {
    std::vector<std::uint8_t> bytes = playback::EncodeJournalHeader(header);
    const TCueBatch batch = Cues(0, cues);
    for (const TRecordedCue& cue : batch.cues)
        playback::AppendJournalRecord(bytes, cue.time, batch.Data(cue), cue.length);
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

// Reads the QByteArray's storage as unsigned bytes through a span, without copying it.
JournalContents Decode(const QByteArray& bytes) {
    return playback::DecodeJournal(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
}

// The first count cues of Cues(0, …) are exactly what list holds.
bool HoldsCues(const TV24List& list, int count) {
    // A count mismatch fails at once, so a decode with extra or missing cues is caught before any
    // cue is compared.
    if (list.Count() != count)
        return false;
    TV24List expected;
    Cues(0, count).AppendTo(expected);
    for (int i = 0; i < count; ++i) {
        const TV24Cue& a = list.GetCue(i);
        const TV24Cue& b = expected.GetCue(i);
        if (a.Time != b.Time || a.Length != b.Length)
            return false;
        for (int k = 0; k < a.Length; ++k) {
            if (a.GetByte(std::uint8_t(k)) != b.GetByte(std::uint8_t(k)))
                return false;
        }
    }
    return true;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRecordJournal : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    [[nodiscard]] QString Path() const { return m_dir.filePath(QStringLiteral("a.v24.journal")); }

private Q_SLOTS:
    // Runs before every test slot; removing the file keeps a journal from one test from turning
    // the next Create into a refusal.
    void init() {
        QVERIFY(m_dir.isValid());
        QFile::remove(Path());
    }

    // A header-only journal must decode with zero cues, and the settings must also reach the
    // decoded cue list's Settings.
    void headerRoundTrip() {
        const JournalContents read = Decode(Journal(0));
        QVERIFY2(read.ok, qPrintable(read.reason));
        const JournalHeader want = SomeHeader();
        QCOMPARE(int(read.header.settings), int(want.settings));
        QCOMPARE(int(read.cues.Settings), int(want.settings));
        QCOMPARE(read.header.line.baud, 19200);
        QCOMPARE(read.header.line.dataBits, 7);
        QCOMPARE(int(read.header.line.parity), int(wiretiming::Parity::Even));
        QCOMPARE(read.header.line.stopBits, 1);
        QCOMPARE(read.header.startMs, want.startMs);
        QCOMPARE(read.header.rules.gapNs, want.rules.gapNs);
        QCOMPARE(read.header.rules.endByte, std::optional<std::uint8_t>(0x0D));
        QCOMPARE(int(read.header.rules.zero), int(TRecordZero::FirstByte));
        QCOMPARE(read.header.port, want.port);
        QCOMPARE(read.cues.Count(), 0);
    }

    // Whole, torn and garbage journals: a torn last record is dropped without a word, anything that is
    // not a journal is refused with a reason, damage in the middle keeps the cues before it.
    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("cues");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<qint64>("torn");
        QTest::addColumn<QString>("reasonPart");

        const QByteArray three = Journal(3);
        // header is the size of the encoded header alone; thirdRecord is the size of the third
        // record, the difference between the 3-cue and 2-cue journals.
        const qsizetype header = Journal(0).size();
        const qsizetype thirdRecord = three.size() - Journal(2).size();
        QTest::newRow("empty file") << QByteArray() << false << 0 << false << qint64(0)
                                    << "kein Aufnahmeprotokoll";
        QTest::newRow("a V24 file") << QByteArray("\x00\x63\x00\x00\x00\x00", 6) << false << 0 << false
                                    << qint64(0) << "kein Aufnahmeprotokoll";
        QTest::newRow("header cut short")
            << Journal(0).left(header - 3) << false << 0 << false << qint64(0) << "unvollständig";
        QByteArray flipped = three;
        // The row expects byte 12 to lie inside the header, so one flipped bit must fail the
        // header check, and no cues are returned.
        flipped[12] = char(flipped[12] ^ 0x01);
        QTest::newRow("header checksum wrong") << flipped << false << 0 << false << qint64(0) << "beschädigt";
        JournalHeader badLine = SomeHeader();
        // Only baud changes; settings keeps the value encoded from the original line.
        badLine.line.baud = 12345;
        QTest::newRow("header names no line")
            << Journal(2, badLine) << false << 0 << false << qint64(0) << "keine gültige Leitung";
        QTest::newRow("no records") << Journal(0) << true << 0 << false << qint64(0) << "";
        QTest::newRow("three records") << three << true << 3 << false << qint64(0) << "";
        // Dropping the last 6 bytes leaves a partial third record; exactly its thirdRecord - 6
        // remaining bytes count as torn, and two cues survive.
        QTest::newRow("last record cut in its bytes")
            << three.left(three.size() - 6) << true << 2 << false << qint64(thirdRecord - 6) << "";
        QTest::newRow("last record only its tag")
            << Journal(2) + QByteArray(1, char(0xC5)) << true << 2 << false << qint64(1) << "";
        QByteArray lastWrong = three;
        // One bit flipped 5 bytes before the end: the whole third record counts as torn, not as
        // damage.
        lastWrong[three.size() - 5] = char(lastWrong[three.size() - 5] ^ 0x40);
        QTest::newRow("last record's byte wrong")
            << lastWrong << true << 2 << false << qint64(thirdRecord) << "";
        QTest::newRow("zeros behind the records (data the file system had not written)")
            << three + QByteArray(8192, '\0') << true << 3 << false << qint64(8192) << "";
        QByteArray lengthZero = Journal(2) + QByteArray("\xC5\x00\x00\x00\x00\x00\x00\x00\x00\x00", 10);
        QTest::newRow("a record of no bytes at the end")
            << lengthZero << true << 2 << false << qint64(10) << "";
        QByteArray middle = Journal(600);
        const qsizetype second = Journal(1).size();
        // second is the offset of the second record, so the flip lands 3 bytes into it; only cue 0
        // survives, and the reason names that byte offset.
        middle[second + 3] = char(middle[second + 3] ^ 0x10);
        QTest::newRow("a broken record in the middle") << middle << true << 1 << true << qint64(0)
                                                       << QStringLiteral("ab Byte %1 beschädigt").arg(second);
        // 1000 bytes that form no record after a valid header: still ok with zero cues, but marked
        // damaged.
        QTest::newRow("garbage behind the header")
            << Journal(0) + QByteArray(1000, 'x') << true << 0 << true << qint64(0) << "beschädigt";
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        const JournalContents read = Decode(bytes);
        QTEST(read.ok, "ok");
        QTEST(read.damaged, "damaged");
        QTEST(qint64(read.tornBytes), "torn");
        QFETCH(QString, reasonPart);
        // An empty reasonPart demands an empty reason, so a row that should decode silently fails
        // if any text is set.
        if (reasonPart.isEmpty())
            QCOMPARE(read.reason, QString());
        else
            QVERIFY2(read.reason.contains(reasonPart), qPrintable(read.reason));
        QFETCH(int, cues);
        // Cue content is checked only for rows that decode; refused rows need only the flags and
        // the reason.
        if (read.ok)
            QVERIFY(HoldsCues(read.cues, cues));
    }

    // Every cut of a journal gives a prefix of its cues, never a wrong one.
    void everyCutIsAPrefix() {
        const QByteArray whole = Journal(40);
        const qsizetype header = Journal(0).size();
        int last = 0;
        // Every length from a bare header to the whole file must decode without damage, with a cue
        // count that never falls and content equal to the prefix of the sequence.
        for (qsizetype size = header; size <= whole.size(); ++size) {
            const JournalContents read = Decode(whole.left(size));
            QVERIFY2(read.ok && !read.damaged, qPrintable(QString::number(size)));
            QVERIFY(read.cues.Count() >= last);
            last = read.cues.Count();
            QVERIFY2(HoldsCues(read.cues, last), qPrintable(QString::number(size)));
        }
        QCOMPARE(last, 40);
    }

    // The writer thread makes the cues durable by itself, without Finish, and in order.
    void writerMakesCuesDurable() {
        QString error;
        std::unique_ptr<RecordJournal> journal = RecordJournal::Create(Path(), SomeHeader(), error);
        QVERIFY2(journal, qPrintable(error));
        // The header must be readable from disk right after Create, before any cue is received.
        QVERIFY(playback::ReadJournal(Path()).ok);
        journal->Receive(Cues(0, 500));
        // An empty batch between two real ones must neither stall the writer nor add cues.
        journal->Receive(TCueBatch());
        journal->Receive(Cues(500, 300));
        // Waits up to 5 s for all 800 cues to be reported durable while Finish has not been
        // called.
        QTRY_COMPARE_WITH_TIMEOUT(journal->DurableCues(), qint64(800), 5000);
        const JournalContents read = playback::ReadJournal(Path());
        QVERIFY2(read.ok, qPrintable(read.reason));
        QVERIFY(HoldsCues(read.cues, 800));
        journal->Receive(Cues(800, 5));
        // Finish must also bring the 5 cues received after the durable check to disk, giving 805.
        QVERIFY(journal->Finish());
        QVERIFY(HoldsCues(playback::ReadJournal(Path()).cues, 805));
        QVERIFY(journal->Remove());
        QVERIFY(!QFile::exists(Path()));
    }

    // A journal left by a crash is never truncated.
    void refusesAnExistingFile() {
        const QByteArray old = Journal(3);
        {
            QFile file(Path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
        }
        QString error;
        // The existing file must be refused with an error, and its bytes must stay exactly as
        // written.
        QVERIFY(!RecordJournal::Create(Path(), SomeHeader(), error));
        QVERIFY2(error.contains(QStringLiteral("gibt es schon")), qPrintable(error));
        QCOMPARE(FileBytes(Path()), old);
        // A path in a directory that does not exist gives a different error from the existing-file
        // case.
        QVERIFY(
            !RecordJournal::Create(m_dir.filePath(QStringLiteral("gone/a.journal")), SomeHeader(), error));
        QVERIFY2(error.contains(QStringLiteral("kann nicht angelegt werden")), qPrintable(error));
    }

    // A full disk stops the journal with a message; what reached it stays readable, later cues are
    // dropped without a crash.
    void fullDiskStopsTheJournal() {
        QString error;
        std::unique_ptr<RecordJournal> journal = RecordJournal::Create(Path(), SomeHeader(), error);
        QVERIFY2(journal, qPrintable(error));
        {
            // Receive, Failed and Finish are all exercised while limit is alive; a Receive after
            // the failure must not crash, and Finish must then return false.
            const TFileSizeLimit limit(4096);
            journal->Receive(Cues(0, 100));
            QTRY_VERIFY_WITH_TIMEOUT(journal->Failed(), 5000);
            journal->Receive(Cues(100, 10));
            QVERIFY(!journal->Finish());
        }
        QVERIFY2(journal->Error().contains(QStringLiteral("kann nicht weitergeschrieben werden")),
                 qPrintable(journal->Error()));
        QVERIFY2(journal->Error().contains(Path()), qPrintable(journal->Error()));
        const JournalContents read = playback::ReadJournal(Path());
        QVERIFY2(read.ok && !read.damaged, qPrintable(read.reason));
        // Some but not all of the 100 cues reached the file, and what did decodes as an undamaged
        // prefix.
        QVERIFY(read.cues.Count() > 0 && read.cues.Count() < 100);
        QVERIFY(HoldsCues(read.cues, read.cues.Count()));
    }

    void unreadableFiles() {
        // A missing file is refused with a reason that starts with its file name.
        JournalContents read = playback::ReadJournal(m_dir.filePath(QStringLiteral("missing.journal")));
        QVERIFY(!read.ok);
        QVERIFY2(
            read.reason.contains(QStringLiteral("missing.journal: Die Datei kann nicht geöffnet werden")),
            qPrintable(read.reason));
        // Passing the directory itself must be refused too, with a reason that starts with that
        // path.
        read = playback::ReadJournal(m_dir.path());
        QVERIFY(!read.ok);
        QVERIFY(read.reason.startsWith(m_dir.path()));
    }
};

// Expands to a main that runs every slot of TestRecordJournal under a QCoreApplication, with no
// GUI.
QTEST_GUILESS_MAIN(TestRecordJournal)
#include "tst_recordjournal.moc"
