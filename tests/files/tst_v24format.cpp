/*
 * Tests the in-memory V24 codec. Encode lays a TV24List out as a header followed by fixed-size
 * records in time order; Decode builds a sorted list from such bytes; Scan reads only the header,
 * times and Lengths into a FileOutline. Each record holds three time bytes (low byte first), a
 * flag in bit 7 of the fourth byte, an aux byte, a Length byte and the data, zero-padded to the
 * record size the header gives. Most slots compare against bytes or lists built by hand, record by
 * record, so the threaded, block-wise paths must give what reading one record at a time gives.
 * Failures must leave the list, the output buffer and the outline as they were, with the same
 * reason from each entry point.
 */
#include "cuefixture.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

v24::Status DecodeExact(const QByteArray& bytes, TV24List& list) {
    // An exact-size heap copy, so that the sanitizer sees any read past the end.
    const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
    return v24::Decode(exact, list);
}

// Checks every field and all DataSize bytes. A Length of -1 in the definition stands for the
// data's own size, and positions past the given data must read 0.
void CompareCue(const TV24Cue& cue, const CueDef& expected) {
    QCOMPARE(cue.Time, expected.time);
    QCOMPARE(cue.Flag, expected.flag);
    QCOMPARE(cue.AuxByte, expected.aux);
    QCOMPARE(int(cue.Length), expected.length < 0 ? int(expected.data.size()) : expected.length);
    for (int i = 0; i < TV24Cue::DataSize; ++i) {
        const std::uint8_t want = i < expected.data.size() ? std::uint8_t(expected.data[i]) : 0;
        QCOMPARE(cue.GetByte(std::uint8_t(i)), want);
    }
}

} // namespace

