/*
 * Tests the playback layer end to end against pseudo-terminals: how a Schedule orders, copies and
 * times the cues of a list (from the beginning, a line, a time or a range, with passes for
 * looping), how SerialLine turns a settings byte into termios, and how Player sends, stops,
 * restarts, fails, loops and reports. Small builders make the lists (ListOf from hex, Sample with
 * unsorted and equal times, Ticks with one identifying byte per cue) and pack the settings byte.
 * Each player test opens its own PtyPair, calls Start on the slave path, reads the master side,
 * waits with WaitEnded and then checks Snapshot. Timing tests stamp each byte as it is read and
 * compare it with the deadline the schedule gives for its pass and entry.
 */
#include "customrate.h"
#include "player.h"
#include "ptypair.h"
#include "realtime.h"
#include "serialline.h"
#include "wiretiming.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <linux/capability.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

using namespace playback;

namespace {

// One cue for ListOf: its time in hundredths and its bytes as a hex string, which may be empty.
struct CueSpec {
    std::int32_t time;
    const char* hex;
};

// Builds a list in the given order, without sorting; settings defaults to 99, which decodes to
// 9600 8N2 in lineParameters_data.
TV24List ListOf(std::initializer_list<CueSpec> cues, int settings = 99) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
    for (const CueSpec& c : cues) {
        TV24Cue& cue = list.AddNew();
        cue.Time = c.time;
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        for (int i = 0; i < bytes.size(); ++i)
            cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes[i]));
        // Length is the decoded byte count, so an empty hex string gives a cue of length 0 that
        // still counts as a cue.
        cue.Length = static_cast<std::uint8_t>(bytes.size());
    }
    return list;
}

// Unsorted, with equal times and an empty cue: times are hundredths, so this plays in 40 ms.
TV24List Sample() {
    // By list index the times are 3, 0, 1, 1, 1, 4, 0. Played by time with equal times in list
    // order, this gives indices 1, 6, 2, 3, 4, 0, 5, whose bytes are 00 01 1a1a (none) 1b 3333 44:
    // eight bytes from seven cues.
    return ListOf({{3, "3333"}, {0, "00"}, {1, "1a1a"}, {1, ""}, {1, "1b"}, {4, "44"}, {0, "01"}});
}

// The list index of each entry in play order, for comparing with the table's expected order.
QList<int> Indices(const Schedule& s) {
    QList<int> out;
    for (const Schedule::Entry& e : s.Entries())
        out += e.index;
    return out;
}

// Polls every 5 ms. Any state other than Running counts as ended, including Idle, so false means
// only that the time ran out while still running.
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
    // CSIZE is a field, not a flag: it is cleared first so that CS7 replaces the size instead of
    // being ORed into CS8.
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB;
    tcsetattr(pty.Slave(), TCSANOW, &t);
    const termios back = pty.SlaveAttributes();
    // True only if the size and the parity bit both read back as set.
    return (back.c_cflag & CSIZE) == CS7 && (back.c_cflag & PARENB) != 0;
}

// Packs a settings byte: bits 0 to 2 are the baud code, bits 3 and 4 the parity code, bit 5 two
// stop bits and bit 6 eight data bits. For example, Settings(5, 0, 1, 8) is 5 | 64 = 69, and the
// default 99 is 64 + 32 + 3: baud code 3, no parity, two stop bits, eight data bits.
int Settings(int baudCode, int parityCode, int stopBits, int dataBits) {
    return baudCode | parityCode << 3 | (stopBits == 2 ? 1 : 0) << 5 | (dataBits == 8 ? 1 : 0) << 6;
}

// A list of one-byte cues at these times, byte i for cue i, at 38400 8N1 (0.26 ms per byte).
TV24List Ticks(const QList<int>& times) {
    // Because cue i carries byte i, a byte read back tells which entry of which pass it was.
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(Settings(5, 0, 1, 8));
    for (int i = 0; i < times.size(); ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = times[i];
        cue.SetByte(0, static_cast<std::uint8_t>(i));
        cue.Length = 1;
    }
    return list;
}

