#include "byteruns.h"
#include "customrate.h"
#include "ptywrites.h"
#include "recorder.h"
#include "serialline.h"
#include "wiretiming.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace playback;

namespace {

QString Describe(const TCueBatch& batch) {
    QStringList parts;
    for (const TRecordedCue& cue : batch.cues)
        parts += RunText(batch.Data(cue), cue.length);
    return parts.join(u' ');
}

TFramingRules Rules(int gapMs, int endByte = -1, TRecordZero zero = TRecordZero::Start) {
    TFramingRules rules;
    rules.gapNs = std::int64_t(gapMs) * 1'000'000;
    if (endByte >= 0)
        rules.endByte = std::uint8_t(endByte);
    rules.zero = zero;
    return rules;
}

// Waits until the recorder has received count bytes.
bool WaitForBytes(const Recorder& recorder, std::int64_t count, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (recorder.Snapshot().bytes < count && timer.elapsed() < ms)
        QTest::qSleep(2);
    return recorder.Snapshot().bytes >= count;
}

// Whether this kernel's pseudo-terminals keep CS7 and PARENB as set.
bool PtyKeepsFraming() {
    PtyPair pty;
    termios t = pty.SlaveAttributes();
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB;
    tcsetattr(pty.Slave(), TCSANOW, &t);
    const termios back = pty.SlaveAttributes();
    return (back.c_cflag & CSIZE) == CS7 && (back.c_cflag & PARENB) != 0;
}

int Settings(int baudCode, int parityCode, int stopBits, int dataBits) {
    return baudCode | parityCode << 3 | (stopBits == 2 ? 1 : 0) << 5 | (dataBits == 8 ? 1 : 0) << 6;
}

} // namespace

