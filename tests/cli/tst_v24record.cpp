/*
 * Drives the v24 program's record mode end to end against pseudo-terminals. A Recording launches
 * `v24 record` in a temporary folder and waits for its first stderr line as the sign that the port
 * is open. The test then writes timed bytes into the master side with WriteAt and ends the run by
 * a signal, by --duration or by closing the device. Each test decodes out.v24 with ReadList and
 * checks its cues through Describe, its times through Hundredths and its settings byte through
 * Settings. init empties the shared folder before every test, so each folder listing starts from
 * nothing.
 */
#include "cuefixture.h"
#include "customrate.h"
#include "ptywrites.h"
#include "recordjournal.h"
#include "testfiles.h"
#include "v24run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <span>
#include <sys/file.h>

namespace {

// v24 record on a port, writing out.v24 in dir.
class Recording {
public:
    // Reads stderr rather than stdout so that WaitListening's waitForReadyRead wakes on the line
    // record prints once it listens.
    Recording(const QString& dir, const QString& port, const QString& options) {
        m_process.setReadChannel(QProcess::StandardError);
        // Taken before the process starts, so it is a lower bound for the instant the recording
        // counts from.
        m_launchNs = MonotonicClockNs();
        Start(m_process,
              Args(QStringLiteral("record --port ") + port + QStringLiteral(" -o out.v24 ") + options), dir);
    }

    // Waits for the first line on stderr, which comes once the port is open and listening.
    bool WaitListening() {
        // Stderr can arrive in pieces, so the loop keeps appending until a whole first line is
        // present. A 10 s wait with no new data counts as failure.
        while (!m_err.contains('\n')) {
            if (!m_process.waitForReadyRead(10000))
                return false;
            // Whatever is read here stays in m_err and is handed to Finish later, so the first
            // line also appears in the final Result.
            m_err += m_process.readAllStandardError();
        }
        // Taken only after the line has been seen, so it is an upper bound for the recording's
        // zero; times() checks cue times between this and m_launchNs.
        m_listeningNs = MonotonicClockNs();
        return true;
    }
    // Everything before the first newline. This is meaningful only after WaitListening has
    // returned true.
    [[nodiscard]] QByteArray FirstLine() const { return m_err.left(m_err.indexOf('\n')); }
    // The recording started between these two instants.
    [[nodiscard]] std::int64_t LaunchNs() const { return m_launchNs; }
    [[nodiscard]] std::int64_t ListeningNs() const { return m_listeningNs; }

    // Sends the signal straight to the child's pid. If kill fails, a default Result is returned
    // without waiting for the process.
    Result Signal(int signal) {
        if (::kill(pid_t(m_process.processId()), signal) != 0)
            return {};
        return Wait();
    }
    // Blocks until the process ends and passes on the stderr already collected, so nothing read
    // during WaitListening is lost.
    Result Wait() { return Finish(m_process, m_err); }

private:
    QProcess m_process;
    QByteArray m_err;
    std::int64_t m_launchNs = 0;
    std::int64_t m_listeningNs = 0;
};

// The cues of a V24 file; settings 0 and no cues when it cannot be read.
TV24List ReadList(const QString& path) {
    // A missing or unreadable file yields the empty bytes FileBytes gives, which Decode then
    // refuses.
    const QByteArray bytes = FileBytes(path);
    TV24List list;
    // Preset so that a refused decode leaves settings 0 and no cues, which the callers'
    // comparisons then catch.
    list.Settings = 0;
    // Decode leaves the list as it is when it refuses the bytes.
    if (!v24::Decode(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())),
            list))
        return list;
    return list;
}

// Each cue's bytes as byteruns.h writes them, separated by blanks.
QString Describe(const TV24List& list) {
    // Each cue's run text becomes one part; an empty list gives an empty string.
    QStringList parts;
    for (const TV24Cue& cue : list) {
        // The buffer holds 256 bytes, and a cue in these tests carries at most 249 bytes (see the
        // framing row "by 249 bytes").
        std::uint8_t bytes[256] = {};
        for (int i = 0; i < cue.Length; ++i)
            bytes[i] = cue.GetByte(std::uint8_t(i));
        // The expected strings in the data rows use the same run notation, e.g. "AAx51BBx198" for
        // 51 bytes AA followed by 198 bytes BB.
        parts += RunText(bytes, cue.Length);
    }
    return parts.join(u' ');
}

// Rounds non-negative nanoseconds to the nearest hundredth of a second: 14,999,999 ns gives 1,
// 15,000,000 ns gives 2.
std::int64_t Hundredths(std::int64_t ns) {
    return (ns + 5'000'000) / 10'000'000;
}

