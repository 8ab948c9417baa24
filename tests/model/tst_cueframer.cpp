/*
 * Tests for TCueFramer, which cuts a timed stream of byte reads into cues and stamps each cue with
 * a time in hundredths. Each test builds a framer from TFramingRules and a start instant, then
 * drives it with Feed (bytes with an arrival time) and Advance (time passing). It then calls
 * TakeCompleted, once before Finish and once after, so that cues closed by the events are kept
 * apart from the one still open. The data-driven rows describe events in a short text notation.
 * Further tests cover the arrival kept before rounding, NextDeadline, the time limit, hundredths
 * rounding and handing batches over into a TV24List.
 */
#include "byteruns.h"
#include "cueframer.h"

#include <QTest>

#include <optional>

namespace {

// The start of the recording on the test's clock: not 0, so that a time counted from the wrong
// origin shows.
constexpr std::int64_t StartNs = 7'000'000'003;

// "12.5" ms as ns; up to six decimals.
std::int64_t MsToNs(const QString& ms) {
    // Padding the fraction to six digits makes it count nanoseconds. For example, "12.5" gives
    // whole "12" and fraction "500000", so 12 * 1'000'000 + 500000 = 12'500'000, and "15.000001"
    // gives 15'000'001.
    const qsizetype dot = ms.indexOf(u'.');
    const QString whole = dot < 0 ? ms : ms.left(dot);
    QString fraction = dot < 0 ? QString() : ms.mid(dot + 1);
    fraction = fraction.leftJustified(6, u'0');
    return whole.toLongLong() * 1'000'000 + fraction.toLongLong();
}

// "time:bytes" per cue, blank-separated.
QString Describe(const TCueBatch& batch) {
    // The bytes are written with RunText, so a long run appears in the same "AAx249" form the rows
    // use for RunBytes input.
    QStringList parts;
    for (const TRecordedCue& cue : batch.cues)
        parts += QStringLiteral("%1:%2").arg(cue.time).arg(RunText(batch.Data(cue), cue.length));
    return parts.join(u' ');
}

} // namespace

