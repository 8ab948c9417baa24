#include "artnetio.h"
#include "ltcaudio.h"
#include "mtcio.h"
#include "ptypair.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace timecode;
using State = playback::ClockReading::State;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// The show's own clock for a sender: running from `start` at show time 0.
SendClock RunningClock(Clock::time_point start, std::int64_t offsetUs, FrameRate rate) {
    SendClock c;
    c.read = [start] {
        playback::ClockReading r;
        r.state = State::Locked;
        r.at = start;
        r.positionUs = 0;
        r.epoch = 1;
        return r;
    };
    c.offsetUs = offsetUs;
    c.rate = rate;
    return c;
}

// Show time the chase reads now, against the time since start.
std::int64_t ChaseError(const ChaseClock& chase, Clock::time_point start) {
    const auto now = Clock::now();
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
    return chase.Read().PositionAt(now) - since;
}

std::int64_t Offset(const char* text, FrameRate rate) {
    QString error;
    return ToMicroseconds(*FromText(QString::fromLatin1(text), rate, error), rate);
}

} // namespace

class TestTimecodeIo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A private ALSA configuration: capture reads a FIFO the test writes, playback writes a
        // file; the null device under both paces nothing (this proves the path, not the timing).
        QFile conf(m_dir.filePath(QStringLiteral("asound.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(
            QStringLiteral(
                "pcm.ltcin { type file slave { pcm { type null } } file \"/dev/null\" "
                "infile \"%1\" format \"raw\" }\n"
                "pcm.ltcout { type file slave { pcm { type null } } file \"%2\" format \"raw\" }\n")
                .arg(m_dir.filePath(QStringLiteral("in.fifo")), m_dir.filePath(QStringLiteral("out.raw")))
                .toUtf8());
        conf.close();
        qputenv("ALSA_CONFIG_PATH", conf.fileName().toLocal8Bit());
        QCOMPARE(::mkfifo(m_dir.filePath(QStringLiteral("in.fifo")).toLocal8Bit().constData(), 0600), 0);
    }

    // Art-Net timecode from one of our senders on loopback into a receiver: the chase locks on the
    // sender's clock and stops when the sender ends.
    void artNetRoundTrip() {
        ChaseClock chase;
        ArtNetReceiver receiver(chase, QHostAddress::LocalHost, 0);
        QString error;
        QVERIFY2(receiver.Start(error), qPrintable(error));
        QVERIFY(receiver.BoundPort() != 0);
        const auto start = Clock::now();
        ArtNetSender sender(RunningClock(start, Offset("01:00:00:00", FrameRate::Fps25), FrameRate::Fps25),
                            QHostAddress::LocalHost, receiver.BoundPort());
        QVERIFY2(sender.Start(error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(chase.CurrentStatus().state, State::Locked, 2000);
        QCOMPARE(chase.CurrentStatus().rate, FrameRate::Fps25);
        QCOMPARE(chase.CurrentStatus().lastTimecode->hours, 1);
        // Offset by 01:00:00:00 in the chase too: then show time is the sender's.
        ChaseSettings s;
        s.offsetUs = Offset("01:00:00:00", FrameRate::Fps25);
        ChaseClock mapped(s);
        ArtNetReceiver second(mapped, QHostAddress::LocalHost, receiver.BoundPort());
        sender.Stop();
        receiver.Stop();
        QVERIFY2(second.Start(error), qPrintable(error));
        QVERIFY2(sender.Start(error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(mapped.CurrentStatus().state, State::Locked, 2000);
        QTest::qWait(200);
        // Within a frame even on a busy machine (the accuracy is the benchmark's): the offset maps
        // the sender's hour onto show time 0.
        QVERIFY2(std::abs(ChaseError(mapped, start)) < 40000,
                 qPrintable(QString::number(ChaseError(mapped, start))));
        sender.Stop();
        QTRY_COMPARE_WITH_TIMEOUT(mapped.CurrentStatus().state, State::Stopped, 2000);
        QVERIFY(!sender.Failed() && !second.Failed());
    }

    // Datagrams that are not timecode, or timecode that is no label at its rate, move nothing.
    void artNetIgnoresOtherPackets() {
        ChaseClock chase;
        ArtNetReceiver receiver(chase, QHostAddress::LocalHost, 0);
        QString error;
        QVERIFY2(receiver.Start(error), qPrintable(error));
        QUdpSocket out;
        out.setProxy(QNetworkProxy::NoProxy);
        QByteArray bad = EncodeArtNetTimecode(Timecode{1, 0, 0, 0}, FrameRate::Fps25);
        bad[14] = char(30); // frame 30 at 25
        for (int i = 0; i < 10; ++i) {
            out.writeDatagram(QByteArray("Art-Net\0\0\x50", 10), QHostAddress::LocalHost,
                              receiver.BoundPort());
            out.writeDatagram(bad, QHostAddress::LocalHost, receiver.BoundPort());
            QTest::qWait(40);
        }
        QCOMPARE(chase.CurrentStatus().state, State::Waiting);
        QVERIFY(!chase.CurrentStatus().lastTimecode);
    }

    void artNetBusyAddress() {
        ChaseClock chase;
        // An address this machine does not have.
        ArtNetReceiver receiver(chase, QHostAddress(QStringLiteral("203.0.113.7")), 0);
        QString error;
        QVERIFY(!receiver.Start(error));
        QVERIFY2(error.contains(QStringLiteral("203.0.113.7")), qPrintable(error));
    }

    // MIDI timecode written into a pseudo-terminal at the pace of 30 fps, joined in mid-cycle: the
    // receiver locks on it; a full frame elsewhere stops it with a new epoch.
    void mtcFromPty() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        ChaseClock chase;
        MtcReceiver receiver(chase, pty.SlavePath());
        QString error;
        QVERIFY2(receiver.Start(error), qPrintable(error));
        const FrameRate rate = FrameRate::Fps30;
        const double quarterUs = FrameMicroseconds(rate) / 4;
        const std::int64_t first = ToFrameCount(Timecode{0, 59, 59, 20}, rate);
        const auto start = Clock::now();
        for (int q = 3; q < 8 * 20; ++q) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(std::int64_t(q * quarterUs)));
            const std::uint8_t msg[2] = {
                0xF1, QuarterFrameData(FromFrameCount(first + std::int64_t(2) * (q / 8), rate), rate, q % 8)};
            QCOMPARE(::write(pty.Master(), msg, 2), ssize_t(2));
        }
        QTRY_COMPARE_WITH_TIMEOUT(chase.CurrentStatus().state, State::Locked, 1000);
        QCOMPARE(chase.CurrentStatus().rate, rate);
        QCOMPARE(chase.Read().epoch, std::uint64_t(1));
        const auto full = FullFrameMessage(Timecode{2, 0, 0, 0}, rate);
        QCOMPARE(::write(pty.Master(), full.data(), full.size()), ssize_t(full.size()));
        QTRY_COMPARE_WITH_TIMEOUT(chase.CurrentStatus().state, State::Stopped, 1000);
        QCOMPARE(chase.Read().epoch, std::uint64_t(2));
        QCOMPARE(chase.Read().positionUs, ToMicroseconds(Timecode{2, 0, 0, 0}, rate));
        // The other side going away ends the receiver with a German error.
        pty.CloseMaster();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.Failed(), 2000);
        QVERIFY2(receiver.Error().contains(pty.SlavePath()), qPrintable(receiver.Error()));
    }

    // Our MIDI timecode sender into a pseudo-terminal: a full frame first, then quarter frames in
    // order whose labels run with the sender's clock.
    void mtcSenderToPty() {
        PtyPair pty;
        QVERIFY(pty.IsValid());
        const FrameRate rate = FrameRate::Fps25;
        const auto start = Clock::now();
        MtcSender sender(RunningClock(start, Offset("10:00:00:00", rate), rate), pty.SlavePath());
        QString error;
        QVERIFY2(sender.Start(error), qPrintable(error));
        const QByteArray bytes = pty.Read(10 + 2 * 40, 3000);
        sender.Stop();
        QCOMPARE(bytes.size(), 10 + 2 * 40);
        MtcParser parser;
        std::vector<MtcPosition> heard;
        for (const char b : bytes)
            if (const auto p = parser.Feed(std::uint8_t(b)))
                heard.push_back(*p);
        QVERIFY(heard.size() >= 10);
        QCOMPARE(heard.front().kind, MtcPosition::Kind::FullFrame);
        QCOMPARE(heard.front().tc.hours, 10);
        const std::int64_t base = ToFrameCount(Timecode{10, 0, 0, 0}, rate);
        // The first cycle begins on the first even frame after the start.
        QCOMPARE(ToFrameCount(heard[1].tc, rate) - base, std::int64_t(2));
        for (std::size_t i = 2; i < heard.size(); ++i)
            QCOMPARE(ToFrameCount(heard[i].tc, rate) * 4 + heard[i].quarters -
                         (ToFrameCount(heard[i - 1].tc, rate) * 4 + heard[i - 1].quarters),
                     std::int64_t(4));
    }

    // Raw MIDI devices (/dev/snd/midiC*D*) cannot be tested here: containers have no /dev/snd.
    // What can be: a device that is not there is refused with a German error naming it.
    void rawMidiMissing() {
        ChaseClock chase;
        MtcReceiver receiver(chase, QStringLiteral("/dev/snd/midiC9D9"));
        QString error;
        QVERIFY(!receiver.Start(error));
        QVERIFY2(error.contains(QStringLiteral("/dev/snd/midiC9D9")), qPrintable(error));
    }

    // LTC through the ALSA capture path: samples written into the FIFO behind an ALSA PCM of type
    // file (null device below it), at the pace of the signal. Proves the path: decoded, the rate
    // told from the signal, locked.
    void ltcThroughAlsaCapture() {
        const QByteArray fifo = m_dir.filePath(QStringLiteral("in.fifo")).toLocal8Bit();
        // Opened for reading and writing, so that ALSA's open of the reading end does not wait.
        const int fd = ::open(fifo.constData(), O_RDWR);
        QVERIFY(fd >= 0);
        ChaseClock chase;
        LtcReceiver receiver(chase, QStringLiteral("ltcin"));
        QString error;
        QVERIFY2(receiver.Start(error), qPrintable(error));
        LtcEncoder encoder(48000, FrameRate::Fps25);
        encoder.SetTimecode(Timecode{5, 0, 0, 0});
        std::vector<std::int16_t> samples;
        for (int i = 0; i < 50; ++i)
            encoder.EncodeFrame(samples);
        const auto start = Clock::now();
        for (std::size_t at = 0; at < samples.size(); at += 240) {
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(std::int64_t(at) * 1000000 / 48000));
            const std::size_t n = std::min<std::size_t>(240, samples.size() - at);
            QCOMPARE(::write(fd, samples.data() + at, n * 2), ssize_t(n * 2));
        }
        QTRY_VERIFY_WITH_TIMEOUT(chase.CurrentStatus().lastTimecode.has_value(), 2000);
        QCOMPARE(receiver.Rate(), FrameRate::Fps25);
        QCOMPARE(chase.CurrentStatus().rate, FrameRate::Fps25);
        QCOMPARE(chase.CurrentStatus().lastTimecode->hours, 5);
        QVERIFY(chase.Read().epoch >= 1);
        // The file plugin reads the FIFO with a blocking read, where a sound card would go on
        // delivering: keep silence flowing so that the receiver's last read returns and Stop can end it.
        std::atomic<bool> fed{true};
        std::thread silence([fd, &fed] {
            const std::vector<std::int16_t> zeros(240, 0);
            while (fed.load() && ::write(fd, zeros.data(), zeros.size() * 2) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        receiver.Stop();
        fed = false;
        silence.join();
        ::close(fd);
        QVERIFY(!receiver.Failed());
    }

    // LTC out through ALSA into a file (PCM of type file): decoded, consecutive labels from the
    // sender's clock, one frame's samples apart (plus at most the one a frame that keeps step; the
    // null device below plays at once, which reads as a card running fast).
    void ltcSenderThroughAlsa() {
        const FrameRate rate = FrameRate::Fps25;
        const auto start = Clock::now();
        LtcSender sender(RunningClock(start, Offset("03:00:00:00", rate), rate), QStringLiteral("ltcout"));
        QString error;
        QVERIFY2(sender.Start(error), qPrintable(error));
        QTest::qWait(1000);
        sender.Stop();
        QVERIFY(!sender.Failed());
        QFile out(m_dir.filePath(QStringLiteral("out.raw")));
        QVERIFY(out.open(QIODevice::ReadOnly));
        const QByteArray raw = out.readAll();
        QVERIFY2(raw.size() > 48000, qPrintable(QString::number(raw.size())));
        LtcDecoder decoder(48000);
        decoder.Write(reinterpret_cast<const std::int16_t*>(raw.constData()), int(raw.size() / 2));
        std::vector<LtcFrame> frames;
        while (const auto f = decoder.Read())
            frames.push_back(*f);
        QVERIFY2(frames.size() >= 10, qPrintable(QString::number(frames.size())));
        QCOMPARE(frames.front().tc.hours, 3);
        QVERIFY(frames.front().tc.seconds == 0);
        for (std::size_t i = 1; i < frames.size(); ++i) {
            QCOMPARE(ToFrameCount(frames[i].tc, rate), ToFrameCount(frames[i - 1].tc, rate) + 1);
            // (libltc dates the first frame after silence a few samples off.)
            QVERIFY2(std::abs(frames[i].startSample - frames[i - 1].startSample - 1920) <= 4,
                     qPrintable(QStringLiteral("frame %1 after %2 samples")
                                    .arg(i)
                                    .arg(frames[i].startSample - frames[i - 1].startSample)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTimecodeIo)
#include "tst_timecodeio.moc"