// Packs a settings byte: baud code in bits 0–2, parity code in bits 3–4, bit 5 for two stop bits,
// bit 6 for eight data bits. E.g. Settings(3,0,2,8) = 3+32+64 = 99, the default row's 9600 8N2,
// and Settings(4,2,1,8) = 4+16+64 = 84 for 19200 8E1.
int Settings(int baudCode, int parityCode, int stopBits, int dataBits) {
    return baudCode | parityCode << 3 | (stopBits == 2 ? 1 : 0) << 5 | (dataBits == 8 ? 1 : 0) << 6;
}

// Whether this kernel's pseudo-terminals keep CS7 and PARENB as set.
bool PtyKeepsFraming() {
    // Probes on a fresh pair of its own, so the pair under test is left untouched.
    PtyPair pty;
    termios t = pty.SlaveAttributes();
    t.c_cflag = (t.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB;
    // The return value is not checked; the read-back below decides either way.
    tcsetattr(pty.Slave(), TCSANOW, &t);
    const termios back = pty.SlaveAttributes();
    // Only when both CS7 and PARENB survive the round trip can the character size and parity of
    // the recorder's line be checked on this machine.
    return (back.c_cflag & CSIZE) == CS7 && (back.c_cflag & PARENB) != 0;
}

} // namespace

