// v24 show check and v24 show play against the real binary, pseudo-terminals, a loopback TCP server
// and a UDP socket; v24 play to a network output.
#include "netpeers.h"
#include "ptypair.h"
#include "showfile.h"
#include "testfiles.h"
#include "v24file.h"
#include "v24run.h"

#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Builds a list of count cues at times 0, step, 2·step and so on. Every byte of cue i is first +
// i, and each cue has length bytes. settings goes straight into the list's Settings byte. For
// example, Ticks(4, 5, 0x40) gives cues at 0, 5, 10 and 15 carrying 0x40 to 0x43, which the
// expected hex strings below depend on.
TV24List Ticks(int count, int step, std::uint8_t first, int settings = 99, int length = 1) {
    TV24List list;
    list.Settings = static_cast<std::uint8_t>(settings);
    for (int i = 0; i < count; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i * step;
        for (int b = 0; b < length; ++b)
            cue.SetByte(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(first + i));
        cue.Length = static_cast<std::uint8_t>(length);
    }
    return list;
}

// Describes one list played on one output. offset shifts the list's cue times, as playsEveryOutput
// traces with +3 and -2.
showfile::Entry EntryOf(const QString& file, const QString& output, std::int32_t offset = 0) {
    showfile::Entry e;
    e.file = file;
    e.output = output;
    e.offset = offset;
    return e;
}

} // namespace

class TV24ShowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void check_data();
    void check();
    void wrongUsage_data();
    void wrongUsage();
    void playsEveryOutput();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void failingOutputOthersGoOn();
    void sigtermStops();
    void playToNetwork();

private:
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a show into the temporary directory and returns its path even when writing failed,
    // only logging a warning in that case.
    QString WriteShow(const QString& name, const std::vector<showfile::Entry>& entries) {
        showfile::Show show;
        show.entries = entries;
        const QString path = Path(name);
        if (!showfile::Write(path, show).ok)
            qWarning("show not written");
        return path;
    }
    QTemporaryDir m_dir;
};

// Writes every file the tests use. Each test passes this directory to V24 and refers to these
// files by bare name.
void TV24ShowTest::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(v24::WriteFile(Path(QStringLiteral("a.v24")), Ticks(4, 5, 0x40)).ok);
    QVERIFY(v24::WriteFile(Path(QStringLiteral("b.v24")), Ticks(4, 5, 0x60)).ok);
    // Holds 60 cues 5 hundredths apart, the last at 295, so about three seconds of play. That
    // leaves time to close one output mid-play in failingOutputOthersGoOn.
    QVERIFY(v24::WriteFile(Path(QStringLiteral("long.v24")), Ticks(60, 5, 0x20)).ok);
    // 16 bytes at 1200 baud (settings 96) take far longer than the hundredth to the next cue.
    QVERIFY(v24::WriteFile(Path(QStringLiteral("tight.v24")), Ticks(2, 1, 0x30, 96, 16)).ok);
    // Neither file is valid: junk.v24 is plain text, and broken.v24show is JSON cut off inside its
    // entries array.
    QVERIFY(PutFile(Path(QStringLiteral("junk.v24")), "no V24 file"));
    QVERIFY(PutFile(Path(QStringLiteral("broken.v24show")), "{\"version\": 1, \"entries\": ["));
}

// Each row becomes the second entry of a two-entry show whose first entry is always valid, so
// every finding names Eintrag 2.
void TV24ShowTest::check_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("finding"); // in stdout, or stderr for a show that cannot be read

    QTest::newRow("fine") << "a.v24"
                          << "/dev/ttyUSB0" << 0 << "";
    QTest::newRow("fine network") << "b.v24"
                                  << "tcp:[::1]:4001" << 0 << "";
    QTest::newRow("missing list") << "missing.v24"
                                  << "/dev/ttyUSB0" << 1 << "Eintrag 2 (missing.v24):";
    QTest::newRow("not a list") << "junk.v24"
                                << "/dev/ttyUSB0" << 1 << "Eintrag 2 (junk.v24):";
    // Port 99999 lies above the 65535 limit of a UDP port.
    QTest::newRow("bad output") << "b.v24"
                                << "udp:host:99999" << 1 << "Eintrag 2 (b.v24): Der Ausgang";
    QTest::newRow("timing") << "tight.v24"
                            << "/dev/ttyS1" << 1 << "Eintrag 2 (tight.v24): Zeile 1";
}

// An empty finding means a clean show, with exit 0 and nothing on stdout. Otherwise stdout must
// begin with the show's path and contain the finding.
void TV24ShowTest::check() {
    QFETCH(QString, file);
    QFETCH(QString, output);
    QFETCH(int, exit);
    QFETCH(QString, finding);
    const QString show =
        WriteShow(QStringLiteral("check.v24show"),
                  {EntryOf(QStringLiteral("a.v24"), QStringLiteral("/dev/ttyS0")), EntryOf(file, output)});
    const Result r = V24({QStringLiteral("show"), QStringLiteral("check"), show}, m_dir.path());
    QCOMPARE(r.exitCode, exit);
    const QString out = QString::fromUtf8(r.out);
    if (finding.isEmpty())
        QCOMPARE(out, QString());
    else
        QVERIFY2(out.contains(finding) && out.startsWith(show), qPrintable(out));
}