// Reads count bytes from the master, with the instant each read returned them.
std::vector<std::chrono::steady_clock::time_point> Arrivals(PtyPair& pty, int count, QByteArray& bytes,
                                                            int timeoutMs) {
    std::vector<std::chrono::steady_clock::time_point> at;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
        // Waits at most 50 ms at a time, so the deadline is checked again even when nothing
        // arrives.
        pollfd p{pty.Master(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
        // Taken once a read returns, so every byte of one read gets the same instant. A failed
        // read adds no stamps, which keeps the stamps aligned index for index with bytes.
        const auto now = std::chrono::steady_clock::now();
        for (ssize_t k = 0; k < n; ++k)
            at.push_back(now);
        if (n > 0)
            bytes.append(buffer, qsizetype(n));
    }
    return at;
}

std::int64_t Median(std::vector<std::int64_t> v) {
    // Works on a copy passed by value. For an even size it returns the upper of the two middle
    // values.
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Drops CAP_SYS_NICE and RLIMIT_RTPRIO from this process, as for a user outside an audio group.
bool DropRealtimePermission() {
    // Header for version 3 capabilities; pid 0 means this process. The data array holds the
    // capability sets as 32-bit words.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> caps{};
    if (syscall(SYS_capget, &header, caps.data()) != 0)
        return false;
    // CAP_SYS_NICE / 32 picks the word and CAP_SYS_NICE % 32 picks the bit within it; the bit is
    // cleared from all three sets.
    const unsigned bit = 1U << (CAP_SYS_NICE % 32);
    caps[CAP_SYS_NICE / 32].effective &= ~bit;
    caps[CAP_SYS_NICE / 32].permitted &= ~bit;
    caps[CAP_SYS_NICE / 32].inheritable &= ~bit;
    // Soft and hard limit both 0, so no real-time priority is allowed through the rlimit either.
    const rlimit none{0, 0};
    // Root regains every capability of the bounding set at exec: drop it there too (a normal user
    // has nothing to drop, and may not).
    prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);
    // True only when the capability change and the new limit are both accepted.
    return syscall(SYS_capset, &header, caps.data()) == 0 && setrlimit(RLIMIT_RTPRIO, &none) == 0;
}

} // namespace