class TestRecorder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The gaps here are long and the pauses between cues longer still, so that a busy machine that
    // wakes the writer late does not split or join cues; the exact borders are the framer's tests.
    void framing_data() {
        QTest::addColumn<QString>("writes"); // "T:bytes": one write T ms after the start
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("endByte");
        QTest::addColumn<QString>("cues");
        QTest::newRow("by gap") << "0:4142 10:43 400:44 410:4546" << 100 << -1 << "414243 444546";
        QTest::newRow("by end byte") << "0:410D42 10:0D 400:43" << 100 << 0x0D << "410D 420D 43";
        QTest::newRow("by 249 bytes")
            << "0:AAx300 10:BBx200 400:CC" << 100 << -1 << "AAx249 AAx51BBx198 BBBB CC";
        QTest::newRow("a long read cut by its end bytes")
            << "0:41x100,0A,42x300,0A,43" << 100 << 0x0A << "41x1000A 42x249 42x510A 43";
    }
    void framing() {
        QFETCH(int, gapMs);
        QFETCH(int, endByte);
        QFETCH(QString, writes);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recorder recorder;
        QString error;
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(gapMs, endByte), error),
                 qPrintable(error));
        const std::int64_t start = recorder.Snapshot().startNs;
        WriteAt(pty, start, writes);
        const QByteArray all = ScheduledBytes(writes);
        QVERIFY(WaitForBytes(recorder, all.size()));
        QTest::qSleep(gapMs + 50);
        recorder.Stop();
        const RecordProgress p = recorder.Snapshot();
        QCOMPARE(p.state, RecordState::Stopped);
        QVERIFY(p.error.isEmpty());
        QCOMPARE(p.bytes, std::int64_t(all.size()));
        TCueBatch batch;
        recorder.TakeCues(batch);
        QTEST(Describe(batch), "cues");
        QCOMPARE(p.cues, std::int64_t(batch.cues.size()));
        QCOMPARE(recorder.Settings(), std::uint8_t(99));
    }

    // Each cue's time against the writer's clock: the write's instant, rounded to the hundredth,
    // from the start or from the first write, give or take one hundredth for the way through the
    // pseudo-terminal.
    void times_data() {
        QTest::addColumn<bool>("zeroFirst");
        QTest::newRow("from the start") << false;
        QTest::newRow("from the first byte") << true;
    }
    void times() {
        QFETCH(bool, zeroFirst);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recorder recorder;
        QString error;
        const TRecordZero zero = zeroFirst ? TRecordZero::FirstByte : TRecordZero::Start;
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(20, -1, zero), error),
                 qPrintable(error));
        const std::int64_t start = recorder.Snapshot().startNs;
        const std::vector<std::int64_t> written =
            WriteAt(pty, start, QStringLiteral("237:41 480:42 1013:43"));
        QVERIFY(WaitForBytes(recorder, 3));
        recorder.Stop();
        TCueBatch batch;
        recorder.TakeCues(batch);
        QCOMPARE(Describe(batch), QStringLiteral("41 42 43"));
        const std::int64_t origin = zeroFirst ? batch.cues[0].arrivalNs : start;
        if (zeroFirst)
            QCOMPARE(batch.cues[0].time, 0);
        for (std::size_t i = 0; i < written.size(); ++i) {
            const TRecordedCue& cue = batch.cues[i];
            const std::int64_t expected = TCueFramer::Hundredths(written[i], zeroFirst ? written[0] : start);
            QVERIFY2(
                std::abs(cue.time - expected) <= 1,
                qPrintable(QStringLiteral("cue %1: %2, written at %3").arg(i).arg(cue.time).arg(expected)));
            QVERIFY(cue.arrivalNs >= written[i]);
            QCOMPARE(std::int64_t(cue.time), TCueFramer::Hundredths(cue.arrivalNs, origin));
        }
    }

    // The device side sees the line parameters, and the list gets their settings byte.
    void lineParameters_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("speed"); // B constant, or the plain rate for 31250
        QTest::addColumn<int>("csize");
        QTest::addColumn<bool>("parenb");
        QTest::addColumn<bool>("parodd");
        QTest::addColumn<bool>("cstopb");
        QTest::newRow("1200 7E1") << Settings(0, 2, 1, 7) << int(B1200) << int(CS7) << true << false << false;
        QTest::newRow("2400 8O2") << Settings(1, 1, 2, 8) << int(B2400) << int(CS8) << true << true << true;
        QTest::newRow("9600 8N2") << 99 << int(B9600) << int(CS8) << false << false << true;
        QTest::newRow("38400 7O1") << Settings(5, 1, 1, 7) << int(B38400) << int(CS7) << true << true
                                   << false;
        QTest::newRow("31250 8N1") << Settings(6, 0, 1, 8) << 31250 << int(CS8) << false << false << false;
    }
    void lineParameters() {
        QFETCH(int, settings);
        QFETCH(int, speed);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recorder recorder;
        // Each Start finds what the one before left in the device, and must end up the same.
        for (int run = 1; run <= 2; ++run) {
            QString error;
            QVERIFY2(
                recorder.Start(pty.SlavePath(), wiretiming::Decode(std::uint8_t(settings)), Rules(5), error),
                qPrintable(QStringLiteral("run %1: %2").arg(run).arg(error)));
            QCOMPARE(int(recorder.Settings()), settings);
            const termios t = pty.SlaveAttributes();
            if (speed == 31250)
                QCOMPARE(customrate::OutputRate(pty.Slave()), 31250);
            else
                QCOMPARE(int(cfgetispeed(&t)), speed);
            // Linux pseudo-terminals (since 6.0) report CS8 without parity whatever was set.
            if (PtyKeepsFraming()) {
                QTEST(int(t.c_cflag & CSIZE), "csize");
                QTEST((t.c_cflag & PARENB) != 0, "parenb");
            }
            QTEST((t.c_cflag & PARODD) != 0, "parodd");
            QTEST((t.c_cflag & CSTOPB) != 0, "cstopb");
            QVERIFY((t.c_cflag & CREAD) != 0);
            QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
            QCOMPARE(t.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), tcflag_t(0)); // bytes come in unchanged
            QCOMPARE(t.c_lflag & ICANON, tcflag_t(0));
            // Exclusive: no second opener while it records.
            QString busy;
            QVERIFY(!SerialLine::Open(pty.SlavePath(), wiretiming::Decode(99), busy));
            QVERIFY2(busy.contains(QStringLiteral("belegt")), qPrintable(busy));
            recorder.Stop();
        }
        // Closed at the end: it opens again.
        QString error;
        QVERIFY2(SerialLine::Open(pty.SlavePath(), wiretiming::Decode(99), error), qPrintable(error));
    }

    void startErrors_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<QString>("part");
        QTest::newRow("missing port") << "missing" << 9600 << 8 << "gibt es nicht";
        QTest::newRow("busy port") << "busy" << 9600 << 8 << "belegt";
        QTest::newRow("not a serial device") << "/dev/null" << 9600 << 8 << "keine serielle Schnittstelle";
        QTest::newRow("a rate no settings byte holds") << "pty" << 57600 << 8 << "57600 Baud";
        QTest::newRow("6 data bits") << "pty" << 9600 << 6 << "6 Datenbits";
    }
    void startErrors() {
        QFETCH(QString, which);
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        const QString path = which == u"missing"     ? QStringLiteral("/dev/kadenzo-no-such-port")
                             : which == u"/dev/null" ? which
                                                     : pty.SlavePath();
        std::unique_ptr<SerialLine> holder;
        if (which == u"busy") {
            QString first;
            holder = SerialLine::Open(path, wiretiming::Decode(99), first);
            QVERIFY2(holder, qPrintable(first));
        }
        Recorder recorder;
        wiretiming::LineParameters line = wiretiming::Decode(99);
        line.baud = baud;
        line.dataBits = dataBits;
        QString error;
        QVERIFY(!recorder.Start(path, line, Rules(5), error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QFETCH(QString, part);
        QVERIFY2(error.contains(part), qPrintable(error));
        QCOMPARE(recorder.Snapshot().state, RecordState::Idle);
        if (which == u"pty") {
            // Refused before the port was touched: it opens.
            QVERIFY2(SerialLine::Open(path, wiretiming::Decode(99), error), qPrintable(error));
        }
    }

    // The device goes away in the middle: the cues so far, the open one too, stay; the message names
    // the port.
    void deviceGoesAway() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recorder recorder;
        std::atomic<int> ends{0};
        QVERIFY(recorder.SetEndCallback([&] { ++ends; }));
        QString error;
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(50), error),
                 qPrintable(error));
        WriteAt(pty, MonotonicNs(), QStringLiteral("0:4142"));
        QTRY_COMPARE(recorder.Snapshot().cues, std::int64_t(1));
        TCueBatch first;
        recorder.TakeCues(first); // taken while it records
        QCOMPARE(Describe(first), QStringLiteral("4142"));
        WriteAt(pty, MonotonicNs(), QStringLiteral("0:43"));
        QVERIFY(WaitForBytes(recorder, 3));
        const RecordProgress running = recorder.Snapshot();
        QCOMPARE(running.state, RecordState::Running);
        QCOMPARE(running.cues, std::int64_t(1));
        QVERIFY(running.elapsedUs > 0);
        pty.CloseMaster();
        QVERIFY(recorder.WaitUntilEnded(3000));
        const RecordProgress p = recorder.Snapshot();
        QCOMPARE(p.state, RecordState::Failed);
        QVERIFY2(p.error.contains(pty.SlavePath()), qPrintable(p.error));
        QVERIFY2(p.error.contains(QStringLiteral("unterbrochen")), qPrintable(p.error));
        QCOMPARE(p.bytes, std::int64_t(3));
        QCOMPARE(p.cues, std::int64_t(2));
        QCOMPARE(ends.load(), 1);
        TCueBatch rest;
        recorder.TakeCues(rest);
        QCOMPARE(Describe(rest), QStringLiteral("43"));
        recorder.Stop(); // after the end: nothing more happens
        QCOMPARE(ends.load(), 1);
        QCOMPARE(recorder.Snapshot().state, RecordState::Failed);
    }

    // Stop ends a recording at once, also while a cue waits for a long gap to pass, and keeps that
    // cue; the recorder starts again on another port.
    void stopAndRestart() {
        PtyPair pty;
        PtyPair other;
        QVERIFY(pty.IsValid() && other.IsValid());
        Recorder recorder;
        QString error;
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(10000), error),
                 qPrintable(error));
        QVERIFY(!recorder.Start(other.SlavePath(), wiretiming::Decode(99), Rules(5), error));
        QVERIFY2(error.contains(QStringLiteral("läuft bereits")), qPrintable(error));
        QVERIFY(!recorder.SetEndCallback([] {}));
        WriteAt(pty, MonotonicNs(), QStringLiteral("0:4142"));
        QVERIFY(WaitForBytes(recorder, 2));
        QElapsedTimer timer;
        timer.start();
        recorder.Stop();
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(recorder.Snapshot().state, RecordState::Stopped);
        QVERIFY(recorder.WaitUntilEnded(0));
        TCueBatch batch;
        recorder.TakeCues(batch);
        QCOMPARE(Describe(batch), QStringLiteral("4142"));
        recorder.Stop();

        QVERIFY2(recorder.Start(other.SlavePath(), wiretiming::Decode(99), Rules(5), error),
                 qPrintable(error));
        QCOMPARE(recorder.Snapshot().cues, std::int64_t(0));
        QVERIFY(!recorder.WaitUntilEnded(20));
        WriteAt(other, MonotonicNs(), QStringLiteral("0:44"));
        QTRY_COMPARE(recorder.Snapshot().cues, std::int64_t(1));
        recorder.Stop();
        TCueBatch second;
        recorder.TakeCues(second);
        QCOMPARE(Describe(second), QStringLiteral("44"));
    }
};

QTEST_APPLESS_MAIN(TestRecorder)
#include "tst_recorder.moc"
