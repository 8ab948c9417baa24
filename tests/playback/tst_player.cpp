#include "customrate.h"
#include "player.h"
#include "ptypair.h"
#include "serialline.h"
#include "wiretiming.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>

using namespace playback;

namespace {

struct CueSpec {
    std::int32_t time;
    const char* hex;
};

TV24List ListOf(std::initializer_list<CueSpec> cues, int settings = 99) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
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

// Unsorted, with equal times and an empty cue: times are hundredths, so this plays in 40 ms.
TV24List Sample() {
    return ListOf({{3, "3333"}, {0, "00"}, {1, "1a1a"}, {1, ""}, {1, "1b"}, {4, "44"}, {0, "01"}});
}

QList<int> Indices(const Schedule& s) {
    QList<int> out;
    for (const Schedule::Entry& e : s.Entries())
        out += e.index;
    return out;
}

bool WaitEnded(const Player& player, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (player.Snapshot().state == PlayState::Running && timer.elapsed() < ms)
        QTest::qSleep(5);
    return player.Snapshot().state != PlayState::Running;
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

class TestPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void schedule_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("arg");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<int>("origin");
        QTest::newRow("beginning") << "beginning" << 0 << QList<int>{1, 6, 2, 3, 4, 0, 5} << 0;
        QTest::newRow("line 3 (index 2): equal times after it")
            << "line" << 2 << QList<int>{2, 3, 4, 0, 5} << 1;
        QTest::newRow("line 4 (index 3) skips the earlier equal time")
            << "line" << 3 << QList<int>{3, 4, 0, 5} << 1;
        QTest::newRow("last line") << "line" << 5 << QList<int>{5} << 4;
        QTest::newRow("line outside the list") << "line" << 7 << QList<int>{} << 0;
        QTest::newRow("time 1 takes every cue at 1") << "time" << 1 << QList<int>{2, 3, 4, 0, 5} << 1;
        QTest::newRow("time between cues") << "time" << 2 << QList<int>{0, 5} << 2;
        QTest::newRow("time after the last") << "time" << 9 << QList<int>{} << 9;
    }
    void schedule() {
        QFETCH(QString, from);
        QFETCH(int, arg);
        const TV24List list = Sample();
        const Schedule s = from == u"beginning" ? Schedule::FromBeginning(list)
                           : from == u"line"    ? Schedule::FromLine(list, arg)
                                                : Schedule::FromTime(list, arg);
        QTEST(Indices(s), "indices");
        QTEST(s.Origin(), "origin");
        QCOMPARE(s.Settings(), list.Settings);
        for (const Schedule::Entry& e : s.Entries()) {
            const TV24Cue& cue = list.GetCue(e.index);
            QCOMPARE(e.time, cue.Time);
            QCOMPARE(e.length, cue.Length);
            for (int b = 0; b < e.length; ++b)
                QCOMPARE(s.Bytes()[e.offset + std::size_t(b)], cue.GetByte(std::uint8_t(b)));
        }
    }

    void scheduleIsACopy() {
        TV24List list = Sample();
        const Schedule s = Schedule::FromBeginning(list);
        list.GetCue(1).SetByte(0, 0xEE);
        list.Delete(0);
        QCOMPARE(s.Bytes().front(), std::uint8_t(0x00));
        QCOMPARE(int(s.Entries().size()), 7);
    }

    void negativeTimesStartTheClockEarlier() {
        const Schedule s = Schedule::FromBeginning(ListOf({{5, "05"}, {-3, "03"}}));
        QCOMPARE(s.Origin(), -3);
        QCOMPARE(Indices(s), (QList<int>{1, 0}));
    }

