// A recording without a window, against a pseudo-terminal on whose master the test sends: the
// capture collected by the poll and at the end, what becomes of it (a new document, lines inserted
// after a line as one step, a refusal past the latest time), a recording that ends by itself, and a
// further sink beside the capture.

#include "cuedocument.h"
#include "ptypair.h"
#include "recordingrun.h"
#include "wiretiming.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using playback::RecordState;

namespace {

void Send(const PtyPair& pty, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty.Master(), bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else
            QTest::qSleep(1);
    }
}

// Cut at the carriage return; the gap is long, so that a busy machine does not split a cue.
TFramingRules EndAtReturn() {
    TFramingRules rules;
    rules.gapNs = 10'000'000'000;
    rules.endByte = 0x0D;
    return rules;
}

// Records "A\r", "BC\r" (times above 0) into run and ends it; false when it did not get there.
bool RecordTwo(TRecordingRun& run, PtyPair& pty, std::uint8_t settings = 99) {
    QString error;
    if (!run.Start(pty.SlavePath(), wiretiming::Decode(settings), EndAtReturn(), error)) {
        qWarning("%s", qPrintable(error));
        return false;
    }
    // Later than the start by a few hundredths, so that the cues' times are not 0.
    QTest::qWait(50);
    Send(pty, "A\rBC\r");
    if (!QTest::qWaitFor([&run] { return run.PendingCues() == 2; }, 5000))
        return false;
    run.End();
    return !run.Recording();
}

QStringList Lines(const TCueDocument& document) {
    QStringList lines;
    for (const TV24Cue& cue : document.List()) {
        QByteArray bytes(cue.Length, '\0');
        cue.GetBytes(reinterpret_cast<std::uint8_t*>(bytes.data()), cue.Length);
        lines.append(QStringLiteral("%1:%2").arg(cue.Time).arg(QString::fromLatin1(bytes.toHex())));
    }
    return lines;
}

TV24List Times(std::initializer_list<std::int32_t> times) {
    TV24List list;
    for (const std::int32_t time : times) {
        TV24Cue& cue = list.AddNew();
        cue.Time = time;
        cue.SetByte(0, 0x7A);
        cue.Length = 1;
    }
    return list;
}

// Keeps every cue it receives.
struct Journal final : playback::CueSink {
    int cues = 0;
    QByteArray bytes;
    void Receive(const TCueBatch& batch) override {
        for (const TRecordedCue& cue : batch.cues) {
            ++cues;
            bytes.append(reinterpret_cast<const char*>(batch.Data(cue)), cue.length);
        }
    }
};

} // namespace

class TestRecordingRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The poll collects while it records; End collects the rest; the capture waits until delivered.
    void captureIntoNewDocument() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TRecordingRun run;
        int polls = 0;
        connect(&run, &TRecordingRun::Progressed, this,
                [&polls](const playback::RecordProgress&) { ++polls; });
        QString error;
        const std::uint8_t settings = 4 | 1 << 6; // 19200 8N1
        QVERIFY2(run.Start(pty.SlavePath(), wiretiming::Decode(settings), EndAtReturn(), error),
                 qPrintable(error));
        QVERIFY(run.Recording());
        Send(pty, "A\r");
        QTRY_COMPARE(run.PendingCues(), 1); // by the poll, while it records
        QVERIFY(polls > 0);
        Send(pty, "BC"); // the open cue: completed by End
        QTRY_COMPARE(run.Progress().bytes, std::int64_t(4));
        run.End();
        QVERIFY(!run.Recording());
        QCOMPARE(run.Progress().state, RecordState::Stopped);
        QCOMPARE(run.PendingCues(), 2);
        QCOMPARE(run.PendingBytes(), std::int64_t(4));
        QCOMPARE(run.CapturePort(), pty.SlavePath());
        QVERIFY(!run.Start(pty.SlavePath(), wiretiming::Decode(99), EndAtReturn(), error));
        QVERIFY2(error.contains(QStringLiteral("wartet")), qPrintable(error));

        TCueDocument document;
        document.Adopt(Times({5}));
        run.DeliverAsNewDocument(document);
        QCOMPARE(run.PendingCues(), 0);
        QCOMPARE(document.Count(), 2);
        QCOMPARE(int(document.Settings()), int(settings));
        QVERIFY(document.Modified());
        QVERIFY(!document.CanUndo());
        QCOMPARE(document.Cue(0).Length, std::uint8_t(2));
        QCOMPARE(document.Cue(1).Length, std::uint8_t(2));
        // Delivered: it records again.
        QVERIFY2(run.Start(pty.SlavePath(), wiretiming::Decode(99), EndAtReturn(), error), qPrintable(error));
        run.End();
        QCOMPARE(run.PendingCues(), 0);
    }

    // After a line, times counted from its time, as one step; refused past the latest time.
    void deliverAfter_data() {
        QTest::addColumn<int>("after");
        QTest::addColumn<int>("base");  // time of the line at index 1
        QTest::addColumn<int>("index"); // the first line inserted, -1 for a refusal
        QTest::newRow("after the first line") << 0 << 200 << 1;
        QTest::newRow("after the last line") << 2 << 200 << 3;
        QTest::newRow("at the start") << -1 << 200 << 0;
        QTest::newRow("beyond the list: after the last") << 7 << 200 << 3;
        QTest::newRow("past the latest time") << 1 << TCueFramer::MaxTime << -1;
    }
    void deliverAfter() {
        QFETCH(int, after);
        QFETCH(int, base);
        QFETCH(int, index);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TRecordingRun run;
        QVERIFY(RecordTwo(run, pty));
        std::vector<std::int32_t> recorded;
        for (const TRecordedCue& cue : run.Capture().cues)
            recorded.push_back(cue.time);
        TCueDocument document;
        document.Adopt(Times({100, base, 300}));
        const QStringList before = Lines(document);
        int first = -2;
        QString error;
        const bool delivered = run.DeliverAfter(document, after, first, error);
        if (index < 0) {
            QVERIFY(!delivered);
            QVERIFY2(error.contains(QStringLiteral("passt nicht")) &&
                         error.contains(QStringLiteral("46:36:12.15")),
                     qPrintable(error));
            QCOMPARE(Lines(document), before);
            QCOMPARE(run.PendingCues(), 2); // kept
            return;
        }
        QVERIFY2(delivered, qPrintable(error));
        QCOMPARE(first, index);
        QCOMPARE(run.PendingCues(), 0);
        QCOMPARE(document.Count(), 5);
        const std::int32_t from = index > 0 ? document.Cue(index - 1).Time : 0;
        QCOMPARE(document.Cue(index).Time, from + recorded[0]);
        QCOMPARE(document.Cue(index + 1).Time, from + recorded[1]);
        QCOMPARE(document.Cue(index + 1).Length, std::uint8_t(3)); // "BC\r"
        document.Undo();                                           // one step
        QCOMPARE(Lines(document), before);
    }

    // The device goes away: the run ends by itself once, collects the capture and tells why.
    void endsByItself() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TRecordingRun run;
        QSignalSpy ended(&run, &TRecordingRun::Ended);
        QString error;
        QVERIFY2(run.Start(pty.SlavePath(), wiretiming::Decode(99), EndAtReturn(), error), qPrintable(error));
        Send(pty, "A\rB");
        QTRY_COMPARE(run.Progress().bytes, std::int64_t(3));
        pty.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        QVERIFY(!run.Recording());
        const playback::RecordProgress p = run.Progress();
        QCOMPARE(p.state, RecordState::Failed);
        QVERIFY2(p.error.contains(pty.SlavePath()), qPrintable(p.error));
        QCOMPARE(run.PendingCues(), 2); // the open cue completed
        run.End();
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
        run.Drop();
        QCOMPARE(run.PendingCues(), 0);
    }

    // End before the reading thread's own end arrives: that end ends nothing more.
    void endBeforeTheThreadsEnd() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TRecordingRun run;
        QSignalSpy ended(&run, &TRecordingRun::Ended);
        QString error;
        QVERIFY2(run.Start(pty.SlavePath(), wiretiming::Decode(99), EndAtReturn(), error), qPrintable(error));
        run.End();
        QCOMPARE(run.Progress().state, RecordState::Stopped);
        QTest::qWait(50);
        QCOMPARE(ended.count(), 0);
    }

    // A journal beside the capture gets the same cues, the reading thread handing over once.
    void journalBesideTheCapture() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TRecordingRun run;
        Journal journal;
        QVERIFY(run.SetSinks({&journal}));
        QVERIFY(RecordTwo(run, pty));
        QCOMPARE(journal.cues, 2);
        QCOMPARE(journal.bytes, QByteArray("A\rBC\r"));
        QCOMPARE(run.PendingCues(), 2);
    }

    void portThatCannotBeOpened() {
        TRecordingRun run;
        QString error;
        QVERIFY(
            !run.Start(QStringLiteral("/dev/kadenzo-missing"), wiretiming::Decode(99), EndAtReturn(), error));
        QVERIFY2(error.contains(QStringLiteral("/dev/kadenzo-missing")), qPrintable(error));
        QVERIFY(!run.Recording());
        run.End();
        QCOMPARE(run.PendingCues(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRecordingRun)
#include "tst_recordingrun.moc"