class TestV24Format : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void encode_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<CueDefs>("cues");
        QTest::addColumn<QByteArray>("expected");

        QTest::newRow("empty list") << 99 << CueDefs{} << Header(6, 99);
        // 9050 hundredths is 00:01:30.50, or 0x235a, written low byte first as 5a 23 00. The
        // record size 8 is the 6 fixed bytes plus 2 data bytes.
        QTest::newRow("one cue 00:01:30.50 AB")
            << 99 << CueDefs{Cue(9050, "4142")} << Header(8, 99) + Hex("5a2300000002 4142");
        // The record size follows the longest Length, 5, giving 6 + 5 = 11, and the 2-byte cue is
        // padded with three zeros.
        QTest::newRow("2 and 5 bytes, zeros after the shorter")
            << 99 << CueDefs{Cue(100, "4142"), Cue(200, "0102030405")}
            << Header(11, 99) + Hex("640000000002 4142 000000") + Hex("c80000000005 0102030405");
        // The first cue stores five bytes but has Length 2, so only 01 02 are written and the
        // third data position is a zero, not the stored 03. The record size 9 comes from the
        // second cue's 3 bytes.
        QTest::newRow("shortened cue writes no old bytes")
            << 99 << CueDefs{Cue(1, "0102030405", false, 0, 2), Cue(2, "aabbcc")}
            << Header(9, 99) + Hex("010000000002 0102 00") + Hex("020000000003 aabbcc");
        // With no data, a record is just the 6 fixed bytes: 80 in the fourth for the flag, aux 7e
        // in the fifth, and Length 0.
        QTest::newRow("flag and aux")
            << 99 << CueDefs{Cue(10, "", true, 0x7e)} << Header(6, 99) + Hex("0a0000 80 7e 00");
        QTest::newRow("no settings, 255") << 255 << CueDefs{} << Header(6, 255);
        QTest::newRow("settings with bit 7") << 0xe3 << CueDefs{} << Header(6, 0xe3);
        // 300 is 0x12c, written 2c 01 00. The list order 300, 100, 200 comes out as 100, 200, 300.
        QTest::newRow("written in time order")
            << 99 << CueDefs{Cue(300, "03"), Cue(100, "01"), Cue(200, "02")}
            << Header(7, 99) + Hex("640000 00 00 01 01") + Hex("c80000 00 00 01 02") +
                   Hex("2c0100 00 00 01 03");
        // 249 is f9; 6 fixed bytes plus 249 reach 255, the largest value the one-byte record size
        // can hold.
        QTest::newRow("249 bytes fill a 255-byte record")
            << 99 << CueDefs{Cue(1, QByteArray(249, '\xab').toHex().constData())}
            << Header(255, 99) + Hex("010000 00 00 f9") + QByteArray(249, '\xab');
    }
    void encode() {
        QFETCH(int, settings);
        QFETCH(CueDefs, cues);
        QFETCH(QByteArray, expected);
        const TV24List list = ListOf(cues, settings);
        const QList<std::int32_t> before = TimesOf(list);
        // out starts with bytes in it, so the comparison below shows that Encode replaces the
        // buffer rather than appending to it.
        std::vector<std::uint8_t> out{1, 2, 3};
        const v24::Status status = v24::Encode(list, out);
        QVERIFY2(status.ok, status.reason.c_str());
        QCOMPARE(status.reason, std::string());
        const QByteArray bytes = ToQByteArray(out);
        // Header and records are compared separately, so a failure points at the part that
        // differs.
        QCOMPARE(bytes.left(v24::HeaderSize).toHex(' '), expected.left(v24::HeaderSize).toHex(' '));
        QCOMPARE(bytes.mid(v24::HeaderSize).toHex(' '), expected.mid(v24::HeaderSize).toHex(' '));
        // The list is only read: its order stays as it was.
        QCOMPARE(TimesOf(list), before);
        QCOMPARE(list.Settings, settings);
    }

    // What a record cannot keep is refused with a reason naming the entry, never cut to fit.
    void encodeRefuses_data() {
        QTest::addColumn<CueDef>("middle");
        QTest::addColumn<QString>("reason");
        // The middle cue is entry 2, counted from 1, and its time of 200 hundredths is printed as
        // 00:00:02.00.
        QTest::newRow("250 bytes") << Cue(200, QByteArray(250, 'x').toHex().constData())
                                   << u"Der Eintrag 2 (00:00:02.00) hat 250 Datenbytes; eine V24-Datei fasst "
                                      u"höchstens 249 je Eintrag."_s;
        QTest::newRow("one past the last time")
            << Cue(v24limits::LastTime + 1)
            << u"Der Eintrag 2 hat die Zeit 46:36:12.16; eine V24-Datei fasst nur Zeiten von 00:00:00.00 bis "
               u"46:36:12.15."_s;
        // 8640000 hundredths are 24 hours, so the printed time shows 46 + 24 = 70 hours.
        QTest::newRow("a day past it") << Cue(v24limits::LastTime + 8640000)
                                       << u"Der Eintrag 2 hat die Zeit 70:36:12.15; eine V24-Datei fasst nur "
                                          u"Zeiten von 00:00:00.00 bis 46:36:12.15."_s;
        QTest::newRow("negative") << Cue(-1)
                                  << u"Der Eintrag 2 hat die Zeit -00:00:00.01; eine V24-Datei fasst nur "
                                     u"Zeiten von 00:00:00.00 bis 46:36:12.15."_s;
    }
    void encodeRefuses() {
        QFETCH(CueDef, middle);
        QFETCH(QString, reason);
        // Entries are counted in list order: with LastTime + 1 in the middle, sorting would put
        // that cue third, yet the reason names entry 2.
        TV24List list = ListOf({Cue(300), middle, Cue(100)});
        const QList<std::int32_t> before = TimesOf(list);
        // The nonempty buffer shows that a refusal leaves the output untouched.
        std::vector<std::uint8_t> out{7, 7};
        const v24::Status status = v24::Encode(list, out);
        QVERIFY(!status);
        QCOMPARE(QString::fromStdString(status.reason), reason);
        // CheckWritable gives the same text as Encode without producing any bytes.
        QCOMPARE(QString::fromStdString(v24::CheckWritable(list)), reason);
        QCOMPARE(TimesOf(list), before);
        QCOMPARE(out, std::vector<std::uint8_t>({7, 7}));
    }

    // The edges of what a record keeps are written as they are.
    void encodeKeepsTheLimits() {
        // Time 0, and LastTime with MaxCueBytes data bytes, lie exactly on the limits; neither may
        // be refused or cut.
        TV24List list = ListOf(
            {Cue(0), Cue(v24limits::LastTime, QByteArray(v24limits::MaxCueBytes, 'z').toHex().constData())});
        std::vector<std::uint8_t> out;
        QVERIFY(v24::Encode(list, out));
        TV24List back;
        QVERIFY(v24::Decode(out, back));
        QCOMPARE(TimesOf(back), QList<std::int32_t>({0, v24limits::LastTime}));
        QCOMPARE(int(back.GetCue(1).Length), v24limits::MaxCueBytes);
    }

    void decode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("settings");
        QTest::addColumn<CueDefs>("expected");

        QTest::newRow("header only") << Header(6, 99) << 99 << CueDefs{};
        QTest::newRow("no settings, 255") << Header(6, 255) << 255 << CueDefs{};
        QTest::newRow("settings with bit 7") << Header(6, 0xe3) << 0xe3 << CueDefs{};
        // Bytes 17, 18, 19, 21, 100 and 511 of the header are set to ee and must change nothing;
        // the last of these also shows the header is at least 512 bytes long.
        QByteArray noisy = Header(8, 5);
        for (int i : {17, 18, 19, 21, 100, 511})
            noisy[i] = '\xee';
        QTest::newRow("other header bytes ignored")
            << noisy + Hex("5a2300000002 4142") << 5 << CueDefs{Cue(9050, "4142")};
        // 7f lacks bit 7, so it sets no flag. ff has it, and its other bits are dropped; aux 9 is
        // taken as it is.
        QTest::newRow("flag is bit 7 only") << Header(6, 99) + Hex("010000 7f 00 00") + Hex("020000 ff 09 00")
                                            << 99 << CueDefs{Cue(1), Cue(2, "", true, 9)};
        QTest::newRow("largest time")
            << Header(6, 99) + Hex("ffffff 00 00 00") << 99 << CueDefs{Cue(16777215)};
        // The record size is 8 but the second record has only 7 bytes, so it is dropped.
        QTest::newRow("partial last record ignored")
            << Header(8, 99) + Hex("010000000002 4142") + Hex("020000000002 43") << 99
            << CueDefs{Cue(1, "4142")};
        // A record size of 20 leaves room for 14 data bytes, but Length 3 keeps only 41 42 43; the
        // rest is ignored.
        QTest::newRow("record longer than its data")
            << Header(20, 99) + Hex("010000000003 414243 0102030405060708090a0b") << 99
            << CueDefs{Cue(1, "414243")};
        // Length 5 is kept as read, although an 8-byte record holds only 2 data bytes; positions 2
        // to 4 read 0.
        QTest::newRow("Length beyond the record reads zeros")
            << Header(8, 99) + Hex("010000000005 4142") << 99 << CueDefs{Cue(1, "4142", false, 0, 5)};
        // Length 255 is kept, although only 249 bytes fit after the fixed fields.
        QTest::newRow("Length 255 in a 255-byte record")
            << Header(255, 99) + Hex("010000 00 00 ff") + QByteArray(249, '\x11') << 99
            << CueDefs{Cue(1, QByteArray(249, '\x11').toHex().constData(), false, 0, 255)};
        // The 99 bytes after the header are fewer than one 100-byte record, so the list comes out
        // empty.
        QTest::newRow("record size larger than the rest")
            << Header(100, 99) + QByteArray(99, '\x01') << 99 << CueDefs{};
        QTest::newRow("sorted after reading")
            << Header(7, 99) + Hex("2c0100 00 00 01 03") + Hex("640000 00 00 01 01") +
                   Hex("c80000 00 00 01 02")
            << 99 << CueDefs{Cue(100, "01"), Cue(200, "02"), Cue(300, "03")};
        // The aux byte tells the records apart: time 1 (aux 2) comes first, then both time-5
        // records in file order, aux 1 before aux 3.
        QTest::newRow("equal times keep file order")
            << Header(6, 99) + Hex("050000 00 01 00") + Hex("010000 00 02 00") + Hex("050000 00 03 00") << 99
            << CueDefs{Cue(1, "", false, 2), Cue(5, "", false, 1), Cue(5, "", false, 3)};
    }
    void decode() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, settings);
        QFETCH(CueDefs, expected);
        // The list starts with two cues and settings 17; a successful decode must replace both,
        // not add to them.
        TV24List list = ListOf({Cue(7, "01"), Cue(3, "02")}, 17);
        const v24::Status status = DecodeExact(bytes, list);
        QVERIFY2(status.ok, status.reason.c_str());
        QCOMPARE(list.Settings, settings);
        QCOMPARE(list.Count(), expected.size());
        for (int i = 0; i < list.Count(); ++i)
            CompareCue(list.GetCue(i), expected[i]);
    }

    void decodeRefuses_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reasonPart");

        QTest::newRow("empty") << QByteArray() << "zu kurz";
        // One byte short of a full header.
        QTest::newRow("511 bytes") << Header(6, 99).left(511) << "zu kurz";
        // Bytes 0, 13 and 15 all belong to the signature; changing any single one of them is
        // refused.
        QByteArray wrong = Header(6, 99);
        wrong[13] = 'x';
        QTest::newRow("byte 13 not CR") << wrong << "Kennung";
        wrong = Header(6, 99);
        wrong[0] = 'v';
        QTest::newRow("first byte") << wrong << "Kennung";
        wrong = Header(6, 99);
        wrong[15] = 0;
        QTest::newRow("end-of-file mark missing") << wrong << "Kennung";
        // Record sizes below the 6 fixed bytes are refused, even 5 with no record following it.
        QTest::newRow("record size 0") << Header(0, 99) + QByteArray(12, '\0') << "Satzlänge";
        QTest::newRow("record size 3") << Header(3, 99) + QByteArray(12, '\0') << "Satzlänge";
        QTest::newRow("record size 5") << Header(5, 99) << "Satzlänge";
    }
    void decodeRefuses() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reasonPart);
        TV24List list = ListOf({Cue(7, "01"), Cue(3, "02")}, 17);
        const v24::Status status = DecodeExact(bytes, list);
        QVERIFY(!status);
        const QString reason = QString::fromStdString(status.reason);
        QVERIFY2(reason.contains(reasonPart), qPrintable(reason));
        QCOMPARE(list.Settings, 17);
        QCOMPARE(TimesOf(list), QList<std::int32_t>({7, 3}));

        // The check refuses the same file in the same words and leaves its outline alone.
        const std::vector<std::uint8_t> exact(bytes.begin(), bytes.end());
        v24::FileOutline outline;
        outline.records = 42;
        // Scan, asked for times, must fail with the identical text and leave the record count at
        // 42 and the times empty.
        const v24::Status scanned = v24::Scan(exact, outline, true);
        QVERIFY(!scanned);
        QCOMPARE(scanned.reason, status.reason);
        QCOMPARE(outline.records, std::size_t(42));
        QVERIFY(outline.times.empty());
    }

    // Random lists, with data beyond the bytes the editor types, survive encode and decode.
    void roundTrip() {
        // A fixed seed makes every run draw the same 20 lists.
        std::mt19937 random(42);
        for (int round = 0; round < 20; ++round) {
            CueDefs defs;
            const int count = int(random() % 60);
            for (int i = 0; i < count; ++i) {
                QByteArray data(int(random() % 40), '\0');
                for (char& c : data)
                    c = char(random());
                // Times range up to 16777215, data up to 39 bytes, with random flag and aux; -1
                // lets the Length follow the data size.
                defs += CueDef{std::int32_t(random() % 16777216), data, random() % 2 == 0,
                               std::uint8_t(random()), -1};
            }
            const TV24List unsorted = ListOf(defs, int(random() % 256));
            std::vector<std::uint8_t> first;
            QVERIFY(v24::Encode(unsorted, first).ok);
            // The records come in the order the list's own sort gives, equal times included.
            TV24List list = unsorted;
            // Encoding takes the unsorted list as it is, so the expected order comes from sorting
            // a copy.
            list.Sort();
            TV24List back;
            QVERIFY(v24::Decode(first, back).ok);
            QCOMPARE(back.Settings, list.Settings);
            QCOMPARE(back.Count(), list.Count());
            for (int i = 0; i < list.Count(); ++i) {
                const TV24Cue& a = list.GetCue(i);
                const TV24Cue& b = back.GetCue(i);
                QCOMPARE(b.Time, a.Time);
                QCOMPARE(b.Flag, a.Flag);
                QCOMPARE(b.AuxByte, a.AuxByte);
                QCOMPARE(b.Length, a.Length);
                for (int k = 0; k < a.Length; ++k)
                    QCOMPARE(b.GetByte(std::uint8_t(k)), a.GetByte(std::uint8_t(k)));
            }
            std::vector<std::uint8_t> second;
            QVERIFY(v24::Encode(back, second).ok);
            // Encoding the decoded list again must reproduce the first bytes exactly.
            QCOMPARE(second, first);
        }
    }

    // Records are placed in the order of a stable sort by time, also when the decode is spread over
    // several threads: cues of equal time keep their file order.
    void decodeKeepsFileOrderOfEqualTimes_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pattern");
        for (const int count : {9, 100'000}) {
            QTest::addRow("%d sorted", count) << count << 0;
            QTest::addRow("%d reverse", count) << count << 1;
            QTest::addRow("%d random with ties", count) << count << 2;
            QTest::addRow("%d all equal", count) << count << 3;
        }
    }
    void decodeKeepsFileOrderOfEqualTimes() {
        QFETCH(int, count);
        QFETCH(int, pattern);
        std::mt19937 random(7);
        // Records of 9 bytes: the 6 fixed bytes plus 3 data bytes that hold the record's index as
        // a 24-bit number, so each cue can be traced back to its record.
        std::vector<std::uint8_t> bytes(v24::HeaderSize + std::size_t(count) * 9, 0);
        std::copy(v24::Signature.begin(), v24::Signature.end(), bytes.begin());
        bytes[v24::RecordSizeOffset] = 9;
        std::vector<std::pair<std::int32_t, int>> expected;
        for (int i = 0; i < count; ++i) {
            // All four patterns are computed on each pass, so random() is drawn the same number of
            // times whatever the pattern. For count 9, sorted gives 0,0,0,1,1,1,2,2,2 and reverse
            // gives 3,2,2,2,1,1,1,0,0.
            const std::int32_t times[] = {i / 3, (count - i) / 3, std::int32_t(random() % 5000), 77};
            const std::int32_t time = times[pattern];
            std::uint8_t* record = bytes.data() + v24::HeaderSize + std::size_t(i) * 9;
            record[0] = std::uint8_t(time);
            record[1] = std::uint8_t(time >> 8);
            record[2] = std::uint8_t(time >> 16);
            record[5] = 3; // the record's position as its data
            record[6] = std::uint8_t(i);
            record[7] = std::uint8_t(i >> 8);
            record[8] = std::uint8_t(i >> 16);
            expected.emplace_back(time, i);
        }
        // The expected order is a stable sort of (time, index) pairs by time alone.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        TV24List list;
        QVERIFY(v24::Decode(bytes, list).ok);
        QCOMPARE(list.Count(), count);
        int i = 0;
        for (const TV24Cue& cue : list) {
            // Data bytes 0 to 2 rebuild the index stored in the record, showing which record the
            // cue came from.
            const int from = cue.GetByte(0) | (cue.GetByte(1) << 8) | (cue.GetByte(2) << 16);
            if (cue.Time != expected[std::size_t(i)].first || from != expected[std::size_t(i)].second)
                QFAIL(qPrintable(QStringLiteral("cue %1: time %2 from record %3, expected %4 from %5")
                                     .arg(i)
                                     .arg(cue.Time)
                                     .arg(from)
                                     .arg(expected[std::size_t(i)].first)
                                     .arg(expected[std::size_t(i)].second)));
            ++i;
        }
    }

    // The reader splits the records into blocks that several threads read and place, and takes a
    // shortcut for a file in time order: whatever the file, the list must be what reading it record
    // by record and sorting stably gives.
    void decodeMatchesOneByOne_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("recordSize");
        QTest::addColumn<QString>("times");
        QTest::addColumn<int>("trailing"); // bytes of a last record cut short
        // Counts are set around multiples of the list's block size, so the edges named in the rows
        // fall on block boundaries.
        constexpr int Block = TV24List::DefaultBlockSize;
        QTest::newRow("rising, equal times across block ends") << 3 * Block + 1 << 22 << "runs" << 0;
        QTest::newRow("each block rising, falling where two meet") << 4 * Block << 22 << "sawtooth" << 0;
        QTest::newRow("rising but for the last record") << 2 * Block + 7 << 22 << "last falls" << 0;
        QTest::newRow("a last record cut short") << 2 * Block + 7 << 22 << "runs" << 21;
        QTest::newRow("no data bytes, random with ties") << 3 * Block << 6 << "ties" << 5;
        QTest::newRow("two threads, rising, equal times across ranges") << 100'000 << 22 << "runs" << 3;
        QTest::newRow("two threads, each block rising") << 100'000 << 22 << "sawtooth" << 0;
        QTest::newRow("two threads, one record out of place late") << 100'000 << 22 << "one late" << 0;
        QTest::newRow("two threads, random with ties") << 100'000 << 22 << "ties" << 0;
        QTest::newRow("two threads, bytes past 16, random") << 100'000 << 40 << "random" << 39;
    }
    void decodeMatchesOneByOne() {
        QFETCH(int, count);
        QFETCH(int, recordSize);
        QFETCH(QString, times);
        QFETCH(int, trailing);
        constexpr int Block = TV24List::DefaultBlockSize;
        std::mt19937 random(11);
        // room is the number of data bytes after the fixed fields.
        const int room = recordSize - v24::RecordFixedSize;
        std::vector<std::uint8_t> bytes(v24::HeaderSize + std::size_t(count) * std::size_t(recordSize) +
                                        std::size_t(trailing));
        std::copy(v24::Signature.begin(), v24::Signature.end(), bytes.begin());
        bytes[v24::RecordSizeOffset] = std::uint8_t(recordSize);
        bytes[v24::SettingsOffset] = 67;
        // Random bytes fill every record and the trailing part, so flag bits, aux and data are
        // random; only time and Length are overwritten below.
        for (std::size_t i = v24::HeaderSize; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(random());
        // The one-by-one reading: each record's fields in file order, then a stable sort by time.
        struct Expected {
            std::int32_t time;
            bool flag;
            std::uint8_t aux;
            std::uint8_t length;
            std::vector<std::uint8_t> data;
        };
        std::vector<Expected> expected;
        for (int i = 0; i < count; ++i) {
            std::int32_t time = 0;
            // In sawtooth, block k starts 10 below block k-1 and rises by 1 per record. Block 0
            // starts at 100 000 and block 1 at 99 990, so each block rises, but the first record
            // of a block is lower than the last of the one before. In "one late", the record three
            // quarters of the way in has time 1 among times i + 5, so it must move to the front.
            if (times == u"runs")
                time = i / 3000;
            else if (times == u"sawtooth")
                time = 100'000 - (i / Block) * 10 + i % Block;
            else if (times == u"last falls")
                time = i == count - 1 ? 0 : i + 5;
            else if (times == u"one late")
                time = i == count * 3 / 4 ? 1 : i + 5;
            else if (times == u"ties")
                time = std::int32_t(random() % 40);
            else
                time = std::int32_t(random() % 0x1000000);
            std::uint8_t* record = bytes.data() + v24::HeaderSize + std::size_t(i) * std::size_t(recordSize);
            record[0] = std::uint8_t(time);
            record[1] = std::uint8_t(time >> 8);
            record[2] = std::uint8_t(time >> 16);
            // Now and then a Length past the record: its value stays, the bytes past it read 0.
            record[5] =
                i % 97 == 0 ? std::uint8_t(room + 3) : std::uint8_t(random() % std::uint32_t(room + 1));
            // Every 97th record, the first included, gets a Length 3 past the room. kept is what
            // the one-by-one reading copies: at most the room, with the rest reading 0.
            const int kept = std::min<int>(record[5], room);
            // The flag is bit 7 of byte 3, and the Length is kept as written, even past the room.
            expected.push_back({time, (record[3] & 0x80) != 0, record[4], record[5],
                                std::vector<std::uint8_t>(record + v24::RecordFixedSize,
                                                          record + v24::RecordFixedSize + kept)});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Expected& a, const Expected& b) { return a.time < b.time; });

        TV24List list;
        QVERIFY(v24::Decode(bytes, list).ok);
        QCOMPARE(list.Count(), count);
        QCOMPARE(int(list.Settings), 67);
        int i = 0;
        for (const TV24Cue& cue : list) {
            const Expected& want = expected[std::size_t(i)];
            bool same = cue.Time == want.time && cue.Flag == want.flag && cue.AuxByte == want.aux &&
                        cue.Length == want.length;
            // All DataSize positions are compared, so bytes past a cue's data must be 0 in the
            // decoded cue.
            for (int b = 0; b < TV24Cue::DataSize && same; ++b)
                same = cue.GetByte(std::uint8_t(b)) ==
                       (std::size_t(b) < want.data.size() ? want.data[std::size_t(b)] : 0);
            if (!same)
                QFAIL(qPrintable(
                    QStringLiteral("cue %1 (time %2) differs from the one-by-one reading (time %3)")
                        .arg(i)
                        .arg(cue.Time)
                        .arg(want.time)));
            ++i;
        }
    }

    // The check reads the records in ranges on several threads without building cues: it takes what
    // the reader takes, and the time and Length of every record in file order, also for records
    // whose Length runs past them and with a last record cut short.
    void scanMatchesRecords_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("recordSize");
        QTest::addColumn<int>("trailing"); // bytes of a last record cut short
        QTest::newRow("header only") << 0 << 22 << 0;
        // One full 22-byte record plus 21 bytes of another: one record counted, the partial one
        // not.
        QTest::newRow("one record and a part") << 1 << 22 << 21;
        QTest::newRow("two threads, records of 22") << 100'000 << 22 << 5;
        QTest::newRow("two threads, records without data") << 100'000 << 6 << 0;
        // 255-byte records followed by 254 bytes: the last record is one byte short and is not
        // counted.
        QTest::newRow("two threads, records of 255") << 70'000 << 255 << 254;
    }
    void scanMatchesRecords() {
        QFETCH(int, count);
        QFETCH(int, recordSize);
        QFETCH(int, trailing);
        std::mt19937 random(3);
        std::vector<std::uint8_t> bytes(v24::HeaderSize + std::size_t(count) * std::size_t(recordSize) +
                                        std::size_t(trailing));
        for (std::size_t i = v24::HeaderSize; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t(random());
        // Signature, record size and settings are written over the random fill, so the header is
        // valid and everything else is noise.
        std::copy(v24::Signature.begin(), v24::Signature.end(), bytes.begin());
        bytes[v24::RecordSizeOffset] = std::uint8_t(recordSize);
        bytes[v24::SettingsOffset] = 0xa7;

        // Both modes must count the same records; only the mode with times fills the times and
        // Lengths.
        for (const bool withTimes : {false, true}) {
            v24::FileOutline outline;
            const v24::Status status = v24::Scan(bytes, outline, withTimes);
            QVERIFY2(status.ok, status.reason.c_str());
            QCOMPARE(outline.records, std::size_t(count));
            QCOMPARE(outline.recordSize, recordSize);
            QCOMPARE(int(outline.settings), 0xa7);
            if (!withTimes) {
                QVERIFY(outline.times.empty() && outline.lengths.empty());
                continue;
            }
            QCOMPARE(outline.times.size(), std::size_t(count));
            QCOMPARE(outline.lengths.size(), std::size_t(count));
            for (int i = 0; i < count; ++i) {
                const std::uint8_t* record =
                    bytes.data() + v24::HeaderSize + std::size_t(i) * std::size_t(recordSize);
                // The time is rebuilt from three bytes, low byte first; the Length is the raw byte
                // 5, whatever the room.
                const std::int32_t time = record[0] | (record[1] << 8) | (record[2] << 16);
                if (outline.times[std::size_t(i)] != time || outline.lengths[std::size_t(i)] != record[5])
                    QFAIL(qPrintable(QStringLiteral("record %1: time %2, Length %3; expected %4, %5")
                                         .arg(i)
                                         .arg(outline.times[std::size_t(i)])
                                         .arg(outline.lengths[std::size_t(i)])
                                         .arg(time)
                                         .arg(record[5])));
            }
        }
        // What the reader makes of the same bytes: as many cues, the same times once sorted.
        TV24List list;
        QVERIFY(v24::Decode(bytes, list).ok);
        v24::FileOutline outline;
        QVERIFY(v24::Scan(bytes, outline, true).ok);
        // Scan keeps file order, so its times, once stably sorted, must equal the decoded list's
        // times.
        std::vector<std::int32_t> sorted = outline.times;
        std::stable_sort(sorted.begin(), sorted.end());
        QCOMPARE(QList<std::int32_t>(sorted.begin(), sorted.end()), TimesOf(list));
    }

    // Reads that fail: the reader and the check, whose threads read ranges of the file in any order,
    // both report the first failure in the file, also when another thread meets a later one first.
    void firstFailedReadReported_data() {
        QTest::addColumn<int>("firstBad"); // the records from firstBad to lastBad cannot be read
        QTest::addColumn<int>("lastBad");
        QTest::newRow("the first record") << 0 << 0;
        QTest::newRow("the last record") << 99'999 << 99'999;
        QTest::newRow("one in the middle") << 50'000 << 50'000;
        QTest::newRow("from the middle on, the first slow to fail") << 40'000 << 99'999;
    }
    void firstFailedReadReported() {
        QFETCH(int, firstBad);
        QFETCH(int, lastBad);
        constexpr int Count = 100'000;
        constexpr int RecordSize = 9;
        std::vector<std::uint8_t> bytes(v24::HeaderSize + std::size_t(Count) * RecordSize, 0);
        std::copy(v24::Signature.begin(), v24::Signature.end(), bytes.begin());
        bytes[v24::RecordSizeOffset] = RecordSize;
        // Only the low time byte is set, to Count - i cut to 8 bits, so the records are out of
        // time order and the decode must sort them.
        for (int i = 0; i < Count; ++i)
            bytes[v24::HeaderSize + std::size_t(i) * RecordSize] = std::uint8_t(Count - i); // out of order

        // Fails every read that touches a bad record, naming the first bad record in it. The calling
        // thread reads slowly, so that the others take the early ranges, and the read of the first
        // bad record takes a while, so that the calling thread meets a later failure before it.
        class FailingSource final : public v24::ByteSource {
        public:
            // Keeps a reference to bytes, which lives in this slot for as long as the source does,
            // and records the constructing thread as the caller.
            FailingSource(const std::vector<std::uint8_t>& bytes, int firstBad, int lastBad)
                : m_bytes(bytes)
                , m_firstBad(firstBad)
                , m_lastBad(lastBad)
                , m_caller(std::this_thread::get_id()) {}
            [[nodiscard]] std::uint64_t Size() const override { return m_bytes.size(); }
            const std::uint8_t* Read(std::uint64_t offset, std::size_t count, std::uint8_t* buffer,
                                     std::string& reason) const override {
                // Header reads are never delayed or failed; only the calling thread's reads into
                // the records are slowed.
                if (std::this_thread::get_id() == m_caller && offset >= v24::HeaderSize)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                // Maps a byte offset past the header to its record index; with 9-byte records,
                // offset HeaderSize + 20 falls in record 2.
                const auto recordAt = [](std::uint64_t at) {
                    return std::int64_t(at - v24::HeaderSize) / RecordSize;
                };
                // A read covers records recordAt(offset) to recordAt(offset + count - 1).
                // Intersecting that span with firstBad..lastBad gives first <= last exactly when
                // the read touches a bad record, and first is then the earliest bad record in it.
                // For example, a read of records 39 990 to 40 010 with firstBad 40 000 fails and
                // names 40 000.
                const std::int64_t first = std::max<std::int64_t>(recordAt(offset), m_firstBad);
                const std::int64_t last = std::min<std::int64_t>(recordAt(offset + count - 1), m_lastBad);
                if (offset >= v24::HeaderSize && first <= last) {
                    if (first == m_firstBad)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    // A failed read returns nullptr with the reason filled in; a successful read
                    // copies into the caller's buffer and returns it.
                    reason = "Satz " + std::to_string(first) + " unlesbar";
                    return nullptr;
                }
                std::memcpy(buffer, m_bytes.data() + offset, count);
                return buffer;
            }

        private:
            const std::vector<std::uint8_t>& m_bytes;
            int m_firstBad;
            int m_lastBad;
            std::thread::id m_caller;
        };
        const FailingSource source(bytes, firstBad, lastBad);
        // The expected reason names firstBad, the earliest failure in file order, whichever thread
        // runs into a failure first.
        const std::string expected = "Satz " + std::to_string(firstBad) + " unlesbar";

        TV24List list = ListOf({Cue(7), Cue(3)});
        const v24::Status decoded = v24::Decode(source, list);
        QVERIFY(!decoded);
        QCOMPARE(decoded.reason, expected);
        QCOMPARE(TimesOf(list), QList<std::int32_t>({7, 3}));
        for (const bool withTimes : {false, true}) {
            v24::FileOutline outline;
            const v24::Status scanned = v24::Scan(source, outline, withTimes);
            QVERIFY(!scanned);
            QCOMPARE(scanned.reason, expected);
            // A failed scan leaves a fresh outline's record count at 0.
            QCOMPARE(outline.records, std::size_t(0));
        }
    }

    // The encoder writes ranges of records on several threads: the bytes must be those of one
    // record after the other, also for a list out of time order and for bytes kept above a
    // shortened Length; both forms of the output agree.
    void encodeMatchesOneByOne_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<int>("longest"); // Lengths 0 to this; bytes are set up to 23 whatever they are
        QTest::newRow("short, out of order") << 50 << false << 23;
        QTest::newRow("two threads, in order") << 150'000 << true << 23;
        QTest::newRow("two threads, out of order") << 150'000 << false << 23;
        QTest::newRow("records of 22, in order") << 20'000 << true << 16;
        QTest::newRow("room of less than a word") << 2'000 << false << 7;
        QTest::newRow("room between one and two words") << 2'000 << false << 11;
    }
    void encodeMatchesOneByOne() {
        QFETCH(int, count);
        QFETCH(bool, sorted);
        QFETCH(int, longest);
        std::mt19937 random(5);
        TV24List list(64); // small blocks: ranges start inside them
        list.Settings = 0x63;
        // Times drawn from 0..2999 give many ties among thousands of cues.
        for (int i = 0; i < count; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = std::int32_t(random() % 3000);
            cue.Flag = random() % 2 == 0;
            cue.AuxByte = std::uint8_t(random());
            const int filled = int(random() % 24);
            // Data bytes are made odd, so never 0; any byte kept above a shortened Length would
            // show in the output instead of the expected zero.
            for (int b = 0; b < filled; ++b)
                cue.SetByte(std::uint8_t(b), std::uint8_t(random() | 1));
            // Shorter or longer than what was filled.
            cue.Length = std::uint8_t(i == 0 ? longest : int(random() % std::uint32_t(longest + 1)));
        }
        if (sorted)
            list.Sort();
        // order holds list positions stably sorted by time: the record order the encoder must
        // produce without the list itself being sorted.
        std::vector<int> order(std::size_t(list.Count()));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return list.GetCue(a).Time < list.GetCue(b).Time; });
        // The first cue has Length longest and no Length exceeds it, so the record size is longest
        // plus the fixed fields.
        const int recordSize = longest + v24::RecordFixedSize;
        QByteArray expected = Header(recordSize, 0x63);
        for (const int position : order) {
            const TV24Cue& cue = list.GetCue(position);
            // Each expected record starts zero-filled and only Length bytes are copied, so stored
            // bytes past the Length must come out as 0.
            QByteArray record(recordSize, '\0');
            record[0] = char(cue.Time);
            record[1] = char(cue.Time >> 8);
            record[2] = char(cue.Time >> 16);
            record[3] = char(cue.Flag ? 0x80 : 0);
            record[4] = char(cue.AuxByte);
            record[5] = char(cue.Length);
            for (int b = 0; b < cue.Length; ++b)
                record[v24::RecordFixedSize + b] = char(cue.GetByte(std::uint8_t(b)));
            expected += record;
        }
        std::vector<std::uint8_t> out;
        QVERIFY(v24::Encode(list, out).ok);
        QVERIFY(ToQByteArray(out) == expected);
        // The second output form is one owned buffer with its size, and it must match the vector
        // form byte for byte.
        v24::EncodedFile file;
        QVERIFY(v24::Encode(list, file).ok);
        QVERIFY(QByteArray(reinterpret_cast<const char*>(file.bytes.get()), qsizetype(file.size)) ==
                expected);
    }
};

// QTEST_APPLESS_MAIN runs the slots without creating an application object.
QTEST_APPLESS_MAIN(TestV24Format)
#include "tst_v24format.moc"
