/*
 * Checks wire timing, which uses the settings byte to work out line rate and bits per byte, then
 * flags cues whose transmission lasts at least until the next cue in time. Decode and Encode map
 * between the byte and LineParameters. CheckTiming reports collisions for a whole list or for bare
 * times and lengths. SendTime and the text helpers format durations. CollisionTracker is driven by
 * edit notifications (CueInserted, CueRemoved, CueChanged, SettingsChanged) after each list
 * change, and must match a full CheckTiming and TimeOrder every time. Cue times count hundredths
 * of a second: at 9600 8N1, 96 bytes take exactly 10 units.
 */
#include "v24settings.h"
#include "wiretiming.h"

#include <QRandomGenerator>
#include <QTest>

// TV24List is used as a QTest data column in check_data, which requires it to be registered as a
// metatype.
Q_DECLARE_METATYPE(TV24List)

using namespace wiretiming;

namespace {

struct CueSpec {
    std::int32_t time;
    int length;
};

// Appends cues with only time and length set, through AddNew, under the given settings byte.
TV24List ListOf(std::initializer_list<CueSpec> cues, int settings) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
    for (const CueSpec& c : cues) {
        TV24Cue& cue = list.AddNew();
        cue.Time = c.time;
        cue.Length = static_cast<std::uint8_t>(c.length);
    }
    return list;
}

// "index>next gap" for each collision, blank-separated, in the order given.
QString Describe(const std::vector<Collision>& collisions) {
    QStringList parts;
    for (const Collision& c : collisions)
        parts += QStringLiteral("%1>%2 %3").arg(c.index).arg(c.nextIndex).arg(c.gap);
    return parts.join(u"; ");
}

// The check over the list's times and lengths as they stand against the check of the list sorted.
void CompareWithBareTimes(const TV24List& list) {
    // The bare-times form of CheckTiming receives the list's times and lengths in list order,
    // unsorted, plus the settings byte.
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> lengths;
    for (const TV24Cue& cue : list) {
        times.push_back(cue.Time);
        lengths.push_back(cue.Length);
    }
    // The reference result comes from a sorted copy, so the list passed in stays in its original
    // order.
    TV24List sorted = list;
    sorted.Sort();
    const TimingReport want = CheckTiming(sorted);
    const TimingReport got = CheckTiming(times, lengths, list.Settings);
    QCOMPARE(got.HasRate(), want.HasRate());
    QCOMPARE(got.collisions.size(), want.collisions.size());
    for (std::size_t i = 0; i < want.collisions.size(); ++i) {
        const Collision& a = got.collisions[i];
        const Collision& b = want.collisions[i];
        // The collisions have to match in every field, including indices, send-time bits and baud,
        // not just in count.
        if (a.index != b.index || a.nextIndex != b.nextIndex || a.time != b.time || a.gap != b.gap ||
            a.sendTime.bits != b.sendTime.bits || a.sendTime.baud != b.sendTime.baud)
            QFAIL(qPrintable(QStringLiteral("collision %1: %2>%3 at %4, expected %5>%6 at %7")
                                 .arg(i)
                                 .arg(a.index)
                                 .arg(a.nextIndex)
                                 .arg(a.time)
                                 .arg(b.index)
                                 .arg(b.nextIndex)
                                 .arg(b.time)));
    }
}

// Settings byte from its fields: baud code, parity code, stop bits (1/2), data bits (7/8).
int Settings(int baudCode, int parityCode, int stopBits, int dataBits) {
    // Packs the same layout the settings getters read. For example, Settings(3, 0, 1, 8) = 3 | 64
    // = 67, and Settings(5, 1, 2, 8) = 5 | 8 | 32 | 64 = 109.
    return baudCode | parityCode << 3 | (stopBits == 2 ? 1 : 0) << 5 | (dataBits == 8 ? 1 : 0) << 6;
}

} // namespace

