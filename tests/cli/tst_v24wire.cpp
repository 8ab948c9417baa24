#include "cuefixture.h"
#include "ptypair.h"
#include "testfiles.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Result Finish(QProcess& process) {
    Result result;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void Start(QProcess& process, const QStringList& args, const QString& dir) {
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral(V24_BINARY), args);
}

Result V24(const QStringList& args, const QString& dir) {
    QProcess process;
    Start(process, args, dir);
    return Finish(process);
}

QStringList Args(const char* words) {
    return QString::fromUtf8(words).split(u' ', Qt::SkipEmptyParts);
}

constexpr int S9600N1 = 3 | 1 << 6; // 9600 baud, 8 data bits, no parity, 1 stop bit

// 96 bytes take exactly 0.10 s at 9600 8N1.
QByteArray Colliding() {
    return Encoded(ListOf(
        {Cue(0, QByteArray(96, 'A').toHex().constData()), Cue(10, "42"), Cue(10, "43"), Cue(200, "44")},
        S9600N1));
}

// Three cues 20 ms apart, then one 30 s later (for stopping in between).
QByteArray Playable(bool withLateCue) {
    CueDefs cues = {Cue(0, "4141"), Cue(2, "42"), Cue(4, "430d0a")};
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
        QVERIFY(
            PutFile(Path("clean.v24"), Encoded(ListOf({Cue(0, "41"), Cue(1, "42"), Cue(2, "")}, S9600N1))));
        QVERIFY(PutFile(Path("norate.v24"), Encoded(ListOf({Cue(0, "41"), Cue(0, "42")}, 255))));
        QVERIFY(PutFile(Path("code7.v24"), Encoded(ListOf({Cue(0, "41"), Cue(0, "42")}, 7 | 1 << 6))));
        QVERIFY(PutFile(Path("empty.v24"), Encoded(ListOf({}, 99))));
        QVERIFY(PutFile(Path("play.v24"), Playable(false)));
        QVERIFY(PutFile(Path("long.v24"), Playable(true)));
        QVERIFY(PutFile(Path("bad.v24"), QByteArray("not a cue file")));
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
        QTest::newRow("option after the files")
            << Args("check clean.v24 --timing") << 0 << QByteArray() << QByteArray();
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
        QTest::newRow("clean and unreadable")
            << Args("check --timing clean.v24 bad.v24") << 1 << QByteArray() << QByteArray("bad.v24");
        QTest::newRow("missing file")
            << Args("check --timing gone.v24") << 1 << QByteArray() << QByteArray("gone.v24");
        QTest::newRow("no file") << Args("check --timing") << 2 << QByteArray() << QByteArray("fehlt");
        QTest::newRow("unknown option")
            << Args("check --timing --fast clean.v24") << 2 << QByteArray() << QByteArray("--fast");
    }
    void checkTiming() {
        QFETCH(QStringList, args);
        const Result r = V24(args, m_dir.path());
        QTEST(r.exitCode, "exitCode");
        QTEST(r.out, "out");
        QFETCH(QByteArray, errPart);
        if (errPart.isEmpty())
            QCOMPARE(r.err, QByteArray());
        else
            QVERIFY2(r.err.contains(errPart), r.err.constData());
    }

    void playWrongUsage_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("errPart");
        QTest::newRow("no file") << Args("play --port /dev/null") << QByteArray("Datei");
        QTest::newRow("no port") << Args("play play.v24") << QByteArray("--port");
        QTest::newRow("--port without value") << Args("play play.v24 --port") << QByteArray("--port");
        QTest::newRow("two files") << Args("play play.v24 long.v24 --port /dev/null")
                                   << QByteArray("nur eine");
        QTest::newRow("bad --from") << Args("play play.v24 --port /dev/null --from 1:2:3")
                                    << QByteArray("1:2:3");
        QTest::newRow("--from minutes 60")
            << Args("play play.v24 --port /dev/null --from 00:60:00.00") << QByteArray("00:60:00.00");
        QTest::newRow("unknown option")
            << Args("play play.v24 --port /dev/null --loop") << QByteArray("--loop");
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

    void play_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("whole file") << QString() << QByteArray("AABC\r\n") << QByteArray("3 von 3 Eintr");
        QTest::newRow("--from the second cue")
            << "00:00:00.02" << QByteArray("BC\r\n") << QByteArray("2 von 2 Eintr");
        QTest::newRow("--from between cues")
            << "00:00:00.03" << QByteArray("C\r\n") << QByteArray("1 von 1 Eintr");
        QTest::newRow("--from after the last")
            << "01:00:00.00" << QByteArray() << QByteArray("0 von 0 Eintr");
    }
    void play() {
        QFETCH(QString, from);
        QFETCH(QByteArray, bytes);
        PtyPair pty;
        QVERIFY(pty.IsValid());
        QStringList args = {QStringLiteral("play"), QStringLiteral("play.v24"), QStringLiteral("--port"),
                            pty.SlavePath()};
        if (!from.isEmpty())
            args << QStringLiteral("--from") << from;
        QProcess process;
        Start(process, args, m_dir.path());
        QCOMPARE(pty.Read(int(bytes.size()), 3000), bytes);
        const Result r = Finish(process);
        QCOMPARE(pty.ReadFor(30), QByteArray());
        QCOMPARE(r.exitCode, 0);
        QFETCH(QByteArray, summary);
        QVERIFY2(r.err.contains(summary), r.err.constData());
        QVERIFY2(bytes.isEmpty() || r.err.contains("größte Verspätung"), r.err.constData());
        QCOMPARE(r.out, QByteArray());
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
        QCOMPARE(pty.Read(6, 3000), QByteArray("AABC\r\n"));
        QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
        const Result r = Finish(process);
        QCOMPARE(r.exitCode, 128 + signal);
        QVERIFY2(r.err.contains("3 von 4 Eintr"), r.err.constData());
        QVERIFY2(r.err.contains("Abgebrochen"), r.err.constData());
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
        pty.CloseMaster();
        const Result r = Finish(process);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(pty.SlavePath().toUtf8()), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestV24Wire)
#include "tst_v24wire.moc"