    void lineParameters_data() {
        QTest::addColumn<int>("settings");
        QTest::addColumn<int>("speed"); // B constant, or the plain rate for 31250
        QTest::addColumn<int>("csize");
        QTest::addColumn<bool>("parenb");
        QTest::addColumn<bool>("parodd");
        QTest::addColumn<bool>("cstopb");
        QTest::newRow("1200 7E1") << Settings(0, 2, 1, 7) << int(B1200) << int(CS7) << true << false << false;
        QTest::newRow("2400 8O2") << Settings(1, 1, 2, 8) << int(B2400) << int(CS8) << true << true << true;
        QTest::newRow("4800 7N2") << Settings(2, 0, 2, 7) << int(B4800) << int(CS7) << false << false << true;
        QTest::newRow("9600 8N2 (default)") << 99 << int(B9600) << int(CS8) << false << false << true;
        QTest::newRow("19200 8E1") << Settings(4, 2, 1, 8) << int(B19200) << int(CS8) << true << false
                                   << false;
        QTest::newRow("38400 7O1") << Settings(5, 1, 1, 7) << int(B38400) << int(CS7) << true << true
                                   << false;
        QTest::newRow("31250 8N1") << Settings(6, 0, 1, 8) << 31250 << int(CS8) << false << false << false;
        QTest::newRow("parity code 3 as none")
            << Settings(3, 3, 1, 8) << int(B9600) << int(CS8) << false << false << false;
        QTest::newRow("bit 7 ignored") << 227 << int(B9600) << int(CS8) << false << false << true;
    }
    void lineParameters() {
        QFETCH(int, settings);
        QFETCH(int, speed);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QString error;
        auto line = SerialLine::Open(pty.SlavePath(), wiretiming::Decode(std::uint8_t(settings)), error);
        QVERIFY2(line, qPrintable(error));
        const termios t = pty.SlaveAttributes();
        if (speed == 31250)
            QCOMPARE(customrate::OutputRate(pty.Slave()), 31250);
        else
            QCOMPARE(int(cfgetospeed(&t)), speed);
        // Linux pseudo-terminals (since 6.0) report CS8 without parity whatever was set: check what
        // the line asked for, and what arrived wherever this kernel's ptys keep it.
        const tcflag_t requested = line->RequestedControlFlags();
        QTEST(int(requested & CSIZE), "csize");
        QTEST((requested & PARENB) != 0, "parenb");
        if (PtyKeepsFraming()) {
            QTEST(int(t.c_cflag & CSIZE), "csize");
            QTEST((t.c_cflag & PARENB) != 0, "parenb");
        }
        QTEST((t.c_cflag & PARODD) != 0, "parodd");
        QTEST((t.c_cflag & CSTOPB) != 0, "cstopb");
        QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
        QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
        QCOMPARE(t.c_oflag & OPOST, tcflag_t(0)); // bytes go out unchanged
    }

