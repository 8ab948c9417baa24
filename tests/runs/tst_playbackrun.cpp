// A playback without a window: which cues a start takes, the signals of a run that plays to its end,
// is stopped or loses its device, and the playhead.

#include "playbackrun.h"
#include "ptypair.h"
#include "v24obj.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <initializer_list>

using playback::PlayState;

namespace {

// Each cue as a time and its bytes written as hex text, which ListOf turns into a list cue.
struct CueSpec {
    std::int32_t time;
    const char* hex;
};

// Builds a list in the given order: each hex string is decoded with QByteArray::fromHex, stored
// byte by byte, and Length is set to the decoded byte count.
TV24List ListOf(std::initializer_list<CueSpec> cues) {
    TV24List list;
    for (const CueSpec& c : cues) {
        TV24Cue& cue = list.AddNew();
        cue.Time = c.time;
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        for (int i = 0; i < bytes.size(); ++i)
            cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes[i]));
        cue.Length = static_cast<std::uint8_t>(bytes.size());
    }
    return list;
}

// The list indices of a schedule's entries in sending order, so one data row can state a whole
// order as a short list.
QList<int> Indices(const playback::Schedule& schedule) {
    QList<int> indices;
    for (const playback::Schedule::Entry& entry : schedule.Entries())
        indices.append(entry.index);
    return indices;
}

} // namespace

// Needed so that TFrom can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TPlaybackRun::TFrom)

class TestPlaybackRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void choose_data() {
        // choose() trims the list from the end to this count, so 0 gives an empty list; line is
        // read for CurrentLine and first/last for Selection.
        QTest::addColumn<int>("cues"); // lines at times 30, 10, 20, 10 (as many as given)
        QTest::addColumn<TPlaybackRun::TFrom>("from");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("indices"); // in sending order
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("error"); // a part of the refusal, empty when it starts
        using F = TPlaybackRun::TFrom;
        QTest::newRow("beginning") << 4 << F::Beginning << 2 << 0 << -1 << QList<int>{1, 3, 2, 0} << 0 << "";
        QTest::newRow("current line") << 4 << F::CurrentLine << 2 << 0 << -1 << QList<int>{2, 0} << 20 << "";
        // With four lines, index 4 is one past the last, so the start is refused.
        QTest::newRow("current line is the spare row")
            << 4 << F::CurrentLine << 4 << 0 << -1 << QList<int>{} << 0 << "leere Zeile am Ende";
        QTest::newRow("selection: its time range")
            << 4 << F::Selection << 0 << 1 << 2 << QList<int>{1, 3, 2} << 10 << "";
        QTest::newRow("selection beyond the list is cut")
            << 4 << F::Selection << 0 << 2 << 9 << QList<int>{1, 3, 2} << 10 << "";
        // A last below the first counts as no selection.
        QTest::newRow("nothing selected")
            << 4 << F::Selection << 0 << 0 << -1 << QList<int>{} << 0 << "keine Zeilen markiert";
        QTest::newRow("empty list") << 0 << F::Beginning << 0 << 0 << -1 << QList<int>{} << 0 << "keine Cues";
    }
    void choose() {
        QFETCH(int, cues);
        QFETCH(TPlaybackRun::TFrom, from);
        QFETCH(int, line);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QString, error);
        // Two lines share time 10 but have different bytes, so the rows can tell them apart in the
        // sending order.
        TV24List list = ListOf({{30, "30"}, {10, "10"}, {20, "20"}, {10, "11"}});
        while (list.Count() > cues)
            list.Delete(list.Count() - 1);
        QString reason;
        const std::optional<playback::Schedule> schedule =
            TPlaybackRun::Choose(list, from, line, first, last, reason);
        // A refusal must give no schedule and a reason holding the row's fragment.
        if (!error.isEmpty()) {
            QVERIFY(!schedule);
            QVERIFY2(reason.contains(error), qPrintable(reason));
            return;
        }
        QVERIFY2(schedule, qPrintable(reason));
        QTEST(Indices(*schedule), "indices");
        QTEST(int(schedule->Origin()), "origin");
    }

    // Plays to the end: every line sent is announced once, the figures come with each poll, Ended
    // comes once and the playhead is gone.
    void playsToTheEnd() {
        // The run writes to the slave path; Read and ReadFor on the pair collect what it sent.
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TPlaybackRun run;
        QSignalSpy lines(&run, &TPlaybackRun::PlayingLine);
        QSignalSpy ended(&run, &TPlaybackRun::Ended);
        int polls = 0;
        // Only the number of Progressed signals matters here, so a counting lambda is used instead
        // of a spy.
        connect(&run, &TPlaybackRun::Progressed, this, [&polls](const playback::Progress&) { ++polls; });
        QString error;
        const TV24List list = ListOf({{0, "41"}, {20, "42"}, {40, "43"}});
        QVERIFY2(run.Start(pty.SlavePath(), playback::Schedule::FromBeginning(list), {}, error),
                 qPrintable(error));
        QVERIFY(run.Playing());
        // A second Start while the first run plays is refused and leaves that run going.
        QVERIFY(!run.Start(pty.SlavePath(), playback::Schedule::FromBeginning(list), {}, error));
        QVERIFY2(error.contains(QStringLiteral("läuft bereits")), qPrintable(error));
        // QTRY_COMPARE spins the event loop, so the Ended queued from the timing thread is
        // delivered.
        QTRY_COMPARE(ended.count(), 1);
        QVERIFY(!run.Playing());
        QCOMPARE(run.Progress().state, PlayState::Finished);
        QCOMPARE(run.Progress().sent, 3);
        // Once the run has ended, the playhead is an empty optional.
        QVERIFY(!run.PlayheadUs());
        QVERIFY(polls >= 2); // at the start and at the end at least
        // The last PlayingLine carries the index of the third and final cue.
        QCOMPARE(lines.last().at(0).toInt(), 2);
        QCOMPARE(pty.Read(3, 2000), QByteArray("ABC"));
        // After 50 ms more, Ended must still have come only once.
        QTest::qWait(50);
        QCOMPARE(ended.count(), 1);
    }

    // Stop ends at once; the end the timing thread posts afterwards ends nothing more, and a second
    // run starts cleanly.
    void stopAndStartAgain() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TPlaybackRun run;
        QSignalSpy ended(&run, &TPlaybackRun::Ended);
        QString error;
        // The second cue lies far behind the first, so the run is still waiting when Stop is
        // called.
        const TV24List list = ListOf({{0, "41"}, {5000, "42"}});
        playback::PlayOptions loop;
        loop.loops = 0;
        QVERIFY2(run.Start(pty.SlavePath(), playback::Schedule::FromBeginning(list), loop, error),
                 qPrintable(error));
        QCOMPARE(pty.Read(1, 2000), QByteArray("A"));
        // The playhead becomes positive once the run is under way after the first cue.
        QTRY_VERIFY(run.PlayheadUs().value_or(-1) > 0);
        QVERIFY(*run.PlayheadUs() < std::int64_t{5001} * 10000); // within the pass
        run.Stop();
        // Stop emits Ended at once, without waiting for the event loop.
        QCOMPARE(ended.count(), 1);
        QCOMPARE(run.Progress().state, PlayState::Stopped);
        QVERIFY(!run.PlayheadUs());
        QTest::qWait(50);
        // The end the timing thread posts after Stop must not emit Ended a second time.
        QCOMPARE(ended.count(), 1);
        // The same object starts again with a one-cue list and default options.
        QVERIFY2(
            run.Start(pty.SlavePath(), playback::Schedule::FromBeginning(ListOf({{0, "43"}})), {}, error),
            qPrintable(error));
        QTRY_COMPARE(ended.count(), 2);
        QCOMPARE(run.Progress().state, PlayState::Finished);
    }

    // The device goes away while playback waits: it ends by itself, failed, with the port named.
    void deviceGoesAway() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TPlaybackRun run;
        QSignalSpy ended(&run, &TPlaybackRun::Ended);
        QString error;
        // The second cue is far off, so the run is still waiting for it when the device is closed.
        QVERIFY2(run.Start(pty.SlavePath(),
                           playback::Schedule::FromBeginning(ListOf({{0, "41"}, {3000, "42"}})), {}, error),
                 qPrintable(error));
        QCOMPARE(pty.Read(1, 2000), QByteArray("A"));
        // Closing the master side makes the next access to the slave fail; the run must notice
        // this on its own within 5000 ms.
        pty.CloseMaster();
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        const playback::Progress p = run.Progress();
        QCOMPARE(p.state, PlayState::Failed);
        QVERIFY2(p.error.contains(pty.SlavePath()), qPrintable(p.error));
        QVERIFY(!run.Playing());
    }

    // Start is refused with the path named; a Stop on a run that never started emits no Ended.
    void portThatCannotBeOpened() {
        TPlaybackRun run;
        QSignalSpy ended(&run, &TPlaybackRun::Ended);
        QString error;
        QVERIFY(!run.Start(QStringLiteral("/dev/kadenzo-missing"),
                           playback::Schedule::FromBeginning(ListOf({{0, "41"}})), {}, error));
        QVERIFY2(error.contains(QStringLiteral("/dev/kadenzo-missing")), qPrintable(error));
        QVERIFY(!run.Playing());
        run.Stop();
        QCOMPARE(ended.count(), 0);
    }
};

// Runs the tests under a QCoreApplication, since no widgets are involved.
QTEST_GUILESS_MAIN(TestPlaybackRun)
#include "tst_playbackrun.moc"
