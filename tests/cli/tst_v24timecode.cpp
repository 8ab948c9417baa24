/*
 * Runs the v24 binary with timecode options and covers three cases: usage errors it must refuse,
 * one player chasing another's MIDI timecode, and a show whose entries start at their own tc_start
 * while the test writes the quarter frames itself. Relay stands in for a cable between the sending
 * and the receiving pseudo-terminal. Collect stamps each arriving byte against a timer that the
 * caller starts at its reference moment. Chasing players are ended by SIGINT, so those tests
 * expect exit 128 + SIGINT. The lists written in initTestCase fix both the expected bytes and the
 * due times in milliseconds.
 */
#include "cuefixture.h"
#include "mtc.h"
#include "ptypair.h"
#include "testfiles.h"
#include "v24run.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Copies what arrives on one pseudo-terminal's master to another's, as a MIDI cable would.
class Relay {
public:
    // The thread starts in the initializer list, and Run reads m_stop at once. Because m_stop is
    // declared before m_thread, it is already false when the thread starts.
    Relay(int from, int to)
        : m_thread([this, from, to] { Run(from, to); }) {}
    // Setting m_stop lets the loop leave within one 10 ms poll, after which join returns.
    ~Relay() {
        m_stop = true;
        m_thread.join();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

private:
    void Run(int from, int to) {
        char buffer[256];
        while (!m_stop) {
            pollfd p{from, POLLIN, 0};
            // A timeout or an error just loops back to check m_stop, so shutdown waits at most
            // about one poll.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t n = ::read(from, buffer, sizeof buffer);
            // Retries partial writes from where they stopped until all n bytes of this read have
            // gone out.
            for (ssize_t done = 0; n > 0 && done < n;) {
                const ssize_t w = ::write(to, buffer + done, std::size_t(n - done));
                if (w > 0)
                    done += w;
            }
        }
    }
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Each byte read from a master with the milliseconds since start, for a few seconds.
struct Arrivals {
    QByteArray bytes;
    QList<qint64> ms;
};

// Gathers up to count bytes and gives up after timeoutMs, measured from this call. The stamps use
// since, the caller's reference moment, and bytes that arrive in one read share one stamp.
Arrivals Collect(PtyPair& pty, int count, const QElapsedTimer& since, int timeoutMs) {
    Arrivals a;
    QElapsedTimer wait;
    wait.start();
    while (a.bytes.size() < count && wait.elapsed() < timeoutMs) {
        const QByteArray got = pty.Read(1, 20);
        for (const char c : got) {
            a.bytes.append(c);
            a.ms.append(since.elapsed());
        }
    }
    return a;
}

} // namespace

class TestV24Timecode : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString Path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Times are in hundredths. The master sends S at 0 and E at 3 s. The follower sends 1, 2
        // and 3 at 1, 1.5 and 2 s, which mtcRoundTrip checks as 1000, 1500 and 2000 ms. The song
        // sends A at 0 and B at 0.2 s.
        QVERIFY(PutFile(Path("master.v24"), Encoded(ListOf({Cue(0, "53"), Cue(300, "45")}, 99))));
        QVERIFY(PutFile(Path("follower.v24"),
                        Encoded(ListOf({Cue(100, "31"), Cue(150, "32"), Cue(200, "33")}, 99))));
        QVERIFY(PutFile(Path("song.v24"), Encoded(ListOf({Cue(0, "41"), Cue(20, "42")}, 99))));
    }

    // Each row must make the binary exit 2 with its message on stderr. The rows cover play, show
    // play and serve.
    void usageErrors_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QByteArray>("message");
        const QString play = QStringLiteral("play follower.v24 --port /dev/null ");
        QTest::newRow("from") << play + QStringLiteral("--chase ltc --from 1")
                              << QByteArray("--from geht nicht mit --chase");
        QTest::newRow("to") << play + QStringLiteral("--chase mtc:/dev/null --to 1")
                            << QByteArray("--to geht nicht mit --chase");
        QTest::newRow("loop") << play + QStringLiteral("--chase artnet --loop 2")
                              << QByteArray("--loop geht nicht mit --chase");
        QTest::newRow("show loop") << QStringLiteral("show play x.v24show --chase artnet --loop 0")
                                   << QByteArray("--loop geht nicht mit --chase");
        QTest::newRow("unknown source")
            << play + QStringLiteral("--chase smpte") << QByteArray("--chase \"smpte\": erwartet");
        QTest::newRow("mtc without port")
            << play + QStringLiteral("--chase mtc") << QByteArray("--chase \"mtc\": erwartet");
        QTest::newRow("bad address") << play + QStringLiteral("--chase artnet:mixer")
                                     << QByteArray("--chase \"artnet:mixer\"");
        QTest::newRow("rate") << play + QStringLiteral("--chase ltc --fps 60") << QByteArray("--fps \"60\"");
        QTest::newRow("offset without chase") << play + QStringLiteral("--tc-offset 01:00:00:00")
                                              << QByteArray("--tc-offset gilt nur mit --chase");
        QTest::newRow("offset form") << play + QStringLiteral("--chase ltc --tc-offset 1:00:00")
                                     << QByteArray("HH:MM:SS:FF");
        QTest::newRow("offset frames need a rate")
            << play + QStringLiteral("--chase ltc --tc-offset 01:00:00:10") << QByteArray("braucht --fps");
        QTest::newRow("offset frame beyond rate")
            << play + QStringLiteral("--chase ltc --fps 24 --tc-offset 01:00:00:24")
            << QByteArray("bei 24 Bildern pro Sekunde nicht");
        QTest::newRow("freewheel") << play + QStringLiteral("--chase ltc --freewheel many")
                                   << QByteArray("--freewheel \"many\"");
        QTest::newRow("send target") << play + QStringLiteral("--send-tc artnet")
                                     << QByteArray("--send-tc \"artnet\": erwartet");
        const QString serve = QStringLiteral("serve follower.v24 --port /dev/null ");
        QTest::newRow("serve source")
            << serve + QStringLiteral("--chase smpte") << QByteArray("serve: --chase \"smpte\": erwartet");
        QTest::newRow("serve offset without chase") << serve + QStringLiteral("--tc-offset 01:00:00:00")
                                                    << QByteArray("serve: --tc-offset gilt nur mit --chase");
        QTest::newRow("serve send target")
            << serve + QStringLiteral("--send-tc mtc") << QByteArray("serve: --send-tc \"mtc\": erwartet");
    }
    void usageErrors() {
        QFETCH(QString, args);
        QFETCH(QByteArray, message);
        const Result r = V24(Args(args), m_dir.path());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), r.err.constData());
    }

    // One player sends MIDI timecode into a pseudo-terminal while it plays; a second chases it
    // through another and sends its own cues when the timecode reaches them. Ctrl+C ends the
    // second, which by then has stopped following.
    void mtcRoundTrip() {
        // The relay links mtcOut to mtcIn: timecode the master writes to mtcOut's slave comes out
        // of mtcIn's slave, which the follower reads.
        PtyPair masterOut, followerOut, mtcOut, mtcIn;
        QVERIFY(masterOut.IsValid() && followerOut.IsValid() && mtcOut.IsValid() && mtcIn.IsValid());
        Relay cable(mtcOut.Master(), mtcIn.Master());
        QProcess follower;
        Start(follower,
              Args(QStringLiteral("play follower.v24 --port %1 --chase mtc:%2")
                       .arg(followerOut.SlavePath(), mtcIn.SlavePath())),
              m_dir.path());
        QVERIFY(follower.waitForStarted());
        // Gives the follower 300 ms to open its timecode input before the master starts sending.
        QTest::qWait(300);
        QProcess master;
        Start(master,
              Args(QStringLiteral("play master.v24 --port %1 --send-tc mtc:%2")
                       .arg(masterOut.SlavePath(), mtcOut.SlavePath())),
              m_dir.path());
        // The master's first cue, at list time 0, is the reference moment, and the follower's
        // arrival times are measured from here.
        QCOMPARE(masterOut.Read(1, 5000), QByteArray("S"));
        QElapsedTimer since;
        since.start();
        const Arrivals got = Collect(followerOut, 3, since, 5000);
        QCOMPARE(got.bytes, QByteArray("123"));
        // Functional, not a timing figure: each about at its time on the master's clock.
        const QList<qint64> due{1000, 1500, 2000};
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(got.ms[i] - due[i]) < 250,
                     qPrintable(QStringLiteral("cue %1 at %2 ms").arg(i).arg(got.ms[i])));
        QCOMPARE(masterOut.Read(1, 3000), QByteArray("E"));
        const Result m = Finish(master);
        QVERIFY2(m.exitCode == 0, m.err.constData());
        QTest::qWait(800); // the follower's freewheel runs out
        // The chasing follower does not end by itself, so SIGINT stops it.
        QVERIFY(::kill(pid_t(follower.processId()), SIGINT) == 0);
        const Result f = Finish(follower);
        QCOMPARE(f.exitCode, 128 + SIGINT);
        // Stderr must name the chase source, and either of two timecode states is accepted at the
        // end.
        QVERIFY2(f.err.contains("folgt Zeitcode (mtc:"), f.err.constData());
        QVERIFY2(f.err.contains("Zeitcode: Synchron") || f.err.contains("Zeitcode: Angehalten"),
                 f.err.constData());
        // No cue may arrive after the master's timecode has stopped.
        QCOMPARE(followerOut.ReadFor(50), QByteArray());
    }

    // A show chasing timecode: each list's time 0 at its tc_start, here a second and two seconds
    // into the timecode the test writes, each list on its own port.
    void showAtTcStart() {
        PtyPair first, second, mtc;
        QVERIFY(first.IsValid() && second.IsValid() && mtc.IsValid());
        const QString show =
            QStringLiteral("{\"version\": 1, \"entries\": ["
                           "{\"file\": \"song.v24\", \"output\": \"%1\", \"tc_start\": \"00:00:01:00\"},"
                           "{\"file\": \"song.v24\", \"output\": \"%2\", \"tc_start\": \"00:00:02:00\"}]}")
                .arg(first.SlavePath(), second.SlavePath());
        QVERIFY(PutFile(Path("songs.v24show"), show.toUtf8()));
        QProcess player;
        Start(player, Args(QStringLiteral("show play songs.v24show --chase mtc:%1").arg(mtc.SlavePath())),
              m_dir.path());
        QVERIFY(player.waitForStarted());
        QTest::qWait(300);
        // 25 fps quarter frames from 00:00:00:00 for three seconds, on a thread of their own.
        QElapsedTimer since;
        std::atomic<bool> writing{true};
        since.start();
        // Writes a quarter frame every 10 ms, 300 in all. Eight quarter frames carry one full code
        // and span two frames at 25 fps, hence the frame count 2·(q/8). At q = 200, or 2000 ms,
        // that is 50 frames, which is 00:00:02:00, the second entry's tc_start.
        std::thread writer([&] {
            const auto start = std::chrono::steady_clock::now();
            for (int q = 0; q < 4 * 75 && writing; ++q) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(q * 10000));
                const auto tc =
                    timecode::FromFrameCount(std::int64_t(2) * (q / 8), timecode::FrameRate::Fps25);
                const std::uint8_t msg[2] = {
                    0xF1, timecode::QuarterFrameData(tc, timecode::FrameRate::Fps25, q % 8)};
                // A failed write ends the writer early.
                if (::write(mtc.Master(), msg, 2) != 2)
                    break;
            }
        });
        // The two ports are collected one after the other. first's two bytes are due by about 1.2
        // s, before second's first cue at 2 s, so second's stamps still reflect arrival.
        const Arrivals a = Collect(first, 2, since, 4000);
        const Arrivals b = Collect(second, 2, since, 4000);
        // Clearing writing stops the writer early once both ports have their bytes, and join waits
        // for it to finish.
        writing = false;
        writer.join();
        QCOMPARE(a.bytes, QByteArray("AB"));
        QCOMPARE(b.bytes, QByteArray("AB"));
        // A sits at list time 0, so it must land at each entry's tc_start: 1000 ms on first and
        // 2000 ms on second.
        QVERIFY2(std::abs(a.ms[0] - 1000) < 250, qPrintable(QString::number(a.ms[0])));
        QVERIFY2(std::abs(b.ms[0] - 2000) < 250, qPrintable(QString::number(b.ms[0])));
        QVERIFY(::kill(pid_t(player.processId()), SIGINT) == 0);
        const Result r = Finish(player);
        QCOMPARE(r.exitCode, 128 + SIGINT);
    }
};

QTEST_GUILESS_MAIN(TestV24Timecode)
#include "tst_v24timecode.moc"