    void openErrors_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("settings");
        QTest::addColumn<QString>("part");
        QTest::newRow("missing") << "missing" << 99 << "gibt es nicht";
        QTest::newRow("not a serial device") << "/dev/null" << 99 << "keine serielle Schnittstelle";
        QTest::newRow("busy") << "busy" << 99 << "belegt";
        QTest::newRow("no rate") << "pty" << Settings(7, 0, 1, 8) << "keine Baudrate";
        QTest::newRow("no settings") << "pty" << 255 << "keine Baudrate";
    }
    void openErrors() {
        QFETCH(QString, which);
        QFETCH(int, settings);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QString path = which == u"missing"     ? QStringLiteral("/dev/kadenzo-no-such-port")
                       : which == u"/dev/null" ? which
                                               : pty.SlavePath();
        QString firstError;
        std::unique_ptr<SerialLine> holder;
        if (which == u"busy") {
            holder = SerialLine::Open(path, wiretiming::Decode(99), firstError);
            QVERIFY2(holder, qPrintable(firstError));
        }
        // Through the player, as a window or the command line would start it.
        Player player;
        QString error;
        QVERIFY(!player.Start(path, Schedule::FromBeginning(ListOf({{0, "41"}}, settings)), error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QFETCH(QString, part);
        QVERIFY2(error.contains(part), qPrintable(error));
        QCOMPARE(player.Snapshot().state, PlayState::Idle);
        QCOMPARE(pty.ReadFor(30), QByteArray());
    }

    void exactBytesInOrder() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        std::atomic<int> ends{0};
        QVERIFY(player.SetEndCallback([&] { ++ends; }));
        QString error;
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(Sample()), error), qPrintable(error));
        const QByteArray expected = QByteArray::fromHex("00011a1a1b333344");
        QCOMPARE(pty.Read(int(expected.size()), 5000), expected);
        QVERIFY(WaitEnded(player));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Finished);
        QCOMPARE(p.sent, 7);
        QCOMPARE(p.total, 7);
        QCOMPARE(p.Remaining(), 0);
        QCOMPARE(p.currentIndex, 5);
        QVERIFY(p.error.isEmpty());
        QCOMPARE(p.lateness.count, std::int64_t(7));
        QVERIFY(p.lateness.medianUs <= p.lateness.p99Us && p.lateness.p99Us <= p.lateness.maxUs);
        QVERIFY(p.elapsedUs >= 40000); // the last cue is due after 40 ms
        QCOMPARE(ends.load(), 1);
        QCOMPARE(pty.ReadFor(30), QByteArray());
        // The port was closed: it opens again.
        QString again;
        QVERIFY2(SerialLine::Open(pty.SlavePath(), wiretiming::Decode(99), again), qPrintable(again));
    }

    void startFromLine() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        QString error;
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromLine(Sample(), 3), error), qPrintable(error));
        const QByteArray expected = QByteArray::fromHex("1b333344");
        QCOMPARE(pty.Read(int(expected.size()), 5000), expected);
        QVERIFY(WaitEnded(player));
        QCOMPARE(player.Snapshot().state, PlayState::Finished);
        QCOMPARE(player.Snapshot().sent, 4);
    }

    void stopInTheMiddle() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        QString error;
        const TV24List list = ListOf({{0, "4141"}, {1, "42"}, {500, "43"}, {501, "44"}});
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(list), error), qPrintable(error));
        QCOMPARE(pty.Read(3, 5000), QByteArray("AAB"));
        QTRY_COMPARE(player.Snapshot().sent, 2);
        const Progress running = player.Snapshot();
        QCOMPARE(running.state, PlayState::Running);
        QCOMPARE(running.Remaining(), 2);
        QCOMPARE(running.currentIndex, 1);
        QElapsedTimer timer;
        timer.start();
        player.Stop();
        QVERIFY(timer.elapsed() < 1000); // woken, not slept out to the next cue 5 s away
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Stopped);
        QCOMPARE(p.sent, 2);
        QCOMPARE(pty.ReadFor(100), QByteArray());
        QString again;
        QVERIFY2(SerialLine::Open(pty.SlavePath(), wiretiming::Decode(99), again), qPrintable(again));
        player.Stop(); // a second Stop does nothing
        QCOMPARE(player.Snapshot().state, PlayState::Stopped);
    }

    void startWhileRunning() {
        PtyPair pty;
        PtyPair other;
        QVERIFY(pty.IsValid() && other.IsValid());
        Player player;
        QString error;
        QVERIFY(player.Start(pty.SlavePath(), Schedule::FromBeginning(ListOf({{500, "41"}})), error));
        QVERIFY(!player.Start(other.SlavePath(), Schedule::FromBeginning(ListOf({{0, "42"}})), error));
        QVERIFY(!player.SetEndCallback([] {}));
        QVERIFY(error.contains(QStringLiteral("läuft bereits")));
        QCOMPARE(other.ReadFor(30), QByteArray());
        player.Stop();
        // Once ended it starts again.
        QVERIFY2(player.Start(other.SlavePath(), Schedule::FromBeginning(ListOf({{0, "42"}})), error),
                 qPrintable(error));
        QCOMPARE(other.Read(1, 5000), QByteArray("B"));
        QVERIFY(WaitEnded(player));
    }

    // A device that takes nothing for a while (its buffer full): the cues behind are sent late, none
    // is skipped, and the lateness shows it; Stop still ends a player that waits to write.
    void blockedDevice_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("reader catches up") << false;
        QTest::newRow("stopped while blocked") << true;
    }
    void blockedDevice() {
        QFETCH(bool, stop);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        TV24List list;
        list.Settings = 99;
        QByteArray expected;
        for (int i = 0; i < 500; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = i / 100;
            cue.Length = 249;
            for (int b = 0; b < 249; ++b)
                cue.SetByte(std::uint8_t(b), std::uint8_t(i + b));
            for (int b = 0; b < 249; ++b)
                expected += char(std::uint8_t(i + b));
        }
        Player player;
        QString error;
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(list), error), qPrintable(error));
        QTest::qSleep(300);
        const Progress blocked = player.Snapshot();
        QCOMPARE(blocked.state, PlayState::Running);
        QVERIFY2(blocked.sent < 500, qPrintable(QString::number(blocked.sent)));
        if (stop) {
            QElapsedTimer timer;
            timer.start();
            player.Stop();
            QVERIFY(timer.elapsed() < 1000);
            QCOMPARE(player.Snapshot().state, PlayState::Stopped);
            QVERIFY(player.Snapshot().sent < 500);
            return;
        }
        QCOMPARE(pty.Read(int(expected.size()), 10000), expected);
        QVERIFY(WaitEnded(player));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Finished);
        QCOMPARE(p.sent, 500);
        QVERIFY2(p.lateness.maxUs >= 100000, qPrintable(QString::number(p.lateness.maxUs)));
        QVERIFY(p.lateness.p99Us <= p.lateness.maxUs);
    }

    // The device goes away: in the middle of a burst of writes, or while the player waits.
    void deviceGoesAway_data() {
        QTest::addColumn<int>("secondTime");
        QTest::newRow("next cue due at once") << 2;
        QTest::newRow("while waiting for a cue 10 s away") << 1000;
    }
    void deviceGoesAway() {
        QFETCH(int, secondTime);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        std::atomic<int> ends{0};
        QVERIFY(player.SetEndCallback([&] { ++ends; }));
        QString error;
        const TV24List list = ListOf({{0, "41"}, {secondTime, "42"}, {secondTime + 1, "43"}});
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(list), error), qPrintable(error));
        QCOMPARE(pty.Read(1, 5000), QByteArray("A"));
        pty.CloseMaster();
        QVERIFY(WaitEnded(player, 3000));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Failed);
        QVERIFY2(p.error.contains(pty.SlavePath()), qPrintable(p.error));
        QVERIFY2(p.error.contains(QStringLiteral("Schnittstelle")), qPrintable(p.error));
        QVERIFY2(p.sent < 3, qPrintable(p.error));
        QCOMPARE(ends.load(), 1);
        player.Stop();
    }
};

QTEST_APPLESS_MAIN(TestPlayer)
#include "tst_player.moc"