// Exit 2 marks a command line the binary refuses, while exit 1 marks a show it could not read.
void TV24ShowTest::wrongUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QByteArray>("errorPart");
    QTest::newRow("no sub-command") << Args("show") << 2 << QByteArray("play oder check");
    QTest::newRow("unknown sub-command") << Args("show run x.v24show") << 2 << QByteArray("\"run\"");
    QTest::newRow("no show") << Args("show play") << 2 << QByteArray("fehlt");
    QTest::newRow("bad loop") << Args("show play a.v24show --loop x") << 2 << QByteArray("--loop");
    QTest::newRow("from after to") << Args("show play a.v24show --from 2 --to 1") << 2
                                   << QByteArray("--from");
    QTest::newRow("unknown option") << Args("show check a.v24show --port x") << 2 << QByteArray("--port");
    QTest::newRow("unreadable show") << Args("show check broken.v24show") << 1
                                     << QByteArray("broken.v24show");
    QTest::newRow("play unreadable show")
        << Args("show play broken.v24show") << 1 << QByteArray("kein gültiges JSON");
}

void TV24ShowTest::wrongUsage() {
    QFETCH(QStringList, args);
    QFETCH(int, exit);
    QFETCH(QByteArray, errorPart);
    const Result r = V24(args, m_dir.path());
    QCOMPARE(r.exitCode, exit);
    QVERIFY2(r.err.contains(errorPart), r.err.constData());
}

// Plays four outputs of four kinds at once, for two passes starting at 0.03 s of show time. V24
// returns only after the binary has exited, so every peer is read afterwards and must still hold
// what it was sent.
void TV24ShowTest::playsEveryOutput() {
    PtyPair one;
    PtyPair two;
    TcpPeer tcp;
    UdpPeer udp;
    const QString show =
        WriteShow(QStringLiteral("play.v24show"), {EntryOf(QStringLiteral("a.v24"), one.SlavePath()),
                                                   EntryOf(QStringLiteral("b.v24"), two.SlavePath(), 3),
                                                   EntryOf(QStringLiteral("a.v24"), tcp.Address(), -2),
                                                   EntryOf(QStringLiteral("b.v24"), udp.Address())});
    const Result r = V24({QStringLiteral("show"), QStringLiteral("play"), show, QStringLiteral("--loop"),
                          QStringLiteral("2"), QStringLiteral("--from"), QStringLiteral("0.03")},
                         m_dir.path());
    QVERIFY2(r.exitCode == 0, r.err.constData());
    // From 0.03 s of show time: a's cues at 5, 10, 15; b's (offset 3) at 3, 8, 13, 18.
    QCOMPARE(one.ReadFor(100).toHex(), QByteArray("414243414243"));
    QCOMPARE(two.ReadFor(50).toHex(), QByteArray("6061626360616263"));
    // a with offset -2 on TCP: 3, 8, 13 (0x41-0x43); 18 is after the last cue, so no 0x44.
    QCOMPARE(tcp.Read(100, 300).toHex(), QByteArray("414243414243"));
    // b without offset on UDP: 5, 10, 15, one datagram each.
    QCOMPARE(udp.Read(100, 300).size(), 6);
    const QString err = QString::fromUtf8(r.err);
    // Stderr must carry a line for each output, starting with its name followed by ": ".
    for (const QString& output : {one.SlavePath(), two.SlavePath(), tcp.Address(), udp.Address()})
        QVERIFY2(err.contains(output + QStringLiteral(": ")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("2 Durchläufe")), qPrintable(err));
}

void TV24ShowTest::refusedBeforeAnythingIsSent_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("unreachable"); // the second entry's output is a TCP port nobody listens on
    QTest::addColumn<QString>("errorPart");
    QTest::newRow("missing list") << "missing.v24" << false << "Eintrag 2 (missing.v24)";
    QTest::newRow("invalid list") << "junk.v24" << false << "Eintrag 2 (junk.v24)";
    QTest::newRow("unreachable output") << "b.v24" << true << "nicht erreichbar";
}

