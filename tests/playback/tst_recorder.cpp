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
#include <new>
#include <pthread.h>
#include <string_view>
#include <vector>

// Allocation failure on the recorder's reading thread, on demand: while armed, every allocation on
// a thread named "v24-record" fails as a full memory would.
namespace {
std::atomic<bool> g_failReaderAllocations{false};

bool OnReadingThread() {
    char name[16] = {};
    return pthread_getname_np(pthread_self(), name, sizeof name) == 0 &&
           std::string_view(name) == "v24-record";
}
} // namespace

void* operator new(std::size_t size) {
    if (g_failReaderAllocations.load(std::memory_order_relaxed) && OnReadingThread())
        throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

using namespace playback;

namespace {

QString Describe(const TCueBatch& batch) {
    QStringList parts;
    for (const TRecordedCue& cue : batch.cues)
        parts += RunText(batch.Data(cue), cue.length);
    return parts.join(u' ');
}

// A sink that keeps the text of every cue it receives.
struct TextSink final : CueSink {
    QStringList cues;
    void Receive(const TCueBatch& batch) override {
        for (const TRecordedCue& cue : batch.cues)
            cues += RunText(batch.Data(cue), cue.length);
    }
};

// Appends count one-byte cues numbered from first to the batch.
void AddCues(TCueBatch& batch, int first, int count) {
    for (int i = first; i < first + count; ++i) {
        TRecordedCue cue;
        cue.offset = batch.bytes.size();
        cue.length = 1;
        batch.bytes.push_back(std::uint8_t(i));
        batch.cues.push_back(cue);
    }
}

QStringList Numbered(int count) {
    QStringList texts;
    TCueBatch batch;
    AddCues(batch, 0, count);
    for (const TRecordedCue& cue : batch.cues)
        texts += RunText(batch.Data(cue), cue.length);
    return texts;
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

    // The hand-over alone, both sides on one thread: every cue reaches every sink once and in order,
    // whether the drain keeps up or falls behind (then the reader keeps filling its batch).
    void handOver_data() {
        QTest::addColumn<QString>("steps");      // N: N cues into the filling batch, p: publish, d: drain
        QTest::addColumn<QList<int>>("drained"); // what each d returned
        QTest::newRow("drain after each") << "3 p d 2 p d" << QList<int>{3, 2};
        QTest::newRow("two batches, one drain") << "3 p 2 p d" << QList<int>{5};
        QTest::newRow("publish with nothing new") << "p 3 p p d d" << QList<int>{3, 0};
        QTest::newRow("drain far behind: the reader keeps filling")
            << "1 p 1 p 1 p 1 p 1 p 1 p d 1 p d" << QList<int>{3, 4};
        QTest::newRow("not published, not drained") << "2 d 1 p d" << QList<int>{0, 3};
    }
    void handOver() {
        QFETCH(QString, steps);
        CueHandOver handOver;
        TextSink one;
        TextSink two;
        TCueBatch out;
        QList<int> drained;
        int next = 0;
        for (const QString& step : steps.split(u' ')) {
            if (step == u"p")
                handOver.Publish();
            else if (step == u"d")
                drained += int(handOver.Drain({&one, &two}, &out));
            else {
                AddCues(handOver.Filling(), next, step.toInt());
                next += step.toInt();
            }
        }
        handOver.Publish(true);
        handOver.Drain({&one, &two}, &out);
        QTEST(drained, "drained");
        QCOMPARE(one.cues, Numbered(next));
        QCOMPARE(two.cues, Numbered(next));
        QCOMPARE(int(out.cues.size()), next);
    }

    // Once every batch has gone round, the reading side fills capacity that a drain returned: it
    // allocates nothing more while the drain keeps up.
    void handOverReturnsCapacity() {
        CueHandOver handOver;
        TextSink sink;
        for (std::size_t round = 0; round < 2 * CueHandOver::Batches; ++round) {
            AddCues(handOver.Filling(), 0, 50);
            handOver.Publish();
            handOver.Drain({&sink});
        }
        for (std::size_t round = 0; round < 2 * CueHandOver::Batches; ++round) {
            TCueBatch& filling = handOver.Filling();
            QVERIFY(filling.Empty());
            QVERIFY(filling.cues.capacity() >= 50);
            QVERIFY(filling.bytes.capacity() >= 50);
            AddCues(filling, 0, 50);
            handOver.Publish();
            handOver.Drain({&sink});
        }
        QCOMPARE(sink.cues.size(), 4 * CueHandOver::Batches * 50);
    }

    // A recording passes every cue to each sink once, also what is drained only after its end.
    void sinksReceiveEveryCue() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recorder recorder;
        TextSink journal;
        TextSink other;
        QVERIFY(recorder.SetSinks({&journal, &other}));
        QString error;
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(10000, 0x0A), error),
                 qPrintable(error));
        QVERIFY(!recorder.SetSinks({}));
        TCueBatch taken;
        QStringList expected;
        std::int64_t bytesSent = 0;
        for (int write = 0; write < 20; ++write) {
            QByteArray bytes;
            for (int cue = 0; cue < 50; ++cue) {
                const QByteArray text = QByteArray::number(write * 50 + cue);
                bytes += text + '\n';
                expected +=
                    RunText(reinterpret_cast<const std::uint8_t*>(text.constData()), int(text.size())) +
                    QStringLiteral("0A");
            }
            QVERIFY(::write(pty.Master(), bytes.constData(), std::size_t(bytes.size())) == bytes.size());
            bytesSent += bytes.size();
            if (write % 3 == 0) // the drain now and then, as a window's timer would
                recorder.TakeCues(taken);
        }
        QVERIFY(WaitForBytes(recorder, bytesSent));
        recorder.Stop();
        recorder.TakeCues(taken);
        QCOMPARE(recorder.Snapshot().cues, std::int64_t(expected.size()));
        QCOMPARE(journal.cues, expected);
        QCOMPARE(other.cues, expected);
        QCOMPARE(Describe(taken), expected.join(u' '));
    }

    // Memory runs out on the reading thread: the recording ends as failed with a German reason,
    // every cue completed before stays, and the program goes on.
    void failedAllocationKeepsTheCapture() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recorder recorder;
        QString error;
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(10000, 0x0A), error),
                 qPrintable(error));
        WriteAt(pty, MonotonicNs(), QStringLiteral("0:410A"));
        QTRY_COMPARE(recorder.Snapshot().cues, std::int64_t(1));
        // A burst far beyond what the batches hold so far: the reading thread has to grow them.
        QByteArray burst;
        for (int i = 0; i < 5000; ++i)
            burst += "B\n";
        g_failReaderAllocations = true;
        QVERIFY(::write(pty.Master(), burst.constData(), std::size_t(burst.size())) == burst.size());
        const bool ended = recorder.WaitUntilEnded(5000);
        g_failReaderAllocations = false;
        QVERIFY(ended);
        const RecordProgress p = recorder.Snapshot();
        QCOMPARE(p.state, RecordState::Failed);
        QVERIFY2(p.error.contains(pty.SlavePath()) && p.error.contains(QStringLiteral("Arbeitsspeicher")),
                 qPrintable(p.error));
        QVERIFY(p.cues < 5001);
        TCueBatch kept;
        recorder.TakeCues(kept);
        QCOMPARE(std::int64_t(kept.cues.size()), p.cues);
        QCOMPARE(RunText(kept.Data(kept.cues[0]), kept.cues[0].length), QStringLiteral("410A"));
        for (std::size_t i = 1; i < kept.cues.size(); ++i)
            QCOMPARE(RunText(kept.Data(kept.cues[i]), kept.cues[i].length), QStringLiteral("420A"));
        // The port was let go, and the recorder starts again.
        recorder.Stop();
        QVERIFY2(recorder.Start(pty.SlavePath(), wiretiming::Decode(99), Rules(5), error), qPrintable(error));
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
