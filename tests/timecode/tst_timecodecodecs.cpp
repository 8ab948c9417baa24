#include "artnet.h"
#include "ltccodec.h"
#include "mtc.h"
#include "timecode.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace timecode;

Q_DECLARE_METATYPE(timecode::FrameRate)
Q_DECLARE_METATYPE(timecode::Timecode)

namespace {

// Every quarter-frame byte pair of the cycles from firstFrame on, as a sender writes them: cycle c
// carries the label of frame firstFrame + 2c, piece k goes out k quarter frames after it began.
std::vector<std::uint8_t> QuarterFrames(std::int64_t firstFrame, int cycles, FrameRate rate) {
    std::vector<std::uint8_t> bytes;
    for (int c = 0; c < cycles; ++c) {
        const Timecode tc = FromFrameCount(firstFrame + std::int64_t(2) * c, rate);
        for (int piece = 0; piece < 8; ++piece) {
            bytes.push_back(0xF1);
            bytes.push_back(QuarterFrameData(tc, rate, piece));
        }
    }
    return bytes;
}

// The source's position in quarter frames since midnight for each position the parser gives, and
// the index of the byte that gave it.
struct Heard {
    std::vector<std::int64_t> quarters;
    std::vector<std::size_t> at;
};

Heard Parse(MtcParser& parser, const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
    Heard h;
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (const auto p = parser.Feed(bytes[i])) {
            h.quarters.push_back(ToFrameCount(p->tc, p->rate) * 4 + p->quarters);
            h.at.push_back(i);
        }
    return h;
}

} // namespace