class TestWireTiming : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Bits per byte is one start bit, plus the data bits, plus a parity bit for parity codes 1 and
    // 2, plus the stop bits. For example, 8E2 gives 1 + 8 + 1 + 2 = 12.
    void decode_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("bitsPerByte");
        QTest::newRow("default 99: 9600 8N2") << 99 << 9600 << 11;
        QTest::newRow("99 with bit 7") << 227 << 9600 << 11;
        // 7E1 is 1 + 7 + 1 + 1 = 10 bits.
        QTest::newRow("1200 7E1") << Settings(0, 2, 1, 7) << 1200 << 10;
        QTest::newRow("2400 7N2") << Settings(1, 0, 2, 7) << 2400 << 10;
        QTest::newRow("4800 8E2") << Settings(2, 2, 2, 8) << 4800 << 12;
        QTest::newRow("9600 8N1") << Settings(3, 0, 1, 8) << 9600 << 10;
        QTest::newRow("19200 7O1") << Settings(4, 1, 1, 7) << 19200 << 10;
        QTest::newRow("38400 8O2") << Settings(5, 1, 2, 8) << 38400 << 12;
        // Baud code 6 stands for 31250 baud rather than the next doubling of 38400.
        QTest::newRow("31250 8N1 (code 6)") << Settings(6, 0, 1, 8) << 31250 << 10;
        // With parity code 3, 8N1 stays at 10 bits.
        QTest::newRow("parity code 3 sends no parity bit") << Settings(3, 3, 1, 8) << 9600 << 10;
        QTest::newRow("code 7: no rate") << Settings(7, 0, 1, 8) << 0 << 10;
        QTest::newRow("255: no settings") << 255 << 0 << 10;
    }
    // HasRate has to be exactly the same as a nonzero baud rate.
    void decode() {
        QFETCH(int, settings);
        const LineParameters line = Decode(static_cast<std::uint8_t>(settings));
        QTEST(line.baud, "baud");
        QTEST(line.BitsPerByte(), "bitsPerByte");
        QCOMPARE(line.HasRate(), line.baud != 0);
    }

    // Every settings byte with a rate and a defined parity (bit 7 clear) comes back from its
    // parameters; parameters no settings byte holds give nothing.
    void encodeRoundTrip() {
        // Values from 128 up only repeat these with bit 7 set. Baud code 7 and parity code 3 are
        // skipped because no LineParameters encodes them back to the same byte.
        for (int s = 0; s < 128; ++s) {
            if (v24settings::BaudCode(std::uint8_t(s)) == 7 || v24settings::ParityCode(std::uint8_t(s)) == 3)
                continue;
            QCOMPARE(Encode(Decode(std::uint8_t(s))), std::optional<std::uint8_t>(std::uint8_t(s)));
        }
    }
    // A settings value of -1 means Encode must return an empty optional. Otherwise Encode must
    // return exactly that byte.
    void encodeRefuses_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("settings"); // -1: none
        QTest::newRow("31250 8N1") << 31250 << 8 << 1 << Settings(6, 0, 1, 8);
        QTest::newRow("9600 7N2") << 9600 << 7 << 2 << Settings(3, 0, 2, 7);
        QTest::newRow("no rate") << 0 << 8 << 1 << -1;
        // 57600 and 600 baud have no baud code, so they cannot be encoded.
        QTest::newRow("57600") << 57600 << 8 << 1 << -1;
        QTest::newRow("600") << 600 << 8 << 1 << -1;
        QTest::newRow("6 data bits") << 9600 << 6 << 1 << -1;
        QTest::newRow("3 stop bits") << 9600 << 8 << 3 << -1;
    }
    // Only baud, data bits and stop bits are set, so the rest of LineParameters keeps its default
    // values; in the 31250 row that yields parity code 0.
    void encodeRefuses() {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, stopBits);
        QFETCH(int, settings);
        LineParameters line;
        line.baud = baud;
        line.dataBits = dataBits;
        line.stopBits = stopBits;
        QCOMPARE(Encode(line),
                 settings < 0 ? std::optional<std::uint8_t>() : std::optional<std::uint8_t>(settings));
    }

    // Each expected string uses the Describe format. An empty string means the row expects no
    // collision.
    void check_data() {
        QTest::addColumn<TV24List>("list");
        QTest::addColumn<QString>("expected");
        // 9600 8N1: 96 bytes take exactly 0.10 s.
        const int s9600 = Settings(3, 0, 1, 8);
        // 96 × 10 bits = 960 bits at 9600 baud is 0.10 s, which equals the gap of 10. A send that
        // ends exactly at the next cue counts as a collision.
        QTest::newRow("9600: ends exactly at the next cue") << ListOf({{0, 96}, {10, 1}}, s9600) << "0>1 10";
        QTest::newRow("9600: ends just before") << ListOf({{0, 95}, {10, 1}}, s9600) << "";
        // At 11 bits per byte, 88 bytes take 968 bits and pass the 960 that fit in 0.10 s, while
        // 87 bytes take 957 and fit.
        QTest::newRow("9600 8N2: the second stop bit counts") << ListOf({{0, 88}, {10, 1}}, 99) << "0>1 10";
        QTest::newRow("9600 8N2: 87 bytes fit") << ListOf({{0, 87}, {10, 1}}, 99) << "";
        // 12 bytes × 10 bits = 120 bits, which at 1200 baud is 0.10 s.
        QTest::newRow("1200 7E1: 12 bytes fill 0.10 s")
            << ListOf({{0, 12}, {10, 0}}, Settings(0, 2, 1, 7)) << "0>1 10";
        QTest::newRow("1200 7E1: 11 bytes fit") << ListOf({{0, 11}, {10, 0}}, Settings(0, 2, 1, 7)) << "";
        QTest::newRow("2400 7N2: 24 bytes") << ListOf({{0, 24}, {10, 0}}, Settings(1, 0, 2, 7)) << "0>1 10";
        QTest::newRow("2400 7N2: 23 bytes") << ListOf({{0, 23}, {10, 0}}, Settings(1, 0, 2, 7)) << "";
        QTest::newRow("4800 8E2: 40 bytes") << ListOf({{0, 40}, {10, 0}}, Settings(2, 2, 2, 8)) << "0>1 10";
        QTest::newRow("4800 8E2: 39 bytes") << ListOf({{0, 39}, {10, 0}}, Settings(2, 2, 2, 8)) << "";
        // 96 × 10 = 960 bits at 19200 baud is 0.05 s, or 5 units. Further down, 38400 8O2 gives 32
        // × 12 = 384 bits in 0.01 s, and 31250 8N1 gives 125 × 10 = 1250 bits in 0.04 s.
        QTest::newRow("19200 7O1: 96 bytes in 0.05 s")
            << ListOf({{0, 96}, {5, 0}}, Settings(4, 1, 1, 7)) << "0>1 5";
        QTest::newRow("19200 7O1: 95 bytes") << ListOf({{0, 95}, {5, 0}}, Settings(4, 1, 1, 7)) << "";
        QTest::newRow("38400 8O2: 32 bytes in 0.01 s")
            << ListOf({{0, 32}, {1, 0}}, Settings(5, 1, 2, 8)) << "0>1 1";
        QTest::newRow("38400 8O2: 31 bytes") << ListOf({{0, 31}, {1, 0}}, Settings(5, 1, 2, 8)) << "";
        QTest::newRow("31250 8N1: 125 bytes in 0.04 s")
            << ListOf({{0, 125}, {4, 0}}, Settings(6, 0, 1, 8)) << "0>1 4";
        QTest::newRow("31250 8N1: 124 bytes") << ListOf({{0, 124}, {4, 0}}, Settings(6, 0, 1, 8)) << "";
        // 90 bytes at 10 bits is 900 bits, which fits in 960; with a parity bit it would be 990
        // bits and would collide.
        QTest::newRow("parity code 3: no parity bit")
            << ListOf({{0, 90}, {10, 0}}, Settings(3, 3, 1, 8)) << "";
        // When two cues have equal times the gap is 0, so they collide even if nothing is sent.
        QTest::newRow("equal times collide") << ListOf({{5, 1}, {5, 1}}, s9600) << "0>1 0";
        // Each cue is checked only against its next cue in time, so three equal cues give two
        // collisions, not three.
        QTest::newRow("equal times collide with 0 bytes")
            << ListOf({{5, 0}, {5, 0}, {5, 0}}, s9600) << "0>1 0; 1>2 0";
        // A gap of 1 unit is more than a send time of zero, so there is no collision.
        QTest::newRow("0 bytes before a later cue") << ListOf({{5, 0}, {6, 0}}, s9600) << "";
        QTest::newRow("the last cue never collides") << ListOf({{0, 1}, {100, 255}}, s9600) << "";
        // In time order this is 1 (at 0), then 2 (at 10), then 0 (at 20). The 96 bytes of index 1
        // reach index 2.
        QTest::newRow("unsorted: next in time, not in the list")
            << ListOf({{20, 10}, {0, 96}, {10, 1}}, s9600) << "1>2 10";
        // In time order this is 1, 3, 0, 2, because ties follow list order. Both zero-gap pairs
        // collide, while the 50 bytes of index 1 are checked only against index 3. The expected
        // string lists 0>2 before 1>3.
        QTest::newRow("unsorted equal times keep list order")
            << ListOf({{7, 0}, {3, 50}, {7, 0}, {3, 0}}, s9600) << "0>2 0; 1>3 0";
        // Time -1 comes before 0, and 96 bytes take 10 units against a gap of 1.
        QTest::newRow("negative time sorts first") << ListOf({{0, 1}, {-1, 96}}, s9600) << "1>0 1";
        QTest::newRow("empty list") << ListOf({}, s9600) << "";
        QTest::newRow("code 7 checks nothing") << ListOf({{5, 9}, {5, 9}}, Settings(7, 0, 1, 8)) << "";
        QTest::newRow("255 checks nothing") << ListOf({{5, 9}, {5, 9}}, 255) << "";
    }
    // Each reported collision also has to carry its cue's time and a send time of Length ×
    // BitsPerByte at the line's baud. Every row is then checked again in bare-times form.
    void check() {
        QFETCH(TV24List, list);
        const TimingReport report = CheckTiming(list);
        QTEST(Describe(report.collisions), "expected");
        for (const Collision& c : report.collisions) {
            QCOMPARE(c.time, list.GetCue(c.index).Time);
            // For example, 96 bytes at 10 bits per byte gives 960 bits.
            QCOMPARE(c.sendTime.bits, std::int64_t(list.GetCue(c.index).Length) * report.line.BitsPerByte());
            QCOMPARE(c.sendTime.baud, report.line.baud);
        }
        // A rate exists unless the byte is 255 or the baud code in bits 0-2 is 7.
        QCOMPARE(report.HasRate(), list.Settings != 255 && (list.Settings & 7) != 7);
        CompareWithBareTimes(list);
    }

    // The check over bare times and lengths (what `v24 check --timing` reads of a file) finds what the
    // check of the list sorted by time finds, also when its ranges run on several threads.
    void bareTimesMatchSortedList_data() {
        // With a time range of 1, every time is 0, so every cue ties with its neighbour.
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("timeRange"); // 0: rising times
        QTest::newRow("two threads, rising") << 150'000 << 0;
        QTest::newRow("two threads, random with ties") << 150'000 << 40'000;
        QTest::newRow("two threads, all equal") << 150'000 << 1;
    }
    // Lengths of 0 to 3 bytes are short compared with the gaps in the rising rows, and the tied
    // rows collide with gap 0.
    void bareTimesMatchSortedList() {
        QFETCH(int, count);
        QFETCH(int, timeRange);
        QRandomGenerator rng(17);
        TV24List list;
        list.Settings = 99;
        for (int i = 0; i < count; ++i) {
            TV24Cue& cue = list.AddNew();
            // Rising rows use even times 0, 2, 4 and so on, which keeps the list already sorted.
            // The other rows draw times from 0 up to timeRange - 1.
            cue.Time = timeRange == 0 ? i * 2 : int(rng.bounded(timeRange));
            cue.Length = static_cast<std::uint8_t>(rng.bounded(4));
        }
        CompareWithBareTimes(list);
    }

    // The text gives hundredths of a millisecond, with a comma as the decimal mark, rounded to the
    // nearest value.
    void texts_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("settings");
        QTest::addColumn<QString>("sendTime");
        QTest::newRow("96 bytes 9600 8N1") << 96 << Settings(3, 0, 1, 8) << "100,00 ms";
        QTest::newRow("3 bytes 31250 8N1") << 3 << Settings(6, 0, 1, 8) << "0,96 ms";
        // 11 bits at 9600 baud is 1.1458 ms. The 38400 row below gives 10 / 38400 = 0.2604 ms.
        QTest::newRow("1 byte 9600 8N2 rounds up") << 1 << 99 << "1,15 ms";                  // 1.1458
        QTest::newRow("1 byte 38400 rounds down") << 1 << Settings(5, 0, 1, 8) << "0,26 ms"; // 0.2604
        // 255 × 12 bits = 3060 bits at 1200 baud is 2.55 s.
        QTest::newRow("255 bytes 1200 8E2") << 255 << Settings(0, 2, 2, 8) << "2550,00 ms";
        QTest::newRow("0 bytes") << 0 << 99 << "0,00 ms";
    }
    // SendTime takes a byte count and decoded line parameters. CentiMilliseconds feeds
    // MillisecondsText.
    void texts() {
        QFETCH(int, length);
        QFETCH(int, settings);
        const WireTime t = SendTime(length, Decode(static_cast<std::uint8_t>(settings)));
        QTEST(QString::fromStdString(MillisecondsText(t.CentiMilliseconds())), "sendTime");
    }

    // The 96-byte cue collides with a gap of 10 units, so both the send time and the gap show as
    // 100,00 ms.
    void collisionText() {
        const TV24List list = ListOf({{0, 96}, {10, 0}}, Settings(3, 0, 1, 8));
        const TimingReport report = CheckTiming(list);
        QCOMPARE(report.collisions.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(CollisionText(report.collisions.front())),
                 QStringLiteral("Sendedauer 100,00 ms, Abstand 100,00 ms"));
        // MicrosecondsCeil rounds up, so 3437.5 µs becomes 3438.
        QCOMPARE(SendTime(3, Decode(99)).MicrosecondsCeil(), std::int64_t(3438)); // 33 bits: 3437.5 µs
    }

    // The tracker must agree with the full check after every single edit, whatever the edit.
    void trackerFollowsEdits_data() {
        // The seed makes each row's sequence of edits repeatable.
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("timeRange");
        // A list in time order (every file as read) starts without an order of its own; the long
        // one is checked on several threads.
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<int>("steps");
        // The time ranges control how dense the list is: a range of 8 with 1500 edits produces
        // many ties, while 100000 produces almost none.
        QTest::newRow("empty start, many equal times") << 1u << 0 << 8 << false << 1500;
        QTest::newRow("one cue") << 2u << 1 << 20 << false << 1500;
        QTest::newRow("dense") << 3u << 150 << 40 << false << 1500;
        QTest::newRow("sparse") << 4u << 150 << 100000 << false << 1500;
        QTest::newRow("negative and positive times") << 5u << 80 << 30 << false << 1500;
        QTest::newRow("in time order, dense") << 6u << 150 << 40 << true << 1500;
        // Only 4 edits are made here, because each agree call runs a full check and walks all
        // 200000 ranks.
        QTest::newRow("in time order, long") << 7u << 200'000 << 400'000 << true << 4;
    }
    // Each step makes one random edit to the list, then reports that edit to the tracker with the
    // same index. The tracker's collisions, collision count and rank mapping are then compared
    // with CheckTiming and TimeOrder.
    void trackerFollowsEdits() {
        QFETCH(quint32, seed);
        QFETCH(int, initial);
        QFETCH(int, timeRange);
        QFETCH(bool, sorted);
        QFETCH(int, steps);
        QRandomGenerator rng(seed);
        // Only the row with negative and positive times shifts its times down by half the range,
        // to -15 through 14.
        const int base =
            QTest::currentDataTag() == QByteArray("negative and positive times") ? -timeRange / 2 : 0;
        auto randomCue = [&] {
            TV24Cue cue;
            cue.Time = base + int(rng.bounded(timeRange));
            cue.Length = static_cast<std::uint8_t>(rng.bounded(60));
            return cue;
        };
        // 99 is 9600 8N2, 67 is 9600 8N1, 70 is 31250 8N1, 109 is 38400 8O2 and 16 is 1200 7E1.
        // 255 and 7 both give no rate.
        const std::uint8_t settings[] = {99, 67, 70, 109, 16, 255, 7};
        TV24List list;
        list.Settings = 67;
        for (int i = 0; i < initial; ++i)
            list.Add(randomCue());
        if (sorted)
            list.Sort();
        // Rebuild must be called before any edit is reported. Every later change to the list is
        // followed by exactly one tracker call.
        CollisionTracker tracker;
        tracker.Rebuild(list);
        const auto agree = [&](const QString& what) {
            const TimingReport full = CheckTiming(list);
            const std::vector<Collision> kept = tracker.Collisions(list);
            QVERIFY2(Describe(kept) == Describe(full.collisions), qPrintable(what));
            QCOMPARE(tracker.CollisionCount(), int(full.collisions.size()));
            // IndexAtRank and RankOf must be inverses of each other and must follow TimeOrder, in
            // which ties keep list order.
            const std::vector<int> order = TimeOrder(list);
            for (int r = 0; r < list.Count(); ++r) {
                QCOMPARE(tracker.IndexAtRank(r), order[std::size_t(r)]);
                QCOMPARE(tracker.RankOf(order[std::size_t(r)]), r);
            }
        };
        agree(QStringLiteral("start"));
        for (int step = 0; step < steps; ++step) {
            const int n = list.Count();
            const int op = int(rng.bounded(10));
            QString what;
            // The draw of 0 to 9 gives 30% inserts, 20% deletes, 20% time changes, 20% length
            // changes and 10% settings changes. An empty list always gets an insert, so the other
            // edits always have a cue to pick.
            if (op < 3 || n == 0) {
                const int at = int(rng.bounded(n + 1));
                list.Insert(at, randomCue());
                tracker.CueInserted(list, at);
                what = QStringLiteral("insert at %1").arg(at);
            } else if (op < 5) {
                const int at = int(rng.bounded(n));
                list.Delete(at);
                tracker.CueRemoved(list, at);
                what = QStringLiteral("delete %1").arg(at);
            } else if (op < 7) {
                const int at = int(rng.bounded(n));
                list.GetCue(at).Time = randomCue().Time;
                tracker.CueChanged(list, at);
                what = QStringLiteral("time of %1").arg(at);
            } else if (op < 9) {
                const int at = int(rng.bounded(n));
                list.GetCue(at).Length = static_cast<std::uint8_t>(rng.bounded(60));
                tracker.CueChanged(list, at);
                what = QStringLiteral("length of %1").arg(at);
            } else {
                list.Settings = settings[rng.bounded(int(std::size(settings)))];
                tracker.SettingsChanged(list);
                what = QStringLiteral("settings %1").arg(list.Settings);
            }
            agree(QStringLiteral("step %1 (%2)").arg(step).arg(what));
            // Stopping at the first failed step keeps the failure message pointing at the edit
            // that caused it.
            if (QTest::currentTestFailed())
                return;
        }
    }

    // In time order this list is 1 (at 0), 0 (at 10), 2 (at 10). That gives a 96-byte collision
    // from 1 to 0 and a tie from 0 to 2, while 2 is last.
    void trackerDetails() {
        TV24List list = ListOf({{10, 1}, {0, 96}, {10, 0}}, Settings(3, 0, 1, 8));
        CollisionTracker tracker;
        tracker.Rebuild(list);
        QVERIFY(tracker.HasRate());
        QVERIFY(tracker.IsColliding(1)); // 96 bytes end exactly at 10
        QVERIFY(tracker.IsColliding(0)); // equal time with index 2
        QVERIFY(!tracker.IsColliding(2));
        // Indices outside the list report no collision instead of failing.
        QVERIFY(!tracker.IsColliding(-1));
        QVERIFY(!tracker.IsColliding(3));
        // CollisionAt gives the full collision for that index, here with next index 0 and a gap of
        // 10, and nothing for a cue that does not collide.
        const std::optional<Collision> c = tracker.CollisionAt(list, 1);
        QVERIFY(c.has_value());
        QCOMPARE(c->nextIndex, 0);
        QCOMPARE(c->gap, std::int64_t(10));
        QVERIFY(!tracker.CollisionAt(list, 2).has_value());
        // With settings 255 there is no rate, so the tracker drops every collision.
        list.Settings = 255;
        tracker.SettingsChanged(list);
        QVERIFY(!tracker.HasRate());
        QCOMPARE(tracker.CollisionCount(), 0);
        QVERIFY(!tracker.IsColliding(0));
    }
};

// As in the other test file, no QApplication is created.
QTEST_APPLESS_MAIN(TestWireTiming)
#include "tst_wiretiming.moc"