// The first entry is valid and the second fails in one of three ways. The empty read from the
// first pty at the end shows the binary checked every entry and output before sending a single
// byte.
void TV24ShowTest::refusedBeforeAnythingIsSent() {
    QFETCH(QString, file);
    QFETCH(bool, unreachable);
    QFETCH(QString, errorPart);
    PtyPair pty;
    PtyPair other;
    TcpPeer gone;
    const QString address = gone.Address();
    // The address is copied before Vanish, so the show names a port the peer no longer serves.
    gone.Vanish();
    const QString show = WriteShow(QStringLiteral("refused.v24show"),
                                   {EntryOf(QStringLiteral("a.v24"), pty.SlavePath()),
                                    EntryOf(file, unreachable ? address : other.SlavePath())});
    const Result r = V24({QStringLiteral("show"), QStringLiteral("play"), show}, m_dir.path());
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(QString::fromUtf8(r.err).contains(errorPart), r.err.constData());
    if (unreachable)
        QVERIFY2(QString::fromUtf8(r.err).contains(address), r.err.constData());
    QVERIFY(pty.ReadFor(50).isEmpty());
}

// Both outputs play long.v24, and one is closed mid-play. The other must still receive all 60
// cues, while the run as a whole exits 1.
void TV24ShowTest::failingOutputOthersGoOn() {
    PtyPair gone;
    PtyPair stays;
    const QString show =
        WriteShow(QStringLiteral("fail.v24show"), {EntryOf(QStringLiteral("long.v24"), gone.SlavePath()),
                                                   EntryOf(QStringLiteral("long.v24"), stays.SlavePath())});
    QProcess process;
    Start(process, {QStringLiteral("show"), QStringLiteral("play"), show}, m_dir.path());
    // Two bytes mean playback is under way, so the close below happens during play rather than
    // before it.
    QVERIFY(!gone.Read(2, 5000).isEmpty());
    gone.CloseMaster();
    const QByteArray got = stays.Read(60, 10000);
    const Result r = Finish(process);
    QCOMPARE(got.size(), 60);
    QCOMPARE(r.exitCode, 1);
    // Closing the master may surface either as a lost connection or as a write error. Either
    // message is accepted, provided it names the closed slave path.
    QVERIFY2(QString::fromUtf8(r.err).contains(QStringLiteral("v24: ") +
                                               QStringLiteral("Die Verbindung zur Schnittstelle ") +
                                               gone.SlavePath()) ||
                 QString::fromUtf8(r.err).contains(
                     QStringLiteral("v24: Schreibfehler an der Schnittstelle ") + gone.SlavePath()),
             r.err.constData());
}

void TV24ShowTest::sigtermStops() {
    PtyPair pty;
    const QString show =
        WriteShow(QStringLiteral("loop.v24show"), {EntryOf(QStringLiteral("a.v24"), pty.SlavePath())});
    QProcess process;
    // a.v24 has only four cues, so the five bytes awaited below need a second pass. With --loop 0,
    // playback keeps repeating until the signal arrives.
    Start(
        process,
        {QStringLiteral("show"), QStringLiteral("play"), show, QStringLiteral("--loop"), QStringLiteral("0")},
        m_dir.path());
    QVERIFY(!pty.Read(5, 5000).isEmpty());
    ::kill(pid_t(process.processId()), SIGTERM);
    const Result r = Finish(process);
    // Expects the exit code 128 plus the signal number, with the signal also named on stderr.
    QCOMPARE(r.exitCode, 128 + SIGTERM);
    QVERIFY2(r.err.contains("SIGTERM"), r.err.constData());
}

void TV24ShowTest::playToNetwork() {
    TcpPeer tcp;
    UdpPeer udp;
    // With --to 0.10, the cues at 0, 5 and 10 give 0x40 to 0x42, so the bound includes the cue at
    // 10.
    const Result t = V24({QStringLiteral("play"), QStringLiteral("a.v24"), QStringLiteral("--port"),
                          tcp.Address(), QStringLiteral("--to"), QStringLiteral("0.10")},
                         m_dir.path());
    QVERIFY2(t.exitCode == 0, t.err.constData());
    QCOMPARE(tcp.Read(100, 300).toHex(), QByteArray("404142"));
    const Result u =
        V24({QStringLiteral("play"), QStringLiteral("b.v24"), QStringLiteral("--port"), udp.Address()},
            m_dir.path());
    QVERIFY2(u.exitCode == 0, u.err.constData());
    // b.v24 is played whole here: four cues of one byte each.
    QCOMPARE(udp.Read(100, 300).size(), 4);
    // An unreachable address must give exit 1, while tcp:nohost, which lacks the host:port form
    // used above, must give exit 2.
    TcpPeer gone;
    const QString address = gone.Address();
    gone.Vanish();
    const Result g = V24({QStringLiteral("play"), QStringLiteral("a.v24"), QStringLiteral("--port"), address},
                         m_dir.path());
    QCOMPARE(g.exitCode, 1);
    QVERIFY2(g.err.contains(address.toUtf8()), g.err.constData());
    const Result bad = V24({QStringLiteral("play"), QStringLiteral("a.v24"), QStringLiteral("--port"),
                            QStringLiteral("tcp:nohost")},
                           m_dir.path());
    QCOMPARE(bad.exitCode, 2);
}

QTEST_GUILESS_MAIN(TV24ShowTest)
#include "tst_v24show.moc"
