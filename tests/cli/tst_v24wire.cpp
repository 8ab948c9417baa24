/*
 * Checks the v24 binary's timing check, its playback to a serial device, and how both handle wrong
 * usage, unreadable files, signals and a vanished device. initTestCase writes every fixture file
 * once into one temporary folder, and the tests name them relative to it. Check and usage tests
 * call V24 and compare exit code and streams of the Result. Playback tests open a PtyPair, start
 * the binary with Start on its slave path, read what it sends with a deadline, then take the
 * Result from Finish.
 */
#include "cuefixture.h"
#include "ptypair.h"
#include "testfiles.h"
#include "v24run.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

constexpr int S9600N1 = 3 | 1 << 6; // 9600 baud, 8 data bits, no parity, 1 stop bit

// 96 bytes take exactly 0.10 s at 9600 8N1.
QByteArray Colliding() {
    // At 9600 8N1 a byte is 10 bits, so 96 bytes take 100 ms, exactly the gap to the cues at 10
    // hundredths; the one-byte cue at 10 takes 1.04 ms with no gap to its twin, and the cue at 200
    // is clear. Cue data is written as hex, hence toHex.
    return Encoded(ListOf(
        {Cue(0, QByteArray(96, 'A').toHex().constData()), Cue(10, "42"), Cue(10, "43"), Cue(200, "44")},
        S9600N1));
}

// Records stored out of time order, two of equal time with different lengths: the lines named are
// those of the list sorted by time, equal times in file order.
QByteArray StoredOutOfOrder() {
    // Every record gets room for 96 data bytes, the longest data here, so the header's record size
    // fits all four.
    constexpr int RecordSize = v24::RecordFixedSize + 96;
    const auto record = [](int time, const QByteArray& data) {
        QByteArray bytes(RecordSize, '\0');
        // Only the low byte of the time is set; each time used here is at most 200, so the other
        // two time bytes stay 0.
        bytes[0] = char(time);
        // Byte 5 takes the data length and the data follows the fixed part; the rest of the record
        // stays zero.
        bytes[5] = char(data.size());
        bytes.replace(v24::RecordFixedSize, int(data.size()), data);
        return bytes;
    };
    return Header(RecordSize, S9600N1) + record(10, "CC") + record(200, "D") +
           record(0, QByteArray(96, 'A')) + record(10, "B");
}

// Three cues 20 ms apart, then one 30 s later (for stopping in between).
QByteArray Playable(bool withLateCue) {
    // The three cues at 0, 2 and 4 hundredths together send "AABC\r\n", the six bytes the play
    // tests wait for.
    CueDefs cues = {Cue(0, "4141"), Cue(2, "42"), Cue(4, "430d0a")};
    // The late cue keeps playback waiting 30 s, long enough for a test to signal the player or
    // close the device between cues.
    if (withLateCue)
        cues += Cue(3000, "44");
    return Encoded(ListOf(cues, 99));
}

} // namespace