class TestCueFramer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // events: blank-separated, "T:bytes" feeds one chunk that arrived T ms after the start, a bare
    // "T" tells the framer that T ms have passed. cues: "time:bytes" of each cue, those completed
    // after the events before the "|", the one that Finish completes (the open cue) after it.
    void framing_data() {
        // gapUs is in microseconds; 5000 means a 5 ms pause is still allowed inside a cue.
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("gapUs");
        QTest::addColumn<int>("endByte"); // -1: none
        QTest::addColumn<bool>("zeroFirst");
        QTest::addColumn<QString>("cues");

        QTest::newRow("pauses within the gap make one cue")
            << "0:41 1:42 6:43" << 5000 << -1 << false << "| 0:414243";
        // 15 - 10 = 5 ms is not more than the 5 ms gap, so both reads stay in one cue; 10 ms is 1
        // hundredth.
        QTest::newRow("a pause of exactly the gap is not longer than it")
            << "10:41 15:42" << 5000 << -1 << false << "| 1:4142";
        // The pause is 5.000001 ms, 1 ns over the gap, so a new cue starts. 15 ms is 1.5
        // hundredths and rounds up to 2.
        QTest::newRow("a pause just over the gap ends the cue")
            << "10:41 15.000001:42" << 5000 << -1 << false << "1:41 | 2:42";
        // The 20 ms read starts a new cue at time 2; the read 0.5 ms later joins it.
        QTest::newRow("each read stays apart when a pause came between")
            << "0:4142 20:4344 20.5:45" << 5000 << -1 << false << "0:4142 | 2:434445";
        QTest::newRow("time passing ends the open cue without new bytes")
            << "0:4142 5.000001" << 5000 << -1 << false << "0:4142 |";
        QTest::newRow("time passing up to the gap keeps it open")
            << "0:4142 5" << 5000 << -1 << false << "| 0:4142";
        // With a 50 ms gap, pauses of 30 and 49 ms join, but 51 ms (79 to 130) splits; 130 ms
        // gives time 13.
        QTest::newRow("a longer gap joins what a short one splits")
            << "0:41 30:42 79:43 130:44" << 50000 << -1 << false << "0:414243 | 13:44";
        // With gap 0, reads at the same instant still join because a pause of 0 is not more than
        // 0, while 1 ns splits.
        QTest::newRow("gap 0: every read of its own")
            << "0:41 0:42 0.000001:43" << 0 << -1 << false << "0:4142 | 0:43";

        // "410D42": the cue closes after 0D, "42" opens the next cue, and the later lone 0D closes
        // that one, both at time 0.
        QTest::newRow("end byte ends the cue and stays in it")
            << "0:410D42 1:0D" << 5000 << 0x0D << false << "0:410D 0:420D |";
        QTest::newRow("end byte at the end of a read, the next read within the gap")
            << "0:410D 1:42" << 5000 << 0x0D << false << "0:410D | 0:42";
        QTest::newRow("end byte alone, twice in a row") << "0:0D0D" << 5000 << 0x0D << false << "0:0D 0:0D |";
        QTest::newRow("a gap still ends a cue without its end byte")
            << "0:4142 30:0D" << 5000 << 0x0D << false << "0:4142 3:0D |";
        QTest::newRow("other bytes do not end it") << "0:0A0E" << 5000 << 0x0D << false << "| 0:0A0E";

        // 600 bytes split as 249 + 249 + 102.
        QTest::newRow("249 bytes fill a cue, the rest goes on in the next")
            << "0:AAx600" << 5000 << -1 << false << "0:AAx249 0:AAx249 | 0:AAx102";
        // Gap 20 ms: 200 AA plus 49 BB fill the first cue. The remaining 51 BB take the 15 ms
        // read's time, which is 1.5 hundredths and rounds to 2.
        QTest::newRow("a cue filled across reads: the rest takes its read's time")
            << "0:AAx200 15:BBx100" << 20000 << -1 << false << "0:AAx200BBx49 | 2:BBx51";
        QTest::newRow("exactly 249 bytes leave nothing open")
            << "0:AAx249 1:BB" << 5000 << -1 << false << "0:AAx249 | 0:BB";
        QTest::newRow("the end byte as byte 249")
            << "0:AAx248 1:0D42" << 5000 << 0x0D << false << "0:AAx2480D | 0:42";
        // The commas join runs into one read. 10 + 20 AA plus 0D make a 31-byte cue, then the 300
        // BB split 249 + 51.
        QTest::newRow("the end byte in the middle of a full read")
            << "0:AAx10 1:AAx20,0D,BBx300" << 5000 << 0x0D << false << "0:AAx300D 0:BBx249 | 0:BBx51";

        // 1234.9 ms is 123.49 hundredths and gives 123; 1244.999999 gives 124.4999999 and so 124;
        // 1255 gives 125.5 and so 126. Each pause is over 5 ms, so every read is its own cue.
        QTest::newRow("time from the start, rounded to the nearest hundredth")
            << "1234.9:41 1244.999999:42 1255:43" << 5000 << -1 << false << "123:41 124:42 | 126:43";
        // Counted from the first byte at 1234.9 ms, the offsets 10.099999 and 20.1 ms round to 1
        // and 2.
        QTest::newRow("time from the first byte: the first cue is 0")
            << "1234.9:41 1244.999999:42 1255:43" << 5000 << -1 << true << "0:41 1:42 | 2:43";
        // A bare time with no reads yields no cue at all, and the expected text trims down to "|".
        QTest::newRow("nothing received") << "100" << 5000 << -1 << false << "|";
    }
    void framing() {
        QFETCH(int, gapUs);
        QFETCH(int, endByte);
        QFETCH(bool, zeroFirst);
        QFETCH(QString, events);
        TFramingRules rules;
        // The rules count the gap in nanoseconds.
        rules.gapNs = std::int64_t(gapUs) * 1000;
        // A row with -1 leaves endByte untouched, so no byte ends a cue.
        if (endByte >= 0)
            rules.endByte = std::uint8_t(endByte);
        rules.zero = zeroFirst ? TRecordZero::FirstByte : TRecordZero::Start;
        TCueFramer framer(rules, StartNs);
        std::int64_t fed = 0;
        for (const QString& event : events.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList parts = event.split(u':');
            // Row times are offsets from StartNs, so any step that wrongly counts from 0 shows up
            // as a large time.
            const std::int64_t at = StartNs + MsToNs(parts[0]);
            if (parts.size() == 1) {
                framer.Advance(at);
                continue;
            }
            const QByteArray bytes = RunBytes(parts[1]);
            // Every read in these rows lies far inside the time limit, so Feed must accept it.
            QVERIFY(framer.Feed(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                std::size_t(bytes.size()), at));
            fed += bytes.size();
        }
        TCueBatch completed;
        // Before Finish, only cues the events themselves closed are in the batch.
        framer.TakeCompleted(completed);
        // The completed-cue counter must match what was handed out, so no cue is counted without
        // being delivered.
        QCOMPARE(framer.CompletedCues(), std::int64_t(completed.cues.size()));
        // Finish closes the open cue, and the second TakeCompleted picks it up.
        framer.Finish();
        TCueBatch finished;
        framer.TakeCompleted(finished);
        // trimmed() turns " | " or "x | " into the row's form when a side is empty.
        QTEST(QString(Describe(completed) + QStringLiteral(" | ") + Describe(finished)).trimmed(), "cues");
        QVERIFY(!framer.HasOpenCue());
        // Every fed byte must be counted and must end up in exactly one of the two batches.
        QCOMPARE(framer.ReceivedBytes(), fed);
        QCOMPARE(std::int64_t(completed.bytes.size() + finished.bytes.size()), fed);
    }

    // The arrival kept with each cue is its first byte's, before rounding.
    void arrivalBeforeRounding() {
        // Under the default rules the two reads, 0.654322 ms apart, join into one cue. The first
        // cue keeps the first read's arrival and time 1 (12.345678 ms), and the 52 overflow bytes
        // keep the second read's arrival.
        TCueFramer framer(TFramingRules(), StartNs);
        const std::uint8_t bytes[300] = {};
        QVERIFY(framer.Feed(bytes, 1, StartNs + 12'345'678));
        QVERIFY(framer.Feed(bytes, 300, StartNs + 13'000'000));
        framer.Finish();
        TCueBatch batch;
        framer.TakeCompleted(batch);
        QCOMPARE(int(batch.cues.size()), 2);
        QCOMPARE(batch.cues[0].arrivalNs, StartNs + 12'345'678);
        QCOMPARE(batch.cues[0].time, 1);
        QCOMPARE(batch.cues[1].arrivalNs, StartNs + 13'000'000);
        QCOMPARE(int(batch.cues[1].length), 52); // 1 + 300 bytes: 249, then 52
    }

    void nextDeadline() {
        TFramingRules rules;
        rules.gapNs = 5'000'000;
        rules.zero = TRecordZero::FirstByte;
        TCueFramer framer(rules, StartNs);
        // With no cue open and zero at the first byte, there is nothing to wake up for.
        QCOMPARE(framer.NextDeadline(), std::optional<std::int64_t>()); // idle: block without a timeout
        const std::uint8_t byte = 0x41;
        QVERIFY(framer.Feed(&byte, 1, StartNs + 100));
        // The deadline is the last arrival + gap + 1 ns, the first instant at which the pause is
        // longer than the gap.
        QCOMPARE(framer.NextDeadline(), std::optional<std::int64_t>(StartNs + 100 + 5'000'001));
        // Advancing exactly to that instant closes the cue.
        framer.Advance(StartNs + 100 + 5'000'001);
        QVERIFY(!framer.HasOpenCue());
        // The cue is over; what is left is the limit, counted from the first byte.
        QCOMPARE(framer.NextDeadline(), std::optional<std::int64_t>(StartNs + 100 + TCueFramer::LimitNs));

        // Counted from the start, the limit is known before any byte arrives, so even an idle
        // framer has a deadline.
        TCueFramer fromStart(TFramingRules(), StartNs);
        QCOMPARE(fromStart.NextDeadline(), std::optional<std::int64_t>(StartNs + TCueFramer::LimitNs));
    }

    // 16777215 hundredths (46:36:12.15) is the last time a cue can have: from the instant that
    // rounds beyond it the recording is over.
    void timeLimit_data() {
        QTest::addColumn<bool>("zeroFirst");
        QTest::addColumn<bool>("advance"); // the limit noticed by time passing, not by a read
        QTest::addColumn<qint64>("firstNs");
        QTest::newRow("from the start, by a read") << false << false << qint64(0);
        QTest::newRow("from the start, by time passing") << false << true << qint64(0);
        QTest::newRow("from the first byte, by a read") << true << false << qint64(3'000'000'000);
        QTest::newRow("from the first byte, by time passing") << true << true << qint64(3'000'000'000);
    }
    void timeLimit() {
        QFETCH(bool, zeroFirst);
        QFETCH(bool, advance);
        QFETCH(qint64, firstNs);
        TFramingRules rules;
        rules.zero = zeroFirst ? TRecordZero::FirstByte : TRecordZero::Start;
        TCueFramer framer(rules, StartNs);
        // zero is the instant times are counted from: StartNs itself, or the first byte 3 s later.
        const std::int64_t zero = StartNs + firstNs;
        const std::uint8_t a = 0x41;
        QVERIFY(framer.Feed(&a, 1, zero));
        // The last read that still fits: it rounds to 16777215.
        const std::int64_t last = zero + TCueFramer::LimitNs - 1;
        QVERIFY(framer.Feed(&a, 1, last));
        // The cue opened by the last read would close at least 1 ns after it, which is not before
        // the limit, so the limit instant is the deadline.
        QCOMPARE(framer.NextDeadline(), std::optional<std::int64_t>(zero + TCueFramer::LimitNs));
        QVERIFY(!framer.LimitReached());
        if (advance) {
            framer.Advance(zero + TCueFramer::LimitNs);
        } else {
            const std::uint8_t late[2] = {0x42, 0x43};
            // A read at the limit instant is refused, and its two bytes are not counted (see
            // ReceivedBytes below).
            QVERIFY(!framer.Feed(late, 2, zero + TCueFramer::LimitNs));
        }
        QVERIFY(framer.LimitReached());
        QVERIFY(!framer.HasOpenCue()); // the cue that was open is completed, not lost
        // Once the limit is reached, every later read is refused too.
        QVERIFY(!framer.Feed(&a, 1, zero + TCueFramer::LimitNs + 1));
        QCOMPARE(framer.NextDeadline(), std::optional<std::int64_t>());
        TCueBatch batch;
        framer.TakeCompleted(batch);
        // The two accepted reads are far apart, so they make two cues: one at 0 and one at the
        // last possible time.
        QCOMPARE(Describe(batch), QStringLiteral("0:41 16777215:41"));
        QCOMPARE(framer.ReceivedBytes(), std::int64_t(2));
    }

    void hundredths_data() {
        QTest::addColumn<qint64>("ns");
        QTest::addColumn<qint64>("hundredths");
        QTest::newRow("zero") << qint64(0) << qint64(0);
        // Instants before the zero are clamped to 0 rather than going negative.
        QTest::newRow("before the zero") << qint64(-20'000'000) << qint64(0);
        QTest::newRow("just under a half") << qint64(4'999'999) << qint64(0);
        QTest::newRow("a half rounds up") << qint64(5'000'000) << qint64(1);
        QTest::newRow("one and a half") << qint64(15'000'000) << qint64(2);
        // LimitNs is the first nanosecond whose rounding passes MaxTime, which is why the limit
        // starts there.
        QTest::newRow("the limit's last ns")
            << qint64(TCueFramer::LimitNs - 1) << qint64(TCueFramer::MaxTime);
        QTest::newRow("the limit") << qint64(TCueFramer::LimitNs) << qint64(TCueFramer::MaxTime) + 1;
    }
    void hundredths() {
        QFETCH(qint64, ns);
        // Both arguments carry the StartNs offset, so only their difference may count.
        QTEST(qint64(TCueFramer::Hundredths(StartNs + ns, StartNs)), "hundredths");
    }

    // Batches handed from the reading thread to a consumer keep every cue's bytes with it.
    void batches() {
        // The Advance by 10 ms below closes the "4142" cue under the default rules.
        TCueFramer framer(TFramingRules(), StartNs);
        const QByteArray first = RunBytes(QStringLiteral("4142"));
        const QByteArray second = RunBytes(QStringLiteral("43AAx300"));
        QVERIFY(framer.Feed(reinterpret_cast<const std::uint8_t*>(first.constData()), 2, StartNs));
        framer.Advance(StartNs + 10'000'000);
        TCueBatch out;
        // out is empty here, so afterwards it holds just the first cue.
        framer.TakeCompleted(out); // a swap into the empty batch
        // 1 + 300 bytes at 20 ms make two cues at time 2: 43 with 248 AA, then 52 AA.
        QVERIFY(framer.Feed(reinterpret_cast<const std::uint8_t*>(second.constData()), 301,
                            StartNs + 20'000'000));
        framer.Finish();
        // The second batch is appended after the first cue in out, and its cues' byte offsets are
        // shifted to match.
        framer.TakeCompleted(out); // appended behind, offsets moved
        QCOMPARE(Describe(out), QStringLiteral("0:4142 2:43AAx248 2:AAx52"));
        TCueBatch more;
        // The earlier take left the framer's batch empty, so taking again yields nothing.
        framer.TakeCompleted(more);
        QVERIFY(more.Empty());

        TV24List list;
        list.Settings = 0x42;
        // AppendTo adds the cues to the list without touching its Settings; the appended cues come
        // out with Flag false and AuxByte 0.
        out.AppendTo(list);
        QCOMPARE(list.Count(), 3);
        QCOMPARE(list.Settings, std::uint8_t(0x42));
        QCOMPARE(list.GetCue(1).Time, 2);
        QCOMPARE(int(list.GetCue(1).Length), 249);
        QCOMPARE(list.GetCue(1).GetByte(0), std::uint8_t(0x43));
        QCOMPARE(list.GetCue(1).GetByte(248), std::uint8_t(0xAA));
        QCOMPARE(int(list.GetCue(2).Length), 52);
        QCOMPARE(list.GetCue(0).GetByte(1), std::uint8_t(0x42));
        QCOMPARE(list.GetCue(0).Flag, false);
        QCOMPARE(list.GetCue(0).AuxByte, std::uint8_t(0));
    }
};

QTEST_APPLESS_MAIN(TestCueFramer)
#include "tst_cueframer.moc"
