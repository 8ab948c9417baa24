/*
 * Runs the V24 file layer against real files in a temporary folder. WriteFile must replace a file
 * in place, and ReadFile and CheckFile must give what the in-memory Decode and Scan give for the
 * same bytes. Every failure must leave the target file, its folder and the caller's list as they
 * were. Each slot builds its input with the cue fixture helpers (Header, Hex, Cue, ListOf,
 * PutFile), makes one file call, and then compares bytes, times or reason text. A reason is
 * checked by a part of its text; for system errors that part is the text QFile or strerror gives
 * for the same condition.
 */
#include "cuefixture.h"
#include "filesizelimit.h"
#include "testfiles.h"
#include "v24file.h"
#include "v24format.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file never equals expected
// contents that are not empty.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds count cues in falling time order, count*10 down to 10, each with the same 8 data bytes.
// For 200 the times run 2000, 1990, … 10, so the list starts out of time order.
CueDefs ManyCues(int count) {
    CueDefs defs;
    for (int i = count; i > 0; --i)
        defs += Cue(i * 10, "0102030405060708");
    return defs;
}

} // namespace

class TestV24File : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeThenRead() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.v24"));
        TV24List list = ListOf({Cue(200, "0102030405", true, 3), Cue(9050, "4142")}, 0xe3);
        QVERIFY(PutFile(path, QByteArray(5000, 'x'))); // a longer old file must not leave a tail
        const v24::FileResult written = v24::WriteFile(path, list);
        QVERIFY2(written.ok, qPrintable(written.reason));
        QVERIFY(written.reason.isEmpty());
        // Worked record: 200 is 0xc8, stored low byte first as c8 00 00. The flag sets bit 7 of
        // the fourth byte (80), then come aux 3, Length 5 and its five bytes. The record size 11
        // is the 6 fixed bytes plus the longest data, 5. The cue at 9050 (0x235a → 5a 23 00) has 2
        // bytes and is padded with three zeros.
        QCOMPARE(Contents(path).toHex(' '), QByteArray(Header(11, 0xe3) + Hex("c80000 80 03 05 0102030405") +
                                                       Hex("5a2300 00 00 02 4142 000000"))
                                                .toHex(' '));
        // Only the target is left in the folder, hidden files included, so the write leaves no
        // side file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("a.v24")});

        TV24List back;
        const v24::FileResult read = v24::ReadFile(path, back);
        QVERIFY2(read.ok, qPrintable(read.reason));
        QCOMPARE(back.Settings, 0xe3);
        // Times come back in rising order, and the first cue's data byte at index 4 is 5, taken
        // from the bytes 01..05.
        QCOMPARE(TimesOf(back), QList<std::int32_t>({200, 9050}));
        QCOMPARE(back.GetCue(0).Flag, true);
        QCOMPARE(back.GetCue(0).GetByte(4), 5);
    }

    // From disk the records are read in blocks on several threads, and a cancel stops the read:
    // the list is what decoding the file's bytes in memory gives, or untouched.
    void readFromDiskMatchesDecode_data() {
        QTest::addColumn<bool>("inOrder");
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("in time order") << true << false;
        QTest::newRow("out of order") << false << false;
        QTest::newRow("cancelled") << false << true;
    }
    void readFromDiskMatchesDecode() {
        QFETCH(bool, inOrder);
        QFETCH(bool, cancelled);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("many.v24"));
        // 100'000 records of 30 bytes give a file of about 3 MB, large enough for the threaded
        // block-wise path.
        constexpr int Count = 100'000;
        constexpr int RecordSize = 30;
        QByteArray bytes = Header(RecordSize, 99);
        for (int i = 0; i < Count; ++i) {
            QByteArray record(RecordSize, char(i * 7));
            // In order, i/2 gives each time to two neighbouring records. Out of order, 7919 and
            // 50'000 share no factor, so i*7919 mod 50'000 takes each value 0..49'999 once for the
            // first 50'000 records and again, in the same sequence, for the next 50'000. Every
            // time therefore occurs twice, 50'000 records apart, which tests that ties keep file
            // order across the whole file.
            const int time = inOrder ? i / 2 : (i * 7919) % 50'000;
            record[0] = char(time);
            record[1] = char(time >> 8);
            record[2] = char(time >> 16);
            // Byte 5 is the Length, held between 0 and the room after the fixed fields. The other
            // bytes keep the filler char(i*7), so flag and aux bits vary as well.
            record[5] = char(i % (RecordSize - v24::RecordFixedSize + 1));
            bytes += record;
        }
        bytes += QByteArray(RecordSize - 1, 'x'); // a last record cut short is left out
        QVERIFY(PutFile(path, bytes));
        TV24List expected;
        // Decoding the same bytes in memory gives the reference list that the read from disk must
        // match.
        QVERIFY(v24::Decode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      std::size_t(bytes.size())),
                            expected)
                    .ok);

        // The list starts with cues and settings 7, so a cancelled read that leaves it untouched
        // can be seen.
        TV24List list = ListOf({Cue(5), Cue(1)}, 7);
        // The flag is already set before the call, so the read must honour a cancel that is
        // pending when it starts.
        const std::atomic<bool> cancel{cancelled};
        const v24::FileResult read = v24::ReadFile(path, list, &cancel);
        if (cancelled) {
            QVERIFY(!read.ok);
            QVERIFY(read.cancelled);
            QCOMPARE(TimesOf(list), QList<std::int32_t>({5, 1}));
            return;
        }
        QVERIFY2(read.ok, qPrintable(read.reason));
        QCOMPARE(list.Count(), Count);
        std::vector<std::uint8_t> written;
        std::vector<std::uint8_t> wanted;
        // Comparing the encoded bytes compares every field of every cue at once: time, flag, aux,
        // Length and data.
        QVERIFY(v24::Encode(list, written).ok);
        QVERIFY(v24::Encode(expected, wanted).ok);
        QVERIFY(written == wanted);
        QCOMPARE(TimesOf(list), TimesOf(expected));

        // The check reads the same file without building cues: every record's time, in file order.
        v24::FileOutline outline;
        const v24::FileResult checked = v24::CheckFile(path, &outline);
        QVERIFY2(checked.ok, qPrintable(checked.reason));
        QCOMPARE(outline.records, std::size_t(Count));
        QCOMPARE(int(outline.settings), 99);
        std::vector<std::int32_t> times = outline.times;
        // CheckFile reports times in file order; a stable sort puts them in the order of the list,
        // which is sorted by time.
        std::stable_sort(times.begin(), times.end());
        QCOMPARE(QList<std::int32_t>(times.begin(), times.end()), TimesOf(list));
        // Without an outline pointer the check still runs and succeeds.
        QVERIFY(v24::CheckFile(path).ok);
    }

    void readFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("missing") << "missing"
                                 << "";
        QTest::newRow("directory") << "directory"
                                   << "";
        QTest::newRow("too short") << "short"
                                   << "zu kurz";
        QTest::newRow("wrong signature") << "signature"
                                         << "Kennung";
        QTest::newRow("record size 5") << "record size"
                                       << "Satzlänge";
        // A sparse file: one record of 6 bytes more than a list counts.
        QTest::newRow("too many records") << "many"
                                          << "zu viele";
    }
    void readFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, reasonPart);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("b.v24"));
        if (kind == u"directory")
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("b.v24")));
        else if (kind == u"short")
            QVERIFY(PutFile(path, Header(6, 99).left(511)));
        else if (kind == u"signature")
            QVERIFY(PutFile(path, QByteArray(600, 'V')));
        else if (kind == u"record size")
            QVERIFY(PutFile(path, Header(5, 99) + QByteArray(50, '\0')));
        // Header(6, …) gives 6-byte records. Resizing to one record past MaxRecords makes a
        // sparse, zero-filled file of that length without writing its contents, and the reader is
        // expected to refuse it by its record count.
        if (kind == u"many") {
            QVERIFY(PutFile(path, Header(6, 99)));
            QFile sparse(path);
            QVERIFY(sparse.resize(v24::HeaderSize + (v24limits::MaxRecords + 1) * 6));
        }
        // For the missing path and the directory, the expected text comes from QFile at run time,
        // because that text depends on the system and its language.
        if (reasonPart.isEmpty()) {
            // The system's own reason: what QFile says for this path.
            QFile probe(path);
            // A directory may open and read nothing, or fail to open, depending on the platform;
            // either way QFile gives an error string.
            QVERIFY(!probe.open(QIODevice::ReadOnly) || probe.readAll().isEmpty());
            reasonPart = probe.errorString();
            QVERIFY(!reasonPart.isEmpty());
        }

        // The list starts with cues and settings 7, so the refusal can be shown to leave both as
        // they were.
        TV24List list = ListOf({Cue(5), Cue(1)}, 7);
        const v24::FileResult result = v24::ReadFile(path, list);
        QVERIFY(!result);
        QVERIFY2(result.reason.contains(reasonPart), qPrintable(result.reason));
        QCOMPARE(list.Settings, 7);
        QCOMPARE(TimesOf(list), QList<std::int32_t>({5, 1}));

        // The check without cues refuses the file in the same words.
        v24::FileOutline outline;
        // A nonzero record count is set before the check, so the check can be shown to leave the
        // outline alone when it refuses the file.
        outline.records = 3;
        const v24::FileResult checked = v24::CheckFile(path, &outline);
        QVERIFY(!checked);
        QCOMPARE(checked.reason, result.reason);
        QCOMPARE(outline.records, std::size_t(3));
    }

    // A pipe cannot be read in ranges: it is read as a whole, by the reader and by the check alike.
    void pipeReadAsAWhole_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Record size 8: time 10 with data 41 42, then time 5 with Length 1 and one zero of
        // padding, then 2 bytes of a third record that are dropped. The outline therefore lists
        // 10, 5 in file order, while the list is sorted to 5, 10.
        QTest::newRow("three cues, the last cut short")
            << Header(8, 77) + Hex("0a0000000002 4142") + Hex("050000000001 43 00") + Hex("0100");
        QTest::newRow("wrong signature") << QByteArray(600, 'V');
    }
    void pipeReadAsAWhole() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("pipe"));
        // mkfifo returns 0 on success; the FIFO sits at the path where a file would be.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Each read takes the bytes once; a thread of its own writes them.
        const auto feed = [&] {
            return std::thread([&] {
                QFile pipe(path);
                if (pipe.open(QIODevice::WriteOnly))
                    pipe.write(bytes);
            });
        };
        std::thread writer = feed();
        TV24List list;
        const v24::FileResult read = v24::ReadFile(path, list);
        writer.join();
        writer = feed();
        v24::FileOutline outline;
        const v24::FileResult checked = v24::CheckFile(path, &outline);
        writer.join();

        // Reader and check must agree, down to the reason text in the wrong-signature row.
        QCOMPARE(checked.ok, read.ok);
        QCOMPARE(checked.reason, read.reason);
        if (read.ok) {
            QCOMPARE(int(outline.settings), int(list.Settings));
            QCOMPARE(outline.records, std::size_t(list.Count()));
            QCOMPARE(QList<std::int32_t>(outline.times.begin(), outline.times.end()),
                     QList<std::int32_t>({10, 5}));
            QCOMPARE(TimesOf(list), QList<std::int32_t>({5, 10}));
        }
    }

    // A failed save leaves the old file byte for byte, nothing else in its folder, and the list as it
    // was.
    void writeFailures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("folder missing") << "folder"
                                        << "";
        QTest::newRow("target is a directory") << "directory"
                                               << "";
        // 250 data bytes are more than the 249 that a 255-byte record holds, so the reason is
        // expected to name 249.
        QTest::newRow("cue too long") << "long"
                                      << "249";
        // 16777215 hundredths of a second, the largest 24-bit value, is 46 h 36 min 12.15 s. A
        // time one past it does not fit the three time bytes.
        QTest::newRow("time past 24 bits") << "late"
                                           << "46:36:12.15";
        // The write runs under a file size limit, so the reason is expected to carry the system's
        // text for EFBIG.
        QTest::newRow("disk full midway") << "full" << QString::fromLocal8Bit(std::strerror(EFBIG));
    }
    void writeFailures() {
        QFETCH(QString, kind);
        QFETCH(QString, reasonPart);
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("c.v24"));
        // The old file holds one 6-byte record; after any failed write it must still read back
        // byte for byte.
        const QByteArray old = Header(6, 1) + Hex("010000000000");
        QVERIFY(PutFile(path, old));
        CueDefs defs = ManyCues(200); // about 5 KB, in descending time order
        if (kind == u"folder")
            path = dir.filePath(QStringLiteral("nowhere/c.v24"));
        else if (kind == u"directory")
            path = dir.filePath(QStringLiteral("d.v24"));
        else if (kind == u"long")
            defs += Cue(5, QByteArray(250, 'y').toHex().constData());
        else if (kind == u"late")
            defs += Cue(v24limits::LastTime + 1);
        // d.v24 is created before the folder listing below is taken, so the listing already
        // includes it.
        if (kind == u"directory")
            QVERIFY(QDir().mkdir(path));
        TV24List list = ListOf(defs, 42);
        const QList<std::int32_t> before = TimesOf(list);
        // The listing is taken before the write, so any temporary file that a failed write left
        // behind would change it.
        const QStringList entries =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        v24::FileResult result;
        if (kind == u"full") {
            // The limit lives only inside this block, so it covers just this write. The header
            // plus 200 records of 14 bytes need more than 2048 bytes, so the write fails partway
            // through.
            const TFileSizeLimit limit(2048);
            result = v24::WriteFile(path, list);
        } else {
            result = v24::WriteFile(path, list);
        }
        QVERIFY(!result);
        QVERIFY(!result.reason.isEmpty());
        QVERIFY2(result.reason.contains(reasonPart), qPrintable(result.reason));
        // The check reads c.v24 by its own name, because in the folder and directory rows path
        // points elsewhere and those writes must not touch the old file.
        QCOMPARE(Contents(dir.filePath(QStringLiteral("c.v24"))), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
        QCOMPARE(list.Settings, 42);
        QCOMPARE(TimesOf(list), before);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestV24File)
#include "tst_v24file.moc"