class TestV24Wire : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(PutFile(Path("collide.v24"), Colliding()));
        QVERIFY(PutFile(Path("unsorted.v24"), StoredOutOfOrder()));
        QVERIFY(
            PutFile(Path("clean.v24"), Encoded(ListOf({Cue(0, "41"), Cue(1, "42"), Cue(2, "")}, S9600N1))));
        // check echoes 255 as settings that set no baud rate.
        QVERIFY(PutFile(Path("norate.v24"), Encoded(ListOf({Cue(0, "41"), Cue(0, "42")}, 255))));
        // 7 | 1 << 6 is 71, the number the check message names.
        QVERIFY(PutFile(Path("code7.v24"), Encoded(ListOf({Cue(0, "41"), Cue(0, "42")}, 7 | 1 << 6))));
        QVERIFY(PutFile(Path("empty.v24"), Encoded(ListOf({}, 99))));
        QVERIFY(PutFile(Path("play.v24"), Playable(false)));
        QVERIFY(PutFile(Path("long.v24"), Playable(true)));
        // Text that is not a V24 file, for the unreadable cases.
        QVERIFY(PutFile(Path("bad.v24"), QByteArray("not a cue file")));
        // Settings 19: 9600 baud, seven data bits, even parity, one stop bit.
        QVERIFY(PutFile(Path("parity.v24"), Encoded(ListOf({Cue(0, "41")}, 19))));
    }

    // Seven data bits and parity on the same device twice: the second run finds what the first left
    // in the device's settings and plays as well.
    void playTwiceWithParity() {
        // One pty is kept across both runs, so the second run opens a device the first has already
        // configured.
        PtyPair pty;
        QVERIFY(pty.IsValid());
        for (int run = 1; run <= 2; ++run) {
            QProcess process;
            Start(process, Args(QStringLiteral("play parity.v24 --port ") + pty.SlavePath()), m_dir.path());
            QCOMPARE(pty.Read(1, 3000), QByteArray("A"));
            const Result r = Finish(process);
            // Each run must deliver its one cue within 3 s and exit 0; the run number goes into
            // the failure text.
            QVERIFY2(r.exitCode == 0,
                     qPrintable(QStringLiteral("run %1: ").arg(run) + QString::fromUtf8(r.err)));
        }
    }

    void checkTiming_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("errPart");
        QTest::newRow("clean") << Args("check --timing clean.v24") << 0 << QByteArray() << QByteArray();
        QTest::newRow("empty list") << Args("check --timing empty.v24") << 0 << QByteArray() << QByteArray();
        QTest::newRow("collisions")
            << Args("check --timing collide.v24") << 1
            << QByteArray("collide.v24: Zeile 1, 00:00:00.00: Sendedauer 100,00 ms, Abstand 100,00 ms\n"
                          "collide.v24: Zeile 2, 00:00:00.10: Sendedauer 1,04 ms, Abstand 0,00 ms\n")
            << QByteArray();
        QTest::newRow("stored out of order")
            << Args("check --timing unsorted.v24") << 1
            << QByteArray("unsorted.v24: Zeile 1, 00:00:00.00: Sendedauer 100,00 ms, Abstand 100,00 ms\n"
                          "unsorted.v24: Zeile 2, 00:00:00.10: Sendedauer 2,08 ms, Abstand 0,00 ms\n")
            << QByteArray();
        QTest::newRow("option after the files")
            << Args("check clean.v24 --timing") << 0 << QByteArray() << QByteArray();
        // A file whose settings set no baud rate is reported on standard output and exits 1, its
        // times unchecked.
        QTest::newRow("no settings") << Args("check --timing norate.v24") << 1
                                     << QByteArray(
                                            "norate.v24: die Einstellungen (255) legen keine Baudrate fest, "
                                            "die Zeiten werden nicht geprüft\n")
                                     << QByteArray();
        QTest::newRow("baud code 7") << Args("check --timing code7.v24") << 1
                                     << QByteArray(
                                            "code7.v24: die Einstellungen (71) legen keine Baudrate fest, "
                                            "die Zeiten werden nicht geprüft\n")
                                     << QByteArray();
        // One unreadable file among good ones makes the exit 1; the reason goes to standard error
        // while standard output stays empty.
        QTest::newRow("clean and unreadable")
            << Args("check --timing clean.v24 bad.v24") << 1 << QByteArray() << QByteArray("bad.v24");
        QTest::newRow("missing file")
            << Args("check --timing gone.v24") << 1 << QByteArray() << QByteArray("gone.v24");
        // Usage errors exit 2.
        QTest::newRow("no file") << Args("check --timing") << 2 << QByteArray() << QByteArray("fehlt");
        QTest::newRow("unknown option")
            << Args("check --timing --fast clean.v24") << 2 << QByteArray() << QByteArray("--fast");
    }
    void checkTiming() {
        QFETCH(QStringList, args);
        const Result r = V24(args, m_dir.path());
        // QTEST compares with the row's column of the same name.
        QTEST(r.exitCode, "exitCode");
        QTEST(r.out, "out");
        QFETCH(QByteArray, errPart);
        // An empty expected part means standard error must be empty, not merely free of some text.
        if (errPart.isEmpty())
            QCOMPARE(r.err, QByteArray());
        else
            QVERIFY2(r.err.contains(errPart), r.err.constData());
    }

    void playWrongUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("errPart");
        // /dev/null is given as port although playErrors shows it is no serial port, so these rows
        // also show that usage errors win with exit 2 over the port error.
        QTest::newRow("no file") << Args("play --port /dev/null") << QByteArray("Datei");
        QTest::newRow("no port") << Args("play play.v24") << QByteArray("--port");
        QTest::newRow("--port without value") << Args("play play.v24 --port") << QByteArray("--port");
        QTest::newRow("two files") << Args("play play.v24 long.v24 --port /dev/null")
                                   << QByteArray("nur eine");
        QTest::newRow("bad --from") << Args("play play.v24 --port /dev/null --from 1:2:3")
                                    << QByteArray("1:2:3");
        QTest::newRow("--from minutes 60")
            << Args("play play.v24 --port /dev/null --from 00:60:00.00") << QByteArray("00:60:00.00");
        QTest::newRow("bad --to") << Args("play play.v24 --port /dev/null --to 1:2:3") << QByteArray("1:2:3");
        QTest::newRow("--from after --to") << Args("play play.v24 --port /dev/null --from 0.05 --to 0.04")
                                           << QByteArray("--from 00:00:00.05 liegt nach --to 00:00:00.04");
        QTest::newRow("--loop without value")
            << Args("play play.v24 --port /dev/null --loop") << QByteArray("--loop");
        QTest::newRow("--loop not a number")
            << Args("play play.v24 --port /dev/null --loop x") << QByteArray("--loop \"x\"");
        QTest::newRow("--loop negative")
            << Args("play play.v24 --port /dev/null --loop -1") << QByteArray("--loop \"-1\"");
        QTest::newRow("--loop twice")
            << Args("play play.v24 --port /dev/null --loop 2 --loop 3") << QByteArray("doppelt");
        QTest::newRow("unknown option")
            << Args("play play.v24 --port /dev/null --repeat") << QByteArray("--repeat");
    }
    void playWrongUsage() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, errPart);
        const Result r = V24(args, m_dir.path());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(errPart), r.err.constData());
    }

    void playErrors_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("errPart");
        // A port that does not exist and a device that is no serial port get different messages;
        // both exit 1.
        QTest::newRow("missing port") << Args("play play.v24 --port /dev/kadenzo-no-such-port")
                                      << QByteArray("/dev/kadenzo-no-such-port gibt es nicht");
        QTest::newRow("not a serial port") << Args("play play.v24 --port /dev/null")
                                           << QByteArray("/dev/null ist keine serielle Schnittstelle");
        QTest::newRow("missing file") << Args("play gone.v24 --port /dev/null") << QByteArray("gone.v24");
        QTest::newRow("file without a rate")
            << Args("play norate.v24 --port /dev/null") << QByteArray("keine Baudrate");
    }
    void playErrors() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, errPart);
        const Result r = V24(args, m_dir.path());
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(errPart), r.err.constData());
    }

    // Cues at 0.00, 0.02 and 0.04: the whole file, a range of it, and passes of a loop.
    void play_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("summary");
        QTest::addColumn<QByteArray>("progress"); // the last progress line holds this; empty: not checked
        QTest::newRow("whole file") << QString() << QByteArray("AABC\r\n") << QByteArray("3 von 3 Eintr")
                                    << QByteArray("Zeile 3  gesendet 3 von 3, 0 übrig");
        QTest::newRow("--from the second cue")
            << "--from 00:00:00.02" << QByteArray("BC\r\n") << QByteArray("2 von 2 Eintr") << QByteArray();
        // 0.03 falls between cues, so playback starts with the cue at 0.04.
        QTest::newRow("--from between cues")
            << "--from 00:00:00.03" << QByteArray("C\r\n") << QByteArray("1 von 1 Eintr") << QByteArray();
        QTest::newRow("--from after the last")
            << "--from 01:00:00.00" << QByteArray() << QByteArray("0 von 0 Eintr") << QByteArray();
        // "0,02" uses a decimal comma; --to includes the cue lying exactly on it.
        QTest::newRow("--to the second cue")
            << "--to 0,02" << QByteArray("AAB") << QByteArray("2 von 2 Eintr") << QByteArray();
        QTest::newRow("--from and --to around one cue")
            << "--from 0.01 --to 0.03" << QByteArray("B") << QByteArray("1 von 1 Eintr") << QByteArray();
        // A range holding no cue sends nothing and reports 0 of 0.
        QTest::newRow("--from and --to between cues")
            << "--from 0.01 --to 0.01" << QByteArray() << QByteArray("0 von 0 Eintr") << QByteArray();
        QTest::newRow("--loop 1 plays once")
            << "--loop 1" << QByteArray("AABC\r\n") << QByteArray("3 von 3 Einträgen gesendet, ")
            << QByteArray("Zeile 3  gesendet 3 von 3");
        // Three passes send the six bytes three times and count 9 cues.
        QTest::newRow("--loop 3") << "--loop 3" << QByteArray("AABC\r\n").repeated(3)
                                  << QByteArray("9 von 9 Einträgen gesendet, Durchlauf 3 von 3, ")
                                  << QByteArray("Durchlauf 3 von 3  Zeile 3  gesendet 3 von 3, 0 übrig");
        QTest::newRow("a range in a loop") << "--from 0.02 --to 0.09 --loop 2" << QByteArray("BC\r\nBC\r\n")
                                           << QByteArray("4 von 4 Einträgen gesendet, Durchlauf 2 von 2, ")
                                           << QByteArray("Durchlauf 2 von 2  Zeile 3  gesendet 2 von 2");
    }
    void play() {
        QFETCH(QString, options);
        QFETCH(QByteArray, bytes);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QProcess process;
        Start(process, Args(QStringLiteral("play play.v24 --port ") + pty.SlavePath() + u' ' + options),
              m_dir.path());
        // Waits up to 3 s for the expected number of bytes from the master side.
        QCOMPARE(pty.Read(int(bytes.size()), 3000), bytes);
        const Result r = Finish(process);
        // After the player has ended, 30 ms of silence show that nothing was sent beyond the
        // expected bytes.
        QCOMPARE(pty.ReadFor(30), QByteArray());
        QCOMPARE(r.exitCode, 0);
        QFETCH(QByteArray, summary);
        QVERIFY2(r.err.contains(summary), r.err.constData());
        // The delay figure is only required when something was sent.
        QVERIFY2(bytes.isEmpty() || r.err.contains("größte Verspätung"), r.err.constData());
        // Which timing applied, first when it starts and again in the summary.
        QVERIFY2(r.err.startsWith(QByteArray(QByteArray("Wiedergabe an ") + pty.SlavePath().toUtf8())),
                 r.err.constData());
        // The real-time priority note appears twice, at the start and in the summary.
        QCOMPARE(r.err.count("Echtzeitpriorität"), 2);
        QFETCH(QByteArray, progress);
        // An empty expected progress matches any error text, since QByteArray::contains of an
        // empty array is true.
        QVERIFY2(r.err.contains(progress), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }

    // --loop 0 plays the passes back to back until Ctrl+C; the bytes stay in order.
    void loopUntilStopped() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QProcess process;
        Start(process, Args(QStringLiteral("play play.v24 --loop 0 --port ") + pty.SlavePath()),
              m_dir.path());
        const QByteArray pass("AABC\r\n");
        // Four whole passes, 24 bytes, must arrive in order within 3 s before the signal.
        QByteArray got = pty.Read(int(pass.size()) * 4, 3000);
        QCOMPARE(got, pass.repeated(4));
        // SIGINT is what Ctrl+C sends; the player must end with 128 plus the signal number.
        QVERIFY(::kill(pid_t(process.processId()), SIGINT) == 0);
        const Result r = Finish(process);
        // Bytes sent between the read and the stop are collected too.
        got += pty.ReadFor(50);
        QCOMPARE(r.exitCode, 128 + SIGINT);
        // Whatever arrived must be a prefix of back-to-back passes, so a stop may cut a pass short
        // but never reorder or repeat bytes; one pass more than fits in got gives enough length to
        // compare.
        QVERIFY2(pass.repeated(int(got.size() / pass.size()) + 1).startsWith(got), got.toHex().constData());
        QVERIFY2(r.err.contains("in der Schleife bis Strg+C"), r.err.constData());
        // The summary counts the cues and the passes that were sent.
        const QRegularExpression summary(
            QStringLiteral("(\\d+) Einträge gesendet, Durchlauf (\\d+) \\(Schleife bis Strg\\+C\\)"));
        const QRegularExpressionMatch m = summary.match(QString::fromUtf8(r.err));
        QVERIFY2(m.hasMatch(), r.err.constData());
        const int cues = m.captured(1).toInt();
        // At least the four passes read, 12 cues, were sent.
        QVERIFY(cues >= 12);
        // A pass counts once its first cue is sent: 13 cues give (13+2)/3 = 5 passes.
        QCOMPARE(m.captured(2).toInt(), (cues + 2) / 3);
    }

    // A signal stops playback between two cues: the summary follows, the rest is never sent.
    void signalStops_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+C") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void signalStops() {
        QFETCH(int, signal);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QProcess process;
        Start(process,
              {QStringLiteral("play"), QStringLiteral("long.v24"), QStringLiteral("--port"), pty.SlavePath()},
              m_dir.path());
        // The first three cues arrive at once; the fourth waits 30 s, so the signal falls into
        // that wait.
        QCOMPARE(pty.Read(6, 3000), QByteArray("AABC\r\n"));
        QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
        const Result r = Finish(process);
        // The exit is 128 plus the signal, 143 for SIGTERM.
        QCOMPARE(r.exitCode, 128 + signal);
        QVERIFY2(r.err.contains("3 von 4 Eintr"), r.err.constData());
        QVERIFY2(r.err.contains("Abgebrochen"), r.err.constData());
        // 100 ms of silence afterwards show the fourth cue was never sent.
        QCOMPARE(pty.ReadFor(100), QByteArray());
    }

    void deviceGoesAway() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QProcess process;
        Start(process,
              {QStringLiteral("play"), QStringLiteral("long.v24"), QStringLiteral("--port"), pty.SlavePath()},
              m_dir.path());
        QCOMPARE(pty.Read(6, 3000), QByteArray("AABC\r\n"));
        // Closing the master side while the player waits for the late cue takes away the far end
        // of its device; it must end with exit 1 and an error naming the slave path.
        pty.CloseMaster();
        const Result r = Finish(process);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(pty.SlavePath().toUtf8()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestV24Wire)
#include "tst_v24wire.moc"