// Each slot is one Qt Test function; the data functions feed their rows into the slot of the same
// name.
class TestPlayer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // arg is a list index for "line" and a time in hundredths for "time". The origin is the time
    // of the first entry when starting from a line, but the requested time itself when starting
    // from a time: time 2 falls between cues, yet its origin is 2 and it plays 0 and 5.
    void schedule_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("arg");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<int>("origin");
        QTest::newRow("beginning") << "beginning" << 0 << QList<int>{1, 6, 2, 3, 4, 0, 5} << 0;
        // Index 2 is the first of the three cues at time 1 in list order, so all three play; index
        // 3 leaves out index 2, which would come before it.
        QTest::newRow("line 3 (index 2): equal times after it")
            << "line" << 2 << QList<int>{2, 3, 4, 0, 5} << 1;
        QTest::newRow("line 4 (index 3) skips the earlier equal time")
            << "line" << 3 << QList<int>{3, 4, 0, 5} << 1;
        QTest::newRow("last line") << "line" << 5 << QList<int>{5} << 4;
        // Index 7 is past the last index 6: nothing plays and the origin is 0.
        QTest::newRow("line outside the list") << "line" << 7 << QList<int>{} << 0;
        QTest::newRow("time 1 takes every cue at 1") << "time" << 1 << QList<int>{2, 3, 4, 0, 5} << 1;
        QTest::newRow("time between cues") << "time" << 2 << QList<int>{0, 5} << 2;
        QTest::newRow("time after the last") << "time" << 9 << QList<int>{} << 9;
    }
    void schedule() {
        QFETCH(QString, from);
        QFETCH(int, arg);
        const TV24List list = Sample();
        // Picks the constructor from the row's first column.
        const Schedule s = from == u"beginning" ? Schedule::FromBeginning(list)
                           : from == u"line"    ? Schedule::FromLine(list, arg)
                                                : Schedule::FromTime(list, arg);
        QTEST(Indices(s), "indices");
        QTEST(s.Origin(), "origin");
        QCOMPARE(s.Settings(), list.Settings);
        // Each entry carries its own copy of the time and length, and its bytes lie at offset in
        // one flat buffer returned by Bytes().
        for (const Schedule::Entry& e : s.Entries()) {
            const TV24Cue& cue = list.GetCue(e.index);
            QCOMPARE(e.time, cue.Time);
            QCOMPARE(e.length, cue.Length);
            for (int b = 0; b < e.length; ++b)
                QCOMPARE(s.Bytes()[e.offset + std::size_t(b)], cue.GetByte(std::uint8_t(b)));
        }
    }

    // Changes the list after the schedule is built: the first byte played (cue 1's 00) is
    // overwritten and a cue is deleted, yet the schedule still has 00 and seven entries, so it
    // holds its own copy.
    void scheduleIsACopy() {
        TV24List list = Sample();
        const Schedule s = Schedule::FromBeginning(list);
        list.GetCue(1).SetByte(0, 0xEE);
        list.Delete(0);
        QCOMPARE(s.Bytes().front(), std::uint8_t(0x00));
        QCOMPARE(int(s.Entries().size()), 7);
    }

    // The origin follows the earliest time even when it is negative, so the cue at -3 plays first.
    void negativeTimesStartTheClockEarlier() {
        const Schedule s = Schedule::FromBeginning(ListOf({{5, "05"}, {-3, "03"}}));
        QCOMPARE(s.Origin(), -3);
        QCOMPARE(Indices(s), (QList<int>{1, 0}));
    }

    void lineParameters_data() {
        QTest::addColumn<int>("settings");
        // The speed column holds the B constant expected from cfgetospeed, except 31250, which has
        // none and is read through customrate instead.
        QTest::addColumn<int>("speed"); // B constant, or the plain rate for 31250
        QTest::addColumn<int>("csize");
        QTest::addColumn<bool>("parenb");
        QTest::addColumn<bool>("parodd");
        QTest::addColumn<bool>("cstopb");
        // Parity code 2 is even, which the table shows as PARENB without PARODD; code 1 is odd and
        // sets both.
        QTest::newRow("1200 7E1") << Settings(0, 2, 1, 7) << int(B1200) << int(CS7) << true << false << false;
        QTest::newRow("2400 8O2") << Settings(1, 1, 2, 8) << int(B2400) << int(CS8) << true << true << true;
        QTest::newRow("4800 7N2") << Settings(2, 0, 2, 7) << int(B4800) << int(CS7) << false << false << true;
        QTest::newRow("9600 8N2 (default)") << 99 << int(B9600) << int(CS8) << false << false << true;
        QTest::newRow("19200 8E1") << Settings(4, 2, 1, 8) << int(B19200) << int(CS8) << true << false
                                   << false;
        QTest::newRow("38400 7O1") << Settings(5, 1, 1, 7) << int(B38400) << int(CS7) << true << true
                                   << false;
        QTest::newRow("31250 8N1") << Settings(6, 0, 1, 8) << 31250 << int(CS8) << false << false << false;
        // Baud code 3 is 9600, and parity code 3 is taken as no parity.
        QTest::newRow("parity code 3 as none")
            << Settings(3, 3, 1, 8) << int(B9600) << int(CS8) << false << false << false;
        // 227 is 99 + 128, so it must decode exactly as the default does.
        QTest::newRow("bit 7 ignored") << 227 << int(B9600) << int(CS8) << false << false << true;
    }
    void lineParameters() {
        QFETCH(int, settings);
        QFETCH(int, speed);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        // Each run finds what the one before left in the device, and must end up the same.
        for (int run = 1; run <= 2; ++run) {
            QString error;
            // The line lives until the end of each iteration, so the second run opens a device
            // that still carries the first run's settings.
            auto line = SerialLine::Open(pty.SlavePath(), wiretiming::Decode(std::uint8_t(settings)), error);
            QVERIFY2(line, qPrintable(QStringLiteral("run %1: %2").arg(run).arg(error)));
            const termios t = pty.SlaveAttributes();
            if (speed == 31250)
                QCOMPARE(customrate::OutputRate(pty.Slave()), 31250);
            else
                QCOMPARE(int(cfgetospeed(&t)), speed);
            // Linux pseudo-terminals (since 6.0) report CS8 without parity whatever was set: check what
            // the line asked for, and what arrived wherever this kernel's ptys keep it.
            const tcflag_t requested = line->RequestedControlFlags();
            // The requested flags are checked always; the flags read back from the device are
            // checked only where PtyKeepsFraming shows the kernel keeps them.
            QTEST(int(requested & CSIZE), "csize");
            QTEST((requested & PARENB) != 0, "parenb");
            if (PtyKeepsFraming()) {
                QTEST(int(t.c_cflag & CSIZE), "csize");
                QTEST((t.c_cflag & PARENB) != 0, "parenb");
            }
            QTEST((t.c_cflag & PARODD) != 0, "parodd");
            QTEST((t.c_cflag & CSTOPB) != 0, "cstopb");
            // Neither hardware nor software flow control may be left on.
            QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
            QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
            QCOMPARE(t.c_oflag & OPOST, tcflag_t(0)); // bytes go out unchanged
        }
    }

    // part is a German fragment that the error text must contain. Baud code 7 and the settings
    // byte 255, whose low three bits are also 7, give no baud rate.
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
        // A path that does not exist, /dev/null (a device that is not a serial port), or the slave
        // of the new pair.
        QString path = which == u"missing"     ? QStringLiteral("/dev/kadenzo-no-such-port")
                       : which == u"/dev/null" ? which
                                               : pty.SlavePath();
        QString firstError;
        std::unique_ptr<SerialLine> holder;
        // Keeps the slave open through its own SerialLine, so the player's open finds it busy.
        if (which == u"busy") {
            holder = SerialLine::Open(path, wiretiming::Decode(99), firstError);
            QVERIFY2(holder, qPrintable(firstError));
        }
        // Through the player, as a window or the command line would start it.
        Player player;
        QString error;
        // Start must fail, name the path and the cause, leave the player Idle and send nothing to
        // the device.
        QVERIFY(!player.Start(path, Schedule::FromBeginning(ListOf({{0, "41"}}, settings)), error));
        QVERIFY2(error.contains(path), qPrintable(error));
        QFETCH(QString, part);
        QVERIFY2(error.contains(part), qPrintable(error));
        QCOMPARE(player.Snapshot().state, PlayState::Idle);
        QCOMPARE(pty.ReadFor(30), QByteArray());
    }

    // Covers a whole Sample() play: bytes, counters, lateness figures, the end callback and the
    // release of the port.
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
        // Seven cues are sent, although only eight bytes go out, because the empty cue counts too.
        QCOMPARE(p.sent, 7);
        QCOMPARE(p.total, 7);
        QCOMPARE(p.Remaining(), 0);
        // currentIndex is a list index: 5 is the cue at time 4, the last one played.
        QCOMPARE(p.currentIndex, 5);
        QVERIFY(p.error.isEmpty());
        // A lateness figure is recorded for every cue, the empty one included.
        QCOMPARE(p.lateness.count, std::int64_t(7));
        QVERIFY(p.lateness.medianUs <= p.lateness.p99Us && p.lateness.p99Us <= p.lateness.maxUs);
        QVERIFY(p.elapsedUs >= 40000); // the last cue is due after 40 ms
        // The end callback runs exactly once.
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
        // Index 3 plays 3, 4, 0 and 5: the empty cue, then 1b, 3333 and 44, so four cues and four
        // bytes.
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
        // At 0 and 1 hundredths three bytes go out; the next cue waits 5 s, which leaves time to
        // inspect a running player and stop it mid-wait.
        const TV24List list = ListOf({{0, "4141"}, {1, "42"}, {500, "43"}, {501, "44"}});
        // Before Start the cheap reading reports not running.
        QCOMPARE(player.ElapsedNow().running, false);
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(list), error), qPrintable(error));
        QCOMPARE(pty.Read(3, 5000), QByteArray("AAB"));
        // The sent counter may lag behind the bytes already read, so this waits for it.
        QTRY_COMPARE(player.Snapshot().sent, 2);
        // The playhead's cheap reading runs with the same clock as the full progress.
        const Player::Elapsed before = player.ElapsedNow();
        const Progress running = player.Snapshot();
        const Player::Elapsed after = player.ElapsedNow();
        QVERIFY(before.running && after.running);
        QVERIFY(before.us >= 10000); // the second cue, at 00:00:00.01, has gone out
        QVERIFY(before.us <= running.elapsedUs && running.elapsedUs <= after.us);
        QCOMPARE(running.state, PlayState::Running);
        // Two of four cues are left, and the last one sent is list index 1.
        QCOMPARE(running.Remaining(), 2);
        QCOMPARE(running.currentIndex, 1);
        QElapsedTimer timer;
        timer.start();
        player.Stop();
        QVERIFY(timer.elapsed() < 1000); // woken, not slept out to the next cue 5 s away
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Stopped);
        QCOMPARE(p.sent, 2);
        QCOMPARE(player.ElapsedNow().running, false);
        QCOMPARE(pty.ReadFor(100), QByteArray());
        QString again;
        QVERIFY2(SerialLine::Open(pty.SlavePath(), wiretiming::Decode(99), again), qPrintable(again));
        // A second Stop leaves the state at Stopped.
        player.Stop(); // a second Stop does nothing
        QCOMPARE(player.Snapshot().state, PlayState::Stopped);
    }

    void startWhileRunning() {
        PtyPair pty;
        PtyPair other;
        QVERIFY(pty.IsValid() && other.IsValid());
        Player player;
        QString error;
        // The single cue is 5 s away, so this player is still running when the second Start comes.
        QVERIFY(player.Start(pty.SlavePath(), Schedule::FromBeginning(ListOf({{500, "41"}})), error));
        QVERIFY(!player.Start(other.SlavePath(), Schedule::FromBeginning(ListOf({{0, "42"}})), error));
        // Also refused while running: changing the end callback.
        QVERIFY(!player.SetEndCallback([] {}));
        // The error must say that a player is already running, and the second device gets nothing.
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
        // 500 cues of 249 bytes each at times i / 100, so 100 cues fall on each of the hundredths
        // 0 to 4. No one reads the master at first, so the writes stall once the pseudo-terminal's
        // buffer is full.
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
        // Nothing reads the master for 300 ms while every cue is due within the first 40 ms.
        QTest::qSleep(300);
        const Progress blocked = player.Snapshot();
        QCOMPARE(blocked.state, PlayState::Running);
        // Fewer than 500 cues sent proves the player really waited on the device.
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
        // Reading now drains the device: every byte of every cue must arrive, in order.
        QCOMPARE(pty.Read(int(expected.size()), 10000), expected);
        QVERIFY(WaitEnded(player));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Finished);
        QCOMPARE(p.sent, 500);
        // The last cues were due by 40 ms but could only go out once the reader started after 300
        // ms, so the worst lateness is at least 100 ms.
        QVERIFY2(p.lateness.maxUs >= 100000, qPrintable(QString::number(p.lateness.maxUs)));
        QVERIFY(p.lateness.p99Us <= p.lateness.maxUs);
    }

    // The device goes away: in the middle of a burst of writes, or while the player waits.
    void deviceGoesAway_data() {
        // The second cue is either due 20 ms after the first, while the device vanishes, or 10 s
        // later, while the player waits.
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
        // Closing the master side makes the slave unusable under the running player.
        pty.CloseMaster();
        QVERIFY(WaitEnded(player, 3000));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Failed);
        QVERIFY2(p.error.contains(pty.SlavePath()), qPrintable(p.error));
        QVERIFY2(p.error.contains(QStringLiteral("Schnittstelle")), qPrintable(p.error));
        // The player fails before the third cue, so fewer than three count as sent.
        QVERIFY2(p.sent < 3, qPrintable(p.error));
        // The end callback also runs exactly once when playback fails.
        QCOMPARE(ends.load(), 1);
        player.Stop();
    }
    // Where each kind of schedule ends and how long one pass of a loop lasts.
    void passes_data() {
        // A range keeps cues with from <= time <= to, in play order. The origin is from, the end
        // is to, and the period in hundredths is end - origin + 1; for example range 4 to 10 gives
        // 7.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("indices");
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("period");
        // Sample(): times 3, 0, 1, 1, 1, 4, 0 by list index.
        QTest::newRow("range over every cue")
            << "range" << 0 << 4 << QList<int>{1, 6, 2, 3, 4, 0, 5} << 0 << 4 << qint64(5);
        QTest::newRow("range between cues, both ends inclusive")
            << "range" << 1 << 3 << QList<int>{2, 3, 4, 0} << 1 << 3 << qint64(3);
        QTest::newRow("range ending after the last cue")
            << "range" << 4 << 10 << QList<int>{5} << 4 << 10 << qint64(7);
        QTest::newRow("range of one hundredth")
            << "range" << 1 << 1 << QList<int>{2, 3, 4} << 1 << 1 << qint64(1);
        QTest::newRow("range without a cue") << "range" << 2 << 2 << QList<int>{} << 2 << 2 << qint64(1);
        // A range whose end lies before its start has its end set to the start, so it has one
        // hundredth of period and no cues.
        QTest::newRow("range ending before it starts")
            << "range" << 3 << 1 << QList<int>{} << 3 << 3 << qint64(1);
        // Without a range the end is the last cue's time: 4 for Sample(), so the period is 5
        // hundredths.
        QTest::newRow("from the beginning: ends at the last cue")
            << "beginning" << 0 << 0 << QList<int>{1, 6, 2, 3, 4, 0, 5} << 0 << 4 << qint64(5);
        // from is a list index here: index 0 is the cue at time 3, so 0 and 5 play, the origin is
        // 3 and the period is 2.
        QTest::newRow("from a line") << "line" << 0 << 0 << QList<int>{0, 5} << 3 << 4 << qint64(2);
        QTest::newRow("from a time after the last cue")
            << "time" << 9 << 0 << QList<int>{} << 9 << 9 << qint64(1);
    }
    void passes() {
        QFETCH(QString, kind);
        QFETCH(int, from);
        QFETCH(int, to);
        const TV24List list = Sample();
        const Schedule s = kind == u"range"       ? Schedule::Range(list, from, to)
                           : kind == u"beginning" ? Schedule::FromBeginning(list)
                           : kind == u"line"      ? Schedule::FromLine(list, from)
                                                  : Schedule::FromTime(list, from);
        QTEST(Indices(s), "indices");
        QTEST(s.Origin(), "origin");
        QTEST(s.End(), "end");
        QTEST(qint64(s.Period()), "period");
    }

    // Deadlines of later passes: whole periods on from the first, exact after a million passes.
    void passDeadlines_data() {
        // One hundredth is 10000 µs, and the expected offset is (pass × period + time of entry −
        // origin) × 10000. For pass 999, entry 6 (time 4): 999 × 50000 + 40000 = 49990000.
        QTest::addColumn<qint64>("pass");
        QTest::addColumn<int>("entry");
        QTest::addColumn<qint64>("offsetUs");
        // Range [0, 4] of Sample(): period 50 ms; entry 2 is due 10 ms after the start.
        QTest::newRow("first pass") << qint64(0) << 2 << qint64(10000);
        QTest::newRow("second pass") << qint64(1) << 2 << qint64(60000);
        QTest::newRow("the last cue of pass 1000") << qint64(999) << 6 << qint64(49990000);
        // 1000000 × 50000 µs is 5 × 10^10, more than 32 bits can hold.
        QTest::newRow("pass 1,000,001") << qint64(1000000) << 0 << qint64(50000000000);
    }
    void passDeadlines() {
        const Schedule s = Schedule::Range(Sample(), 0, 4);
        QFETCH(qint64, pass);
        QFETCH(int, entry);
        QTEST(qint64(s.OffsetUs(pass, std::size_t(entry))), "offsetUs");
    }

    // N passes into a pseudo-terminal: every pass's bytes, in order, and the figures at the end.
    void loopIntoPty_data() {
        // For range 1 to 3 the entries are list indices 2, 3, 4 and 0, so a pass sends 1a1a,
        // nothing, 1b, 3333, and the last cue sent is index 0.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("loops");
        QTest::addColumn<QByteArray>("pass");
        QTest::addColumn<int>("lastIndex");
        QTest::newRow("whole list three times")
            << 0 << 4 << 3 << QByteArray::fromHex("00011a1a1b333344") << 5;
        QTest::newRow("a range four times") << 1 << 3 << 4 << QByteArray::fromHex("1a1a1b3333") << 0;
        QTest::newRow("a range once") << 1 << 3 << 1 << QByteArray::fromHex("1a1a1b3333") << 0;
    }
    void loopIntoPty() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, loops);
        QFETCH(QByteArray, pass);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        QString error;
        const Schedule schedule = Schedule::Range(Sample(), from, to);
        const int cues = int(schedule.Entries().size());
        // The options are the pass count and whether real-time priority is wanted; endlessLoop
        // passes 0 passes for an endless loop.
        QVERIFY2(player.Start(pty.SlavePath(), schedule, error, {loops, true}), qPrintable(error));
        // The pass count can be read from the first Snapshot after Start.
        QCOMPARE(player.Snapshot().loops, loops);
        QCOMPARE(pty.Read(int(pass.size()) * loops, 5000), pass.repeated(loops));
        QVERIFY(WaitEnded(player));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Finished);
        // sent counts every pass, total only the cues of one pass, and loop the passes played.
        QCOMPARE(p.sent, cues * loops);
        QCOMPARE(p.total, cues);
        QCOMPARE(p.loop, loops);
        QCOMPARE(p.Remaining(), 0);
        QTEST(p.currentIndex, "lastIndex");
        QCOMPARE(p.lateness.count, std::int64_t(cues) * loops);
        // Elapsed time reaches at least the deadline of the last entry of the last pass.
        QVERIFY(p.elapsedUs >= (schedule.OffsetUs(loops - 1, std::size_t(cues) - 1)));
        QCOMPARE(pty.ReadFor(30), QByteArray());
    }

    // Fifty passes of 50 ms: no cue arrives before its absolute deadline, and the last pass is no
    // later than the first allows: the passes keep to one grid instead of starting each from the
    // moment the one before ended.
    void loopKeepsTheGrid() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        const QList<int> times{0, 1, 1, 2, 4};
        // Range 0 to 4 gives a period of 5 hundredths, 50 ms, so 50 passes last about 2.5 s and
        // send 250 bytes.
        const Schedule schedule = Schedule::Range(Ticks(times), 0, 4);
        const int loops = 50;
        const int count = int(times.size()) * loops;
        Player player;
        QString error;
        QVERIFY2(player.Start(pty.SlavePath(), schedule, error, {loops, true}), qPrintable(error));
        QByteArray bytes;
        const auto arrivals = Arrivals(pty, count, bytes, 10000);
        QCOMPARE(int(bytes.size()), count);
        QVERIFY(WaitEnded(player));
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Finished);
        std::vector<std::int64_t> first;
        std::vector<std::int64_t> last;
        for (int j = 0; j < count; ++j) {
            const int passNo = j / int(times.size());
            const auto entry = std::size_t(j % times.size());
            // Ticks gave cue i the byte i, so the byte shows the entry it belongs to.
            QCOMPARE(int(std::uint8_t(bytes[j])), int(entry));
            // started is the instant on the steady clock that every pass's offset is counted from.
            const auto deadline = p.started + std::chrono::microseconds(schedule.OffsetUs(passNo, entry));
            const std::int64_t late =
                std::chrono::duration_cast<std::chrono::microseconds>(arrivals[std::size_t(j)] - deadline)
                    .count();
            QVERIFY2(late >= 0, qPrintable(QStringLiteral("byte %1 came %2 µs early").arg(j).arg(-late)));
            if (passNo == 0)
                first.push_back(late);
            else if (passNo == loops - 1)
                last.push_back(late);
        }
        // 20 ms of slack over the first pass's worst lateness. Passes that started from the end of
        // the one before would build up delay pass after pass and break this budget.
        const std::int64_t budget = *std::max_element(first.begin(), first.end()) + 20000;
        QVERIFY2(
            Median(last) <= budget,
            qPrintable(QStringLiteral("last pass %1 µs late, budget %2 µs").arg(Median(last)).arg(budget)));
    }

    // A pass held up by the device (its output stopped for 350 ms, as by XOFF) delays the passes
    // behind it only until they are back on their grid: the last one is on time again. A loop that
    // started each pass from the end of the one before would carry the delay to the end.
    void latePassDoesNotCarryOver() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        const Schedule schedule = Schedule::Range(Ticks({0, 1, 2, 3, 4}), 0, 9); // 100 ms per pass
        const int loops = 10;
        const int count = 5 * loops;
        // Output on the slave is suspended, so nothing written reaches the master until it is
        // resumed.
        QCOMPARE(tcflow(pty.Slave(), TCOOFF), 0);
        Player player;
        QString error;
        QVERIFY2(player.Start(pty.SlavePath(), schedule, error, {loops, true}), qPrintable(error));
        QTest::qSleep(350);
        QCOMPARE(tcflow(pty.Slave(), TCOON), 0);
        QByteArray bytes;
        const auto arrivals = Arrivals(pty, count, bytes, 10000);
        QCOMPARE(int(bytes.size()), count);
        QVERIFY(WaitEnded(player));
        const Progress p = player.Snapshot();
        const auto lateMs = [&](int pass, int entry) {
            const auto deadline =
                p.started + std::chrono::microseconds(schedule.OffsetUs(pass, std::size_t(entry)));
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       arrivals[std::size_t(pass) * 5 + std::size_t(entry)] - deadline)
                .count();
        };
        // Entry 4 of the first pass is due at 40 ms but cannot arrive before the output resumes at
        // about 350 ms.
        QVERIFY2(lateMs(0, 4) >= 200, qPrintable(QString::number(lateMs(0, 4)))); // held up indeed
        // The last pass is due at 900 ms plus 40 ms, long after the release, so it must be back
        // within 50 ms of its deadline.
        QVERIFY2(lateMs(loops - 1, 4) < 50, qPrintable(QString::number(lateMs(loops - 1, 4))));
        QVERIFY(p.lateness.maxUs >= 200000);
    }

    // An endless loop runs until Stop, and the pass count and running time follow it.
    void endlessLoop() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        QString error;
        // Two cues at 0 and 1 hundredths with a period of 2: each 20 ms pass sends 00 then 01.
        const Schedule schedule = Schedule::Range(Ticks({0, 1}), 0, 1);
        QVERIFY2(player.Start(pty.SlavePath(), schedule, error, {0, true}), qPrintable(error));
        const QByteArray got = pty.Read(8, 5000);
        QVERIFY(got.size() >= 8);
        // Read may return more than eight bytes; whatever came must be the 00 01 pattern from its
        // start.
        QCOMPARE(got, QByteArray::fromHex("0001").repeated(got.size()).left(got.size()));
        QTRY_VERIFY(player.Snapshot().loop >= 5);
        const Progress running = player.Snapshot();
        QCOMPARE(running.state, PlayState::Running);
        // A loop count of 0 still reads back as 0 while running.
        QCOMPARE(running.loops, 0);
        QVERIFY(running.showTime >= 0 && running.showTime <= 1); // within the 20 ms pass
        player.Stop();
        const Progress p = player.Snapshot();
        QCOMPARE(p.state, PlayState::Stopped);
        QVERIFY(p.sent >= 8);
        // The pass is that of the last cue sent: with 9 cues sent, (9 − 1) / 2 + 1 = 5.
        QCOMPARE(p.loop, (p.sent - 1) / 2 + 1);
    }

    // Snapshots from two threads while a dense schedule plays: each one consistent in itself (the
    // pass, the line and the count of the same cue) and never going back.
    void snapshotsWhilePlaying() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QList<int> times;
        // 200 cues, four per hundredth from 0 to 49; the range 0 to 49 makes a 500 ms pass, and
        // three passes send 600 cues.
        for (int i = 0; i < 200; ++i)
            times += i / 4;
        const TV24List list = Ticks(times);
        const Schedule schedule = Schedule::Range(list, 0, 49);
        Player player;
        QString error;
        std::atomic<bool> done{false};
        // Keeps reading the master so writes never stall, and the timing under test comes only
        // from the schedule.
        std::thread drain([&] {
            QByteArray ignored;
            while (!done)
                Arrivals(pty, 1 << 30, ignored, 50);
        });
        QVERIFY2(player.Start(pty.SlavePath(), schedule, error, {3, true}), qPrintable(error));
        // Times never decrease in this list, so play position and list index match. After n cues
        // sent, the last one is (n − 1) % total in pass (n − 1) / total + 1; for 201 of 200 that
        // is index 0 of pass 2, with 199 left.
        const auto watch = [&](QString& fault) {
            int sent = 0;
            while (fault.isEmpty()) {
                const Progress p = player.Snapshot();
                if (p.sent < sent)
                    fault = QStringLiteral("sent went back from %1 to %2").arg(sent).arg(p.sent);
                sent = p.sent;
                if (p.sent > 0) {
                    const int inPass = (p.sent - 1) % p.total;
                    if (p.loop != (p.sent - 1) / p.total + 1 || p.currentIndex != inPass ||
                        p.Remaining() != p.total - inPass - 1)
                        fault = QStringLiteral("sent %1, pass %2, line index %3, %4 left")
                                    .arg(p.sent)
                                    .arg(p.loop)
                                    .arg(p.currentIndex)
                                    .arg(p.Remaining());
                }
                // A snapshot may never report fewer lateness figures than cues sent, and its
                // median, 99th percentile and maximum must be in order.
                if (p.lateness.count < p.sent || p.lateness.medianUs > p.lateness.p99Us ||
                    p.lateness.p99Us > p.lateness.maxUs)
                    fault =
                        QStringLiteral("lateness of %1 cues for %2 sent").arg(p.lateness.count).arg(p.sent);
                // The first snapshot that is no longer Running is still checked, then the watch
                // ends.
                if (p.state != PlayState::Running)
                    break;
            }
        };
        QString otherFault;
        std::thread other([&] { watch(otherFault); });
        QString fault;
        watch(fault);
        other.join();
        // Set only after both watchers have finished, so the drain keeps reading until playback is
        // over.
        done = true;
        drain.join();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QVERIFY2(otherFault.isEmpty(), qPrintable(otherFault));
        QCOMPARE(player.Snapshot().state, PlayState::Finished);
        QCOMPARE(player.Snapshot().sent, 600);
    }

    // Real-time priority when asked for and permitted; the normal policy when switched off. The
    // end callback runs on the timing thread and sees its policy.
    void realtimePriority_data() {
        QTest::addColumn<bool>("wanted");
        QTest::newRow("asked for") << true;
        QTest::newRow("switched off") << false;
    }
    void realtimePriority() {
        QFETCH(bool, wanted);
        // Real time is expected only when asked for and the process is allowed it.
        const bool expected = wanted && realtime::Permitted();
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Player player;
        std::atomic<int> policy{-1};
        // sched_getscheduler(0) reads the policy of the thread that runs the callback.
        QVERIFY(player.SetEndCallback([&] { policy = sched_getscheduler(0); }));
        QString error;
        QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(Ticks({0, 1})), error, {1, wanted}),
                 qPrintable(error));
        QCOMPARE(player.Snapshot().realtime, expected);
        QCOMPARE(pty.Read(2, 5000), QByteArray::fromHex("0001"));
        QVERIFY(WaitEnded(player));
        QCOMPARE(player.Snapshot().realtime, expected);
        // Real-time runs report SCHED_FIFO, the others the normal SCHED_OTHER.
        QCOMPARE(policy.load(), expected ? SCHED_FIFO : SCHED_OTHER);
        // The German text shown for the real-time flag.
        QCOMPARE(PriorityText(player.Snapshot().realtime), expected
                                                               ? QStringLiteral("mit Echtzeitpriorität")
                                                               : QStringLiteral("ohne Echtzeitpriorität"));
    }

    // Without CAP_SYS_NICE and with RLIMIT_RTPRIO 0 (a normal user) playback runs as before, with
    // the normal policy, and says so. A child process drops those rights for good and runs this
    // test function again.
    void withoutPermission() {
        // Set only in the child process started below, where the permissions are already gone.
        if (qEnvironmentVariableIsSet("KADENZO_TEST_NO_REALTIME")) {
            QVERIFY(!realtime::Permitted());
            PtyPair pty;
            QVERIFY(pty.IsValid());
            Player player;
            std::atomic<int> policy{-1};
            QVERIFY(player.SetEndCallback([&] { policy = sched_getscheduler(0); }));
            QString error;
            QVERIFY2(player.Start(pty.SlavePath(), Schedule::FromBeginning(Ticks({0, 1})), error, {1, true}),
                     qPrintable(error));
            QCOMPARE(pty.Read(2, 5000), QByteArray::fromHex("0001"));
            QVERIFY(WaitEnded(player));
            QCOMPARE(player.Snapshot().state, PlayState::Finished);
            QVERIFY(!player.Snapshot().realtime);
            QCOMPARE(policy.load(), SCHED_OTHER);
            QCOMPARE(PriorityText(player.Snapshot().realtime), QStringLiteral("ohne Echtzeitpriorität"));
            return;
        }
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // Only system calls between fork and exec.
            if (!DropRealtimePermission() || setenv("KADENZO_TEST_NO_REALTIME", "1", 1) != 0)
                _exit(90);
            // Runs this same test binary with only this test function, so the rights dropped above
            // stay dropped in it.
            execl("/proc/self/exe", "tst_player", "withoutPermission", "-silent",
                  static_cast<char*>(nullptr));
            _exit(91);
        }
        int status = 0;
        // The child passes only when it exits normally with status 0, which Qt Test returns when
        // every check passed.
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

// No application object is created for these tests.
QTEST_APPLESS_MAIN(TestPlayer)
#include "tst_player.moc"