class TestTimecodeCodecs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void frameCount_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("frames");
        QTest::newRow("midnight") << FrameRate::Fps25 << "00:00:00:00" << qint64(0);
        QTest::newRow("one hour at 25") << FrameRate::Fps25 << "01:00:00:00" << qint64(90000);
        QTest::newRow("last of the day at 24") << FrameRate::Fps24 << "23:59:59:23" << qint64(2073599);
        QTest::newRow("last of the day at 30") << FrameRate::Fps30 << "23:59:59:29" << qint64(2591999);
        QTest::newRow("df before the first drop") << FrameRate::Fps2997Drop << "00:00:59:29" << qint64(1799);
        QTest::newRow("df after the first drop") << FrameRate::Fps2997Drop << "00:01:00:02" << qint64(1800);
        QTest::newRow("df tenth minute keeps 00") << FrameRate::Fps2997Drop << "00:10:00:00" << qint64(17982);
        QTest::newRow("df eleventh minute drops") << FrameRate::Fps2997Drop << "00:11:00:02" << qint64(19782);
        QTest::newRow("df one hour") << FrameRate::Fps2997Drop << "01:00:00:00" << qint64(107892);
        QTest::newRow("df last of the day") << FrameRate::Fps2997Drop << "23:59:59:29" << qint64(2589407);
    }
    void frameCount() {
        QFETCH(FrameRate, rate);
        QFETCH(QString, text);
        QFETCH(qint64, frames);
        QString error;
        const auto tc = FromText(text, rate, error);
        QVERIFY2(tc, qPrintable(error));
        QCOMPARE(ToFrameCount(*tc, rate), frames);
        QCOMPARE(ToText(FromFrameCount(frames, rate)), text);
    }

    // Every frame of a day, each rate: the label after a frame is the next valid label, and counting
    // it back gives the frame; hour and midnight roll over.
    void wholeDay_data() {
        QTest::addColumn<FrameRate>("rate");
        for (const FrameRate r :
             {FrameRate::Fps24, FrameRate::Fps25, FrameRate::Fps2997Drop, FrameRate::Fps30})
            QTest::newRow(qPrintable(RateText(r))) << r;
    }
    void wholeDay() {
        QFETCH(FrameRate, rate);
        Timecode prev = FromFrameCount(-1, rate);
        QCOMPARE(prev, (Timecode{23, 59, 59, NominalFps(rate) - 1}));
        for (std::int64_t n = 0; n < FramesPerDay(rate); ++n) {
            const Timecode tc = FromFrameCount(n, rate);
            if (!IsValid(tc, rate) || ToFrameCount(tc, rate) != n)
                QFAIL(qPrintable(QStringLiteral("frame %1 gives %2").arg(n).arg(ToText(tc))));
            // The next label by hand: frames, then seconds, minutes, hours carry; drop-frame skips.
            Timecode want = prev;
            if (++want.frames == NominalFps(rate)) {
                want.frames = 0;
                if (++want.seconds == 60) {
                    want.seconds = 0;
                    if (++want.minutes == 60) {
                        want.minutes = 0;
                        want.hours = (want.hours + 1) % 24;
                    }
                    if (IsDropFrame(rate) && want.minutes % 10 != 0)
                        want.frames = 2;
                }
            }
            if (tc != want)
                QFAIL(qPrintable(QStringLiteral("after %1 came %2").arg(ToText(prev), ToText(tc))));
            prev = tc;
        }
        QCOMPARE(FromFrameCount(FramesPerDay(rate), rate), Timecode{});
    }

    void microseconds_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<qint64>("us");
        QTest::newRow("25: one second") << FrameRate::Fps25 << qint64(25) << qint64(1000000);
        QTest::newRow("24: one frame") << FrameRate::Fps24 << qint64(1) << qint64(41667);
        QTest::newRow("30: one hour") << FrameRate::Fps30 << qint64(108000) << qint64(3600000000);
        QTest::newRow("df: 30 frames take 1.001 s")
            << FrameRate::Fps2997Drop << qint64(30) << qint64(1001000);
        QTest::newRow("df: one hour of labels")
            << FrameRate::Fps2997Drop << qint64(107892) << qint64(3599996400);
        QTest::newRow("before midnight") << FrameRate::Fps25 << qint64(-1) << qint64(-40000);
    }
    void microseconds() {
        QFETCH(FrameRate, rate);
        QFETCH(qint64, frames);
        QFETCH(qint64, us);
        QCOMPARE(FrameToMicroseconds(frames, rate), us);
        QCOMPARE(MicrosecondsToFrame(us, rate), frames);
        // Just before the frame's start is still the frame before.
        QCOMPARE(MicrosecondsToFrame(us - 1, rate), frames - 1);
    }

    void badText_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("no frames") << FrameRate::Fps25 << "01:00:00";
        QTest::newRow("one digit") << FrameRate::Fps25 << "1:00:00:00";
        QTest::newRow("letters") << FrameRate::Fps25 << "01:0a:00:00";
        QTest::newRow("frame 25 at 25") << FrameRate::Fps25 << "00:00:00:25";
        QTest::newRow("hour 24") << FrameRate::Fps30 << "24:00:00:00";
        QTest::newRow("minute 60") << FrameRate::Fps30 << "00:60:00:00";
        QTest::newRow("dropped label") << FrameRate::Fps2997Drop << "00:01:00:01";
    }
    void badText() {
        QFETCH(FrameRate, rate);
        QFETCH(QString, text);
        QString error;
        QVERIFY(!FromText(text, rate, error));
        QVERIFY2(error.contains(text), qPrintable(error));
    }

    void dropFrameSeparator() {
        QString error;
        QCOMPARE(FromText(QStringLiteral("00:10:00;00"), FrameRate::Fps2997Drop, error),
                 (Timecode{0, 10, 0, 0}));
        QCOMPARE(RateFromText(QStringLiteral("29.97")), FrameRate::Fps2997Drop);
        QCOMPARE(RateFromText(QStringLiteral("26")), std::nullopt);
    }

    // MIDI timecode from a sender, each rate, across second, minute, hour and midnight: a position
    // every two quarter-frame pieces out of four (pieces 3 and 7), each exactly where the sender stood.
    void mtcRunning_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<QString>("start");
        QTest::newRow("25 over a minute") << FrameRate::Fps25 << "00:00:59:20";
        QTest::newRow("24 over an hour") << FrameRate::Fps24 << "00:59:59:18";
        QTest::newRow("30 over midnight") << FrameRate::Fps30 << "23:59:59:20";
        QTest::newRow("df over a dropping minute") << FrameRate::Fps2997Drop << "00:00:59:20";
        QTest::newRow("df over a tenth minute") << FrameRate::Fps2997Drop << "00:09:59:20";
    }
    void mtcRunning() {
        QFETCH(FrameRate, rate);
        QFETCH(QString, start);
        QString error;
        const std::int64_t first = ToFrameCount(*FromText(start, rate, error), rate);
        const auto bytes = QuarterFrames(first, 12, rate);
        MtcParser parser;
        const Heard h = Parse(parser, bytes);
        // The first full cycle at piece 7, then pieces 3 and 7 of each of the eleven after it.
        QCOMPARE(h.quarters.size(), std::size_t(1 + 2 * 11));
        for (std::size_t i = 0; i < h.quarters.size(); ++i) {
            // Byte pair p (its data byte at 2p + 1) went out p quarter frames after the first frame.
            const std::int64_t sent = first * 4 + std::int64_t(h.at[i] - 1) / 2;
            const std::int64_t day = FramesPerDay(rate) * 4;
            QCOMPARE(h.quarters[i], sent % day);
        }
    }

    // A receiver that joins in mid-cycle, or loses a piece, learns nothing from that cycle: assembling
    // the pieces as they come would pair the new minute's frames and seconds with the old minute and
    // jump a minute back, or join the new minute's digits to the old seconds.
    void mtcSplicedCycles_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("skipByte"); // -1: none
        QTest::addColumn<int>("fromByte");
        QTest::newRow("join at piece 4 before a minute") << "00:00:59:22" << -1 << 8;
        QTest::newRow("join at piece 1 before an hour") << "00:59:59:22" << -1 << 2;
        QTest::newRow("piece 5 lost at a minute") << "00:00:59:24" << 11 << 0;
        QTest::newRow("piece 2 lost at a second") << "00:00:10:22" << 5 << 0;
    }
    void mtcSplicedCycles() {
        QFETCH(QString, start);
        QFETCH(int, skipByte);
        QFETCH(int, fromByte);
        const FrameRate rate = FrameRate::Fps25;
        QString error;
        const std::int64_t first = ToFrameCount(*FromText(start, rate, error), rate);
        auto bytes = QuarterFrames(first, 6, rate);
        if (skipByte >= 0)
            bytes.erase(bytes.begin() + skipByte - 1, bytes.begin() + skipByte + 1);
        MtcParser parser;
        const Heard h = Parse(parser, bytes, std::size_t(fromByte));
        QVERIFY(!h.quarters.empty());
        // Nothing from the broken first cycle: the first position is the second cycle's piece 7.
        QCOMPARE(h.quarters.front(), (first + 2) * 4 + 7);
        for (std::size_t i = 1; i < h.quarters.size(); ++i)
            QCOMPARE(h.quarters[i] - h.quarters[i - 1], std::int64_t(4)); // one frame apart
    }

    void mtcBytesBetween() {
        const FrameRate rate = FrameRate::Fps30;
        auto bytes = QuarterFrames(100, 2, rate);
        // A clock byte inside a quarter-frame message, active sensing between two.
        bytes.insert(bytes.begin() + 13, 0xF8);
        bytes.insert(bytes.begin() + 4, 0xFE);
        MtcParser parser;
        const Heard h = Parse(parser, bytes);
        QCOMPARE(h.quarters.size(), std::size_t(3));
        QCOMPARE(h.quarters.back(), 102 * 4 + 7);
        // A note-on between a quarter frame's status and its data takes the piece away: that cycle
        // gives nothing.
        auto broken = QuarterFrames(100, 1, rate);
        broken.insert(broken.begin() + 5, {0x90, 0x40, 0x7F});
        MtcParser fresh;
        QVERIFY(Parse(fresh, broken).quarters.empty());
    }

    void mtcFullFrame_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<Timecode>("tc");
        QTest::newRow("25") << FrameRate::Fps25 << Timecode{1, 2, 3, 4};
        QTest::newRow("df") << FrameRate::Fps2997Drop << Timecode{23, 59, 59, 29};
        QTest::newRow("24") << FrameRate::Fps24 << Timecode{10, 0, 0, 23};
    }
    void mtcFullFrame() {
        QFETCH(FrameRate, rate);
        QFETCH(Timecode, tc);
        const auto msg = FullFrameMessage(tc, rate);
        QCOMPARE(int(msg[5]), (int(rate) << 5) | tc.hours);
        MtcParser parser;
        std::optional<MtcPosition> got;
        for (const std::uint8_t b : msg) {
            QVERIFY(!got);
            got = parser.Feed(b);
        }
        QVERIFY(got);
        QCOMPARE(got->kind, MtcPosition::Kind::FullFrame);
        QCOMPARE(got->tc, tc);
        QCOMPARE(got->rate, rate);
        // Another universal real-time message of the same length is no full frame.
        auto other = msg;
        other[3] = 0x02;
        MtcParser second;
        for (const std::uint8_t b : other)
            QVERIFY(!second.Feed(b));
    }

    void artNetLayout() {
        const QByteArray d = EncodeArtNetTimecode(Timecode{1, 2, 3, 4}, FrameRate::Fps2997Drop, 7);
        QCOMPARE(d.toHex(' '), QByteArray("41 72 74 2d 4e 65 74 00 00 97 00 0e 00 07 04 03 02 01 02"));
        const auto p = ParseArtNetTimecode(d);
        QVERIFY(p);
        QCOMPARE(p->tc, (Timecode{1, 2, 3, 4}));
        QCOMPARE(p->rate, FrameRate::Fps2997Drop);
        QCOMPARE(p->streamId, 7);
        // A later protocol may append bytes.
        QVERIFY(ParseArtNetTimecode(d + QByteArray(4, '\0')));
    }

    void artNetRefused_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("value");
        QTest::newRow("not Art-Net") << 0 << int('B');
        QTest::newRow("OpDmx") << 9 << 0x50;
        QTest::newRow("protocol 13") << 11 << 13;
        QTest::newRow("frame 25 at 25") << 14 << 25;
        QTest::newRow("hour 24") << 17 << 24;
        QTest::newRow("type 4") << 18 << 4;
        QTest::newRow("too short") << 18 << -1;
    }
    void artNetRefused() {
        QFETCH(int, index);
        QFETCH(int, value);
        QByteArray d = EncodeArtNetTimecode(Timecode{1, 2, 3, 4}, FrameRate::Fps25);
        if (value < 0)
            d.truncate(index);
        else
            d[index] = char(value);
        QVERIFY(!ParseArtNetTimecode(d));
    }

    // libltc round trip at each rate: the labels come back in order, each frame starts where the
    // encoder put it, and the rate is told from the frames' length (29.97 without drop frame as 30).
    void ltcRoundTrip_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<double>("sampleRate");
        QTest::addColumn<FrameRate>("detected");
        QTest::newRow("24") << FrameRate::Fps24 << 48000.0 << FrameRate::Fps24;
        QTest::newRow("25") << FrameRate::Fps25 << 48000.0 << FrameRate::Fps25;
        QTest::newRow("30") << FrameRate::Fps30 << 44100.0 << FrameRate::Fps30;
        QTest::newRow("29.97 df") << FrameRate::Fps2997Drop << 48000.0 << FrameRate::Fps2997Drop;
        QTest::newRow("29.97 non-drop reads as 30")
            << FrameRate::Fps30 << 48000.0 * 1.001 << FrameRate::Fps30;
    }
    void ltcRoundTrip() {
        QFETCH(FrameRate, rate);
        QFETCH(double, sampleRate);
        QFETCH(FrameRate, detected);
        const std::int64_t first = ToFrameCount(Timecode{0, 0, 59, NominalFps(rate) - 5}, rate);
        LtcEncoder encoder(sampleRate, rate);
        encoder.SetTimecode(FromFrameCount(first, rate));
        std::vector<std::int16_t> samples;
        std::vector<std::int64_t> starts;
        for (int i = 0; i < 40; ++i) {
            starts.push_back(std::int64_t(samples.size()));
            encoder.EncodeFrame(samples);
        }
        const int rateHz = int(std::lround(sampleRate));
        LtcDecoder decoder(rateHz);
        LtcRateDetector detector(rateHz);
        std::optional<FrameRate> told;
        int decoded = 0;
        std::int64_t last = -1;
        // In capture-sized pieces.
        for (std::size_t at = 0; at < samples.size(); at += 256) {
            decoder.Write(samples.data() + at, int(std::min<std::size_t>(256, samples.size() - at)));
            while (const auto f = decoder.Read()) {
                const std::int64_t n = ToFrameCount(f->tc, rate);
                const std::int64_t index = n - first;
                QVERIFY2(index >= 0 && index < 40, qPrintable(ToText(f->tc)));
                QCOMPARE(f->dropFrame, IsDropFrame(rate));
                // libltc places a frame's start within a bit's length of where it lay.
                const double bitSamples = sampleRate / NominalFps(rate) / 80;
                QVERIFY2(std::abs(double(f->startSample - starts[std::size_t(index)])) <= bitSamples,
                         qPrintable(QString::number(f->startSample - starts[std::size_t(index)])));
                if (last >= 0)
                    QCOMPARE(index, last + 1);
                last = index;
                ++decoded;
                if (const auto r = detector.Feed(*f))
                    told = r;
            }
        }
        QVERIFY2(decoded >= 38, qPrintable(QString::number(decoded)));
        QCOMPARE(told, detected);
    }
};

QTEST_GUILESS_MAIN(TestTimecodeCodecs)
#include "tst_timecodecodecs.moc"