// The QTemporaryDir lives as long as this object, so all test functions share one folder that init
// clears each time.
class TestV24Record : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The target every record run in this class writes, given as "-o out.v24" relative to the
    // folder.
    QString Out() const { return m_dir.filePath(QStringLiteral("out.v24")); }
    // Hidden entries are listed too, so a leftover journal or temporary file beside the target
    // would show up in the comparisons.
    QStringList Entries() const {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private Q_SLOTS:
    // Runs before every test function and every data row. Files are removed, and anything that
    // cannot be removed as a file is removed as a folder (e.g. "folder" from openErrors).
    void init() {
        QVERIFY(m_dir.isValid());
        for (const QString& name : Entries())
            QVERIFY(QFile::remove(m_dir.filePath(name)) || QDir(m_dir.filePath(name)).removeRecursively());
    }

    // The options reach the framing: the pauses between cues are far longer than the gap, so that a
    // busy machine does not split or join cues; the exact borders are the framer's own tests.
    void framing_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("writes"); // "T:bytes": one write T ms after the port listens
        QTest::addColumn<QString>("cues");
        // 41 42 at 0 ms and 43 at 10 ms are closer than the 100 ms gap and join into one cue; the
        // pause before 44 at 250 ms starts the next, which 45 46 at 260 ms join.
        QTest::newRow("by gap") << "--gap 100"
                                << "0:4142 10:43 250:44 260:4546"
                                << "414243 444546";
        // The end byte closes a cue and stays in it: 41 0D ends the first cue, 42 and the 0D at 10
        // ms form the second, and 43 after the pause forms the third.
        QTest::newRow("by end byte") << "--gap 100 --end 0d"
                                     << "0:410D42 10:0D 250:43"
                                     << "410D 420D 43";
        // 500 bytes arrive within 10 ms, so only the length limit splits them: 249 AA, then 51 AA
        // plus 198 BB (249), then the last 2 BB, and CC after the pause.
        QTest::newRow("by 249 bytes") << "--gap 100"
                                      << "0:AAx300 10:BBx200 250:CC"
                                      << "AAx249 AAx51BBx198 BBBB CC";
        // With no --gap, the default still parts two bytes 200 ms apart.
        QTest::newRow("by the default gap of 5 ms") << ""
                                                    << "0:41 200:42"
                                                    << "41 42";
    }
    void framing() {
        QFETCH(QString, options);
        QFETCH(QString, writes);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recording recording(m_dir.path(), pty.SlavePath(), options);
        QVERIFY(recording.WaitListening());
        // Times in the writes column count from this instant, just after the first stderr line.
        WriteAt(pty, MonotonicClockNs(), writes);
        // Leaves time for the last cue's 100 ms gap to pass before the run is interrupted.
        QTest::qSleep(120);
        const Result r = recording.Signal(SIGINT);
        QCOMPARE(r.exitCode, 0);
        const TV24List list = ReadList(Out());
        QTEST(Describe(list), "cues");
        // No line options were given, so the file must carry the default settings byte, 99 (see
        // Settings).
        QCOMPARE(int(list.Settings), 99);
        // The summary expects the cue count read back from the file and the total number of bytes
        // the writes column schedules.
        const QByteArray figures = QStringLiteral("Aufnahme beendet: %1 Einträge, %2 Bytes")
                                       .arg(list.Count())
                                       .arg(ScheduledBytes(writes).size())
                                       .toUtf8();
        QVERIFY2(r.err.contains(figures), r.err.constData());
        // Record prints only to stderr; stdout stays empty.
        QCOMPARE(r.out, QByteArray());
    }

    // Times against the writer's clock, within one hundredth. From the start, the start lies between
    // the launch and the first line on stderr; from the first byte, the first cue is 0.
    void times_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("zeroFirst");
        // Without --zero, the recorder must behave as with --zero start, and its first line must
        // say so.
        QTest::newRow("default: from the start") << "--gap 20" << false;
        QTest::newRow("--zero start") << "--gap 20 --zero start" << false;
        QTest::newRow("--zero first") << "--gap 20 --zero first" << true;
    }
    void times() {
        QFETCH(QString, options);
        QFETCH(bool, zeroFirst);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recording recording(m_dir.path(), pty.SlavePath(), options);
        QVERIFY(recording.WaitListening());
        // The first line states the chosen zero, and it is checked before any byte is sent.
        QVERIFY2(recording.FirstLine().contains(zeroFirst ? "ab dem ersten Byte" : "ab dem Start"),
                 recording.FirstLine().constData());
        const std::vector<std::int64_t> written =
            WriteAt(pty, MonotonicClockNs(), QStringLiteral("100:41 210:42 377:43"));
        // Lets the last cue's 20 ms gap pass before SIGTERM ends the run.
        QTest::qSleep(60);
        const Result r = recording.Signal(SIGTERM);
        QCOMPARE(r.exitCode, 0);
        const TV24List list = ReadList(Out());
        QCOMPARE(Describe(list), QStringLiteral("41 42 43"));
        for (int i = 0; i < list.Count(); ++i) {
            const std::int64_t time = list.GetCue(i).Time;
            const auto at = std::size_t(i);
            if (zeroFirst) {
                // With --zero first, each cue's time must equal the distance from the first write,
                // rounded to hundredths, give or take one.
                QVERIFY2(std::abs(time - Hundredths(written[at] - written[0])) <= 1,
                         qPrintable(QString::number(time)));
                continue;
            }
            // The recording's zero lies between launch and listening, so a cue time falls inside
            // these two bounds. E.g. launch 0, listening at 30 ms, write at 130 ms: earliest =
            // 13−3−1 = 9, latest = 13+1 = 14.
            const std::int64_t earliest = Hundredths(written[at] - recording.ListeningNs()) - 1;
            const std::int64_t latest = Hundredths(written[at] - recording.LaunchNs()) + 1;
            QVERIFY2(time >= earliest && time <= latest,
                     qPrintable(QStringLiteral("cue %1 at %2, not in %3 … %4")
                                    .arg(i)
                                    .arg(time)
                                    .arg(earliest)
                                    .arg(latest)));
            // The distances between cues are the writer's, whatever the start was.
            QVERIFY(std::abs(time - list.GetCue(0).Time - Hundredths(written[at] - written[0])) <= 1);
        }
        if (zeroFirst)
            QCOMPARE(list.GetCue(0).Time, 0);
    }

    // The device side sees the line parameters; the file gets their settings byte. --duration ends it.
    void lineParameters_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("settings");
        // 31250 has no B constant, so that row gives the plain rate and the test reads it back
        // through customrate instead of cfgetispeed.
        QTest::addColumn<int>("speed"); // B constant, or the plain rate for 31250
        QTest::addColumn<int>("csize");
        QTest::addColumn<bool>("parenb");
        QTest::addColumn<bool>("parodd");
        QTest::addColumn<bool>("cstopb");
        // 99 = Settings(3,0,2,8): the defaults are eight data bits, no parity and two stop bits.
        QTest::newRow("defaults: 9600 8N2") << "" << 99 << int(B9600) << int(CS8) << false << false << true;
        QTest::newRow("1200 7E1") << "--baud 1200 --databits 7 --parity even --stopbits 1"
                                  << Settings(0, 2, 1, 7) << int(B1200) << int(CS7) << true << false << false;
        // Settings(6,1,2,8) = 6+8+32+64 = 110. Parity odd sets both PARENB and PARODD, and the
        // stop bits default to two.
        QTest::newRow("31250 8O2") << "--baud 31250 --parity odd" << Settings(6, 1, 2, 8) << 31250 << int(CS8)
                                   << true << true << true;
        QTest::newRow("38400 8N1") << "--baud 38400 --stopbits 1 --parity none --databits 8"
                                   << Settings(5, 0, 1, 8) << int(B38400) << int(CS8) << false << false
                                   << false;
    }
    void lineParameters() {
        QFETCH(QString, options);
        QFETCH(int, speed);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        // A second run on the same device finds what the first left there, and must do the same.
        for (int run = 1; run <= 2; ++run) {
            // --duration 0.2 lets the run end by itself, so Wait below needs no signal.
            Recording recording(m_dir.path(), pty.SlavePath(), options + QStringLiteral(" --duration 0.2"));
            QVERIFY(recording.WaitListening());
            // The attributes are read while the recorder holds the port, after it reported
            // listening, so they show what it set.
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
            // PARODD and CSTOPB are checked on every kernel; only character size and PARENB depend
            // on the probe.
            QTEST((t.c_cflag & PARODD) != 0, "parodd");
            QTEST((t.c_cflag & CSTOPB) != 0, "cstopb");
            // Hardware and software flow control must both be off, in every row.
            QCOMPARE(t.c_cflag & CRTSCTS, tcflag_t(0));
            QCOMPARE(t.c_iflag & (IXON | IXOFF), tcflag_t(0));
            const Result r = recording.Wait();
            QCOMPARE(r.exitCode, 0);
            const TV24List list = ReadList(Out());
            QTEST(int(list.Settings), "settings");
            // Nothing was written to the line, so the file holds only the settings byte and no
            // cues.
            QCOMPARE(list.Count(), 0);
            // The same value that the file must hold also appears in the first stderr line.
            QFETCH(int, settings);
            QVERIFY2(
                recording.FirstLine().contains(QStringLiteral("(Einstellungen %1)").arg(settings).toUtf8()),
                recording.FirstLine().constData());
        }
    }

    // Every normal end writes the file and exits with 0; --duration ends after its time, not before.
    void endings_data() {
        // Each signal ends a run that has no --duration; the row with 0 ends by a 0.5 s duration
        // instead.
        QTest::addColumn<int>("signal"); // 0: --duration 0.5
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("hangup") << int(SIGHUP);
        QTest::newRow("--duration") << 0;
    }
    void endings() {
        QFETCH(int, signal);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        Recording recording(m_dir.path(), pty.SlavePath(),
                            signal == 0 ? QStringLiteral("--duration 0.5") : QString());
        QVERIFY(recording.WaitListening());
        WriteAt(pty, MonotonicClockNs(), QStringLiteral("0:4142"));
        // Gives the default 5 ms gap time to close the cue before the run ends.
        QTest::qSleep(50);
        const Result r = signal == 0 ? recording.Wait() : recording.Signal(signal);
        // Taken after the process has ended, to show that --duration did not stop it early.
        const std::int64_t endNs = MonotonicClockNs();
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(Describe(ReadList(Out())), QStringLiteral("4142"));
        QVERIFY2(r.err.contains("Aufnahme beendet: 1 Eintrag, 2 Bytes"), r.err.constData());
        QVERIFY2(r.err.contains("Geschrieben: out.v24"), r.err.constData());
        if (signal == 0) {
            // At least the full 0.5 s must pass between launch and exit.
            QVERIFY(endNs - recording.LaunchNs() >= 500'000'000);
            // The last progress line gives the running time: the duration, give or take the stop.
            const QRegularExpression last(QStringLiteral("00:00:(\\d\\d\\.\\d\\d)  1 Eintrag, 2 Bytes\\n"
                                                         "Aufnahme beendet"));
            const QRegularExpressionMatch m = last.match(QString::fromUtf8(r.err));
            QVERIFY2(m.hasMatch(), r.err.constData());
            QVERIFY2(m.captured(1).toDouble() >= 0.5 && m.captured(1).toDouble() < 1.5, r.err.constData());
        }
        // After a normal end, only the target remains: no journal or temporary file is left beside
        // it.
        QCOMPARE(Entries(), QStringList{QStringLiteral("out.v24")});
    }

    // The device goes away: what came until then is written, the open cue too; exit 1.
    void deviceGoesAway() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        // With a 300 ms gap, 43 written 400 ms after 4142 starts a second cue, still open when the
        // master closes 100 ms later.
        Recording recording(m_dir.path(), pty.SlavePath(), QStringLiteral("--gap 300"));
        QVERIFY(recording.WaitListening());
        WriteAt(pty, MonotonicClockNs(), QStringLiteral("0:4142 400:43"));
        QTest::qSleep(100);
        // Closing the master makes the slave hang up, which the recorder must treat as the device
        // going away.
        pty.CloseMaster();
        const Result r = recording.Wait();
        // Exit 1 reports the abort, yet the file still holds both cues, the open one included.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Describe(ReadList(Out())), QStringLiteral("4142 43"));
        QVERIFY2(r.err.contains("Aufnahme abgebrochen: 2 Einträge, 3 Bytes"), r.err.constData());
        QVERIFY2(
            r.err.contains(QString(u"v24: Die Verbindung zur Schnittstelle " + pty.SlavePath()).toUtf8()),
            r.err.constData());
    }

    // A port that cannot be opened, or a target that cannot be written: exit 1, the target as it was.
    void openErrors_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QByteArray>("errPart");
        // Each row sets up one failure; the port used comes from the which column.
        QTest::newRow("missing port") << "missing"
                                      << "out.v24" << QByteArray("gibt es nicht");
        QTest::newRow("busy port") << "busy"
                                   << "out.v24" << QByteArray("ist belegt");
        QTest::newRow("not a serial port") << "/dev/null"
                                           << "out.v24" << QByteArray("keine serielle Schnittstelle");
        QTest::newRow("no such folder for the target")
            << "pty"
            << "gone/out.v24" << QByteArray("gone/out.v24: Die Datei kann nicht angelegt werden");
        QTest::newRow("the target is a folder")
            << "pty"
            << "folder" << QByteArray("folder: Die Datei kann nicht angelegt werden");
    }
    void openErrors() {
        QFETCH(QString, which);
        QFETCH(QString, output);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        // "busy" and the two target rows use the real pty slave; only "missing" and "/dev/null"
        // name other paths.
        const QString port = which == u"missing"     ? QStringLiteral("/dev/kadenzo-no-such-port")
                             : which == u"/dev/null" ? which
                                                     : pty.SlavePath();
        if (which == u"busy")
            QCOMPARE(::flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
        // A pre-existing target and an empty folder, both checked afterwards to be unchanged;
        // "folder" also serves as a target that is a directory.
        QVERIFY(PutFile(Out(), QByteArray("old")));
        QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
        const Result r =
            V24(Args(QStringLiteral("record --duration 5 --port ") + port + QStringLiteral(" -o ") + output),
                m_dir.path());
        QCOMPARE(r.exitCode, 1);
        QFETCH(QByteArray, errPart);
        QVERIFY2(r.err.contains(errPart), r.err.constData());
        // For port errors the message must name the port; the target rows name the target instead.
        if (which != u"pty")
            QVERIFY2(r.err.contains(port.toUtf8()), r.err.constData());
        // A failed start must neither truncate nor replace the old target.
        QCOMPARE(FileBytes(Out()), QByteArray("old"));
        QCOMPARE(Entries(), (QStringList{QStringLiteral("folder"), QStringLiteral("out.v24")}));
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("folder"))).isEmpty());
        // Refused before the port was touched: nobody holds it.
        if (which == u"pty")
            QCOMPARE(::flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
    }

    void wrongUsage_data() {
        QTest::addColumn<QString>("options"); // after "record"
        QTest::addColumn<QByteArray>("errPart");
        // Each row is refused as a usage error before any file or port is touched.
        QTest::newRow("no --port") << "-o out.v24" << QByteArray("--port");
        QTest::newRow("no -o") << "--port /dev/null" << QByteArray("-o AUSGABE.v24");
        QTest::newRow("--port without value") << "-o out.v24 --port" << QByteArray("--port");
        QTest::newRow("a file name") << "--port /dev/null -o out.v24 in.v24" << QByteArray("\"in.v24\"");
        // 57600 and 115200 are rejected; only the rates with a baud code in the settings byte are
        // accepted.
        QTest::newRow("a rate no settings byte holds")
            << "--port /dev/null -o out.v24 --baud 57600" << QByteArray("--baud 57600");
        QTest::newRow("115200 baud") << "--port /dev/null -o out.v24 --baud 115200"
                                     << QByteArray("--baud 115200");
        QTest::newRow("--baud not a number")
            << "--port /dev/null -o out.v24 --baud fast" << QByteArray("\"fast\"");
        QTest::newRow("6 data bits") << "--port /dev/null -o out.v24 --databits 6"
                                     << QByteArray("--databits \"6\"");
        QTest::newRow("parity mark") << "--port /dev/null -o out.v24 --parity mark" << QByteArray("\"mark\"");
        QTest::newRow("3 stop bits") << "--port /dev/null -o out.v24 --stopbits 3"
                                     << QByteArray("--stopbits \"3\"");
        QTest::newRow("negative gap") << "--port /dev/null -o out.v24 --gap -1" << QByteArray("--gap \"-1\"");
        QTest::newRow("gap with a unit") << "--port /dev/null -o out.v24 --gap 5ms" << QByteArray("\"5ms\"");
        QTest::newRow("two end bytes") << "--port /dev/null -o out.v24 --end 0D0A" << QByteArray("\"0D0A\"");
        QTest::newRow("end byte not hex") << "--port /dev/null -o out.v24 --end G1" << QByteArray("\"G1\"");
        QTest::newRow("--zero later")
            << "--port /dev/null -o out.v24 --zero later" << QByteArray("\"later\"");
        QTest::newRow("--duration 0")
            << "--port /dev/null -o out.v24 --duration 0" << QByteArray("länger als 0");
        QTest::newRow("--duration not a time")
            << "--port /dev/null -o out.v24 --duration soon" << QByteArray("soon");
        // An option given twice is an error too, even if both values would be valid.
        QTest::newRow("--gap twice") << "--port /dev/null -o out.v24 --gap 5 --gap 6"
                                     << QByteArray("doppelt");
        QTest::newRow("unknown option") << "--port /dev/null -o out.v24 --flow" << QByteArray("--flow");
    }
    void wrongUsage() {
        QFETCH(QString, options);
        QFETCH(QByteArray, errPart);
        const Result r = V24(Args(QStringLiteral("record ") + options), m_dir.path());
        // Usage errors exit with 2, unlike the runtime failures elsewhere, which exit with 1.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(errPart), r.err.constData());
        QVERIFY2(r.err.contains("v24 record --help"), r.err.constData());
        // The folder stays empty: no target or journal is created.
        QCOMPARE(Entries(), QStringList());
    }

    // A journal a crash left beside the target is kept: no new recording starts over it, and the
    // message names the way to recover it.
    void refusesOverALeftJournal() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        // The journal path is the target's path with ".journal" appended.
        const QString journal = Out() + QStringLiteral(".journal");
        QVERIFY(PutFile(journal, QByteArray("left by a crash")));
        const Result r = V24(Args(QStringLiteral("record --duration 5 --port ") + pty.SlavePath() +
                                  QStringLiteral(" -o out.v24")),
                             m_dir.path());
        // The journal is left byte for byte as it was, no target is created, and the port's lock
        // is free again afterwards.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("out.v24.journal: Eine frühere Aufnahme wurde nicht beendet"),
                 r.err.constData());
        QVERIFY2(r.err.contains("v24 record --recover out.v24.journal -o DATEI"), r.err.constData());
        QCOMPARE(FileBytes(journal), QByteArray("left by a crash"));
        QCOMPARE(Entries(), QStringList{QStringLiteral("out.v24.journal")});
        QCOMPARE(::flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
    }

    // A real recording killed with SIGKILL at a random moment while cues arrive at full speed or at
    // 100 a second: --recover writes the cues sent, in order and byte for byte, except at most those
    // of the last second before the kill, with the line of the recording.
    void killedAndRecovered_data() {
        // 0 writes as fast as the pty takes the bytes; 10 paces each cue to its own 10 ms slot.
        QTest::addColumn<int>("intervalMs"); // 0: at full speed
        QTest::newRow("full speed") << 0;
        QTest::newRow("100 cues a second") << 10;
    }
    void killedAndRecovered() {
        QFETCH(int, intervalMs);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        // The end byte cuts the cues, whatever the machine's load does to the reads.
        Recording recording(m_dir.path(), pty.SlavePath(),
                            QStringLiteral("--baud 19200 --parity even --stopbits 1 --gap 2000 --end 0D"));
        QVERIFY(recording.WaitListening());
        // bounded(1500) yields 0–1499, so the kill falls 300 to 1799 ms after writing starts.
        const int killAfterMs = 300 + int(QRandomGenerator::global()->bounded(1500));
        const std::int64_t startNs = MonotonicClockNs();
        const std::int64_t killNs = startNs + std::int64_t(killAfterMs) * 1'000'000;
        std::vector<QByteArray> sent;
        std::vector<std::int64_t> sentNs;
        while (MonotonicClockNs() < killNs) {
            // Each cue is its sequence number in decimal followed by CR, so every cue is distinct
            // and the recovered order can be checked against sent.
            const QByteArray cue = QByteArray::number(qulonglong(sent.size())) + '\r';
            qsizetype done = 0;
            // Partial writes are continued; when the pty takes nothing, the loop sleeps 1 ms, and
            // it stops trying once the kill instant has passed.
            while (done < cue.size() && MonotonicClockNs() < killNs) {
                const ssize_t n =
                    ::write(pty.Master(), cue.constData() + done, std::size_t(cue.size() - done));
                if (n > 0)
                    done += n;
                else
                    QTest::qSleep(1);
            }
            // A cue cut off by the kill instant is not recorded in sent, so sent lists only the
            // cues written in full.
            if (done < cue.size())
                break;
            sent.push_back(cue);
            // The instant each cue was fully written, later used to decide which cues are due.
            sentNs.push_back(MonotonicClockNs());
            if (intervalMs > 0) {
                // An absolute deadline of startNs plus n intervals keeps the pace from drifting
                // when a write or wakeup is late; clock_nanosleep returns the error number itself,
                // hence the comparison with EINTR.
                const std::int64_t next = startNs + std::int64_t(sent.size()) * intervalMs * 1'000'000;
                const timespec ts{static_cast<time_t>(next / 1'000'000'000),
                                  static_cast<long>(next % 1'000'000'000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
                }
            }
        }
        const std::int64_t killedNs = MonotonicClockNs();
        // SIGKILL gives the recorder no chance to finish, so no target file may exist, only the
        // journal.
        recording.Signal(SIGKILL);
        QVERIFY(!QFile::exists(Out()));

        // Recovery reads the journal that the killed run left beside out.v24.
        const Result r = V24(Args("record --recover out.v24.journal -o recovered.v24"), m_dir.path());
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.err.contains("Geschrieben: recovered.v24"), r.err.constData());
        const TV24List recovered = ReadList(m_dir.filePath(QStringLiteral("recovered.v24")));
        QCOMPARE(int(recovered.Settings), Settings(4, 2, 1, 8));
        // No more cues than were sent, and each recovered cue must equal sent[i] byte for byte, in
        // order.
        QVERIFY2(std::size_t(recovered.Count()) <= sent.size(),
                 qPrintable(QString::number(recovered.Count())));
        for (int i = 0; i < recovered.Count(); ++i) {
            const TV24Cue& cue = recovered.GetCue(i);
            QByteArray bytes;
            for (int k = 0; k < cue.Length; ++k)
                bytes += char(cue.GetByte(std::uint8_t(k)));
            QCOMPARE(bytes, sent[std::size_t(i)]);
        }
        // Every cue sent more than a second before the kill is there.
        const auto due = std::count_if(sentNs.begin(), sentNs.end(),
                                       [killedNs](std::int64_t at) { return at < killedNs - 1'000'000'000; });
        QVERIFY2(recovered.Count() >= due,
                 qPrintable(QStringLiteral("%1 of %2 cues recovered, %3 due; killed "
                                           "after %4 ms")
                                .arg(recovered.Count())
                                .arg(sent.size())
                                .arg(due)
                                .arg(killAfterMs)));
        // The journal stays until someone deletes it; a new recording refuses to start over it.
        QVERIFY(QFile::exists(Out() + QStringLiteral(".journal")));
    }

    // --recover with wrong usage, on files that are no journal, and on a damaged one.
    void recoverErrors_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("journal");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("errPart");
        QTest::addColumn<bool>("written");
        // Six bytes written as j.journal for the rows where the file is no journal; the "a V24
        // file" row names what they are.
        const QByteArray v24 = QByteArray("\x00\x63\x00\x00\x00\x00", 6);
        // Line options do not belong with --recover, since the journal already holds the line.
        QTest::newRow("a line option") << "record --recover j.journal --baud 9600 -o rec.v24" << v24 << 2
                                       << QByteArray("--baud passt nicht dazu") << false;
        QTest::newRow("no target") << "record --recover j.journal" << v24 << 2
                                   << QByteArray("es fehlt -o AUSGABE.v24") << false;
        QTest::newRow("the journal as target") << "record --recover j.journal -o j.journal" << v24 << 2
                                               << QByteArray("nicht das Protokoll selbst") << false;
        QTest::newRow("missing journal")
            << "record --recover none.journal -o rec.v24" << v24 << 1
            << QByteArray("none.journal: Die Datei kann nicht geöffnet werden") << false;
        QTest::newRow("a V24 file") << "record --recover j.journal -o rec.v24" << v24 << 1
                                    << QByteArray("j.journal: Die Datei ist kein Aufnahmeprotokoll.")
                                    << false;
        QTest::newRow("empty") << "record --recover j.journal -o rec.v24" << QByteArray() << 1
                               << QByteArray("kein Aufnahmeprotokoll") << false;
        // Damage in the middle: the cues before it are written, the exit code says it was not all.
        playback::JournalHeader header;
        header.startMs = 1'800'000'000'000;
        header.port = QStringLiteral("/dev/ttyS0");
        std::vector<std::uint8_t> bytes = playback::EncodeJournalHeader(header);
        const std::uint8_t cue[] = {0x41, 0x42};
        for (int i = 0; i < 100; ++i)
            playback::AppendJournalRecord(bytes, i, cue, sizeof cue);
        QByteArray damaged(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        // Overwrites one byte 500 bytes from the end, so the records before the damage still
        // decode.
        damaged[damaged.size() - 500] = 'x';
        // The damaged journal still yields a written file but exits 1, while the whole one exits 0
        // and reports all 100 cues and the port from the header.
        QTest::newRow("damaged in the middle") << "record --recover j.journal -o rec.v24" << damaged << 1
                                               << QByteArray("beschädigt; die ") << true;
        QTest::newRow("whole") << "record --recover j.journal -o rec.v24"
                               << QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                             qsizetype(bytes.size()))
                               << 0
                               << QByteArray("Wiederhergestellt: 100 Einträge der Aufnahme an /dev/ttyS0")
                               << true;
    }
    void recoverErrors() {
        QFETCH(QString, args);
        QFETCH(QByteArray, journal);
        // Written before every row; the row that names none.journal leaves this file unused.
        QVERIFY(PutFile(m_dir.filePath(QStringLiteral("j.journal")), journal));
        const Result r = V24(Args(args), m_dir.path());
        QTEST(r.exitCode, "exitCode");
        QFETCH(QByteArray, errPart);
        QVERIFY2(r.err.contains(errPart), r.err.constData());
        // rec.v24 must exist exactly in the rows marked written.
        QTEST(QFile::exists(m_dir.filePath(QStringLiteral("rec.v24"))), "written");
        // --recover never alters the journal, whatever the outcome.
        QCOMPARE(FileBytes(m_dir.filePath(QStringLiteral("j.journal"))), journal);
    }

    // v24 play into one pseudo-terminal, relayed by the test to a second one on which v24 record
    // listens: the same bytes in the same cues at the same times (from the first byte on, within a
    // hundredth), and the line's settings byte.
    void roundTrip() {
        const int settings = Settings(4, 2, 1, 8); // 19200 8E1
        // 249 bytes with values 0–248, the longest cue, covering every byte value from 0 to 248.
        std::vector<char> longCue(249);
        for (std::size_t i = 0; i < longCue.size(); ++i)
            longCue[i] = char(i);
        const QByteArray longHex = QByteArray(longCue.data(), qsizetype(longCue.size())).toHex();
        // The cue times, in the hundredths that times() compares against, lie at least 15 apart
        // (150 ms), far beyond the 30 ms gap, so the recorder splits the stream exactly at the
        // played cues.
        const TV24List played = ListOf({Cue(20, "48690d"), Cue(35, "4142"), Cue(60, longHex.constData()),
                                        Cue(80, "00ff7f"), Cue(95, "0d")},
                                       settings);
        QVERIFY(PutFile(m_dir.filePath(QStringLiteral("show.v24")), Encoded(played)));
        // All cue bytes joined, which is what the relay must see on the wire.
        QByteArray expected;
        for (const TV24Cue& cue : played) {
            for (int i = 0; i < cue.Length; ++i)
                expected += char(cue.GetByte(std::uint8_t(i)));
        }

        PtyPair out;
        PtyPair in;
        QVERIFY(out.IsValid() && in.IsValid());
        // 19200 8E1 matches the settings byte of the played list; --zero first makes the recorded
        // times comparable with played times measured from cue 0.
        Recording recording(m_dir.path(), in.SlavePath(),
                            QStringLiteral("--baud 19200 --parity even --stopbits 1 --gap 30 --zero first"));
        QVERIFY(recording.WaitListening());
        QProcess player;
        Start(player, Args(QStringLiteral("play show.v24 --port ") + out.SlavePath()), m_dir.path());
        QByteArray relayed;
        QElapsedTimer timer;
        timer.start();
        // Relays from the player's pty master to the recorder's pty master until every expected
        // byte has passed, or for at most 10 s.
        while (relayed.size() < expected.size() && timer.elapsed() < 10000) {
            pollfd p{out.Master(), POLLIN, 0};
            // Polls in 50 ms steps so that the 10 s limit is checked even when nothing arrives.
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(out.Master(), buffer, sizeof buffer);
            if (n <= 0)
                continue;
            relayed.append(buffer, n);
            // Keeps writing until the whole chunk has reached the recorder's side, because a write
            // may take only part of it.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(in.Master(), buffer + done, std::size_t(n - done));
                QVERIFY(w > 0);
                done += w;
            }
        }
        QCOMPARE(relayed, expected);
        QCOMPARE(Finish(player).exitCode, 0);
        // Lets the last cue's 30 ms gap pass before SIGINT.
        QTest::qSleep(60);
        const Result r = recording.Signal(SIGINT);
        QCOMPARE(r.exitCode, 0);

        const TV24List recorded = ReadList(Out());
        QCOMPARE(int(recorded.Settings), settings);
        // Same cue boundaries and bytes as played, compared in the run notation.
        QCOMPARE(Describe(recorded), Describe(played));
        for (int i = 0; i < recorded.Count(); ++i) {
            // Played times are made relative to the first cue, just as --zero first makes the
            // recorded ones.
            const std::int32_t want = played.GetCue(i).Time - played.GetCue(0).Time;
            QVERIFY2(std::abs(recorded.GetCue(i).Time - want) <= 1,
                     qPrintable(QStringLiteral("cue %1 at %2, played at %3")
                                    .arg(i)
                                    .arg(recorded.GetCue(i).Time)
                                    .arg(want)));
        }
    }
};

// Runs the tests without a GUI application object; the .moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestV24Record)
#include "tst_v24record.moc"
