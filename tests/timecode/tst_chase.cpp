#include "chase.h"
#include "chaseharness.h"
#include "mtc.h"

#include <QTest>

#include <random>

using namespace timecode;
using namespace chasetest;
using State = playback::ClockReading::State;

Q_DECLARE_METATYPE(timecode::FrameRate)

namespace {

std::int64_t FrameCount(const char* text, FrameRate rate) {
    QString error;
    return ToFrameCount(*FromText(QString::fromLatin1(text), rate, error), rate);
}

} // namespace

class TestChase : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The fourth consecutive frame locks; the position then runs with the source, and the reading
    // starts where the run began.
    void lock_data() {
        QTest::addColumn<FrameRate>("rate");
        for (const FrameRate r :
             {FrameRate::Fps24, FrameRate::Fps25, FrameRate::Fps2997Drop, FrameRate::Fps30})
            QTest::newRow(qPrintable(RateText(r))) << r;
    }
    void lock() {
        QFETCH(FrameRate, rate);
        Harness h({}, rate);
        const std::int64_t first = FrameCount("01:00:00:00", rate);
        const double f = h.FrameUs();
        for (int i = 0; i < 3; ++i) {
            h.Frame(first + i, At(i * f));
            QCOMPARE(h.chase.CurrentState(), State::Waiting);
        }
        h.Frame(first + 3, At(3 * f));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QCOMPARE(h.chase.Reading().epoch, std::uint64_t(1));
        QCOMPARE(h.chase.Rate(), rate);
        QCOMPARE(h.chase.Reading().positionUs, FrameToMicroseconds(first, rate));
        QCOMPARE(h.chase.Reading().at, At(0));
        h.Play(first + 4, 100, At(4 * f));
        h.RunTo(At(103.5 * f));
        QVERIFY(std::abs(h.Position() - (FrameToMicroseconds(first, rate) + std::int64_t(103.5 * f))) <= 1);
    }

    // Frames that are not one frame apart in time and label start the count again.
    void lockNeedsConsecutiveFrames_data() {
        QTest::addColumn<QList<double>>("arrivals"); // in frames
        QTest::addColumn<QList<int>>("frames");
        QTest::addColumn<bool>("locks");
        QTest::newRow("in step") << QList<double>{0, 1, 2, 3} << QList<int>{0, 1, 2, 3} << true;
        QTest::newRow("a frame skipped in time and label")
            << QList<double>{0, 1, 3, 4} << QList<int>{0, 1, 3, 4} << true;
        QTest::newRow("label repeats") << QList<double>{0, 1, 2, 3} << QList<int>{0, 1, 1, 2} << false;
        QTest::newRow("label runs ahead of time")
            << QList<double>{0, 1, 2, 3} << QList<int>{0, 1, 3, 4} << false;
        QTest::newRow("backwards") << QList<double>{0, 1, 2, 3} << QList<int>{3, 2, 1, 0} << false;
        QTest::newRow("three frames then a gap")
            << QList<double>{0, 1, 2, 5} << QList<int>{0, 1, 2, 5} << false;
        QTest::newRow("late by more than half a frame")
            << QList<double>{0, 1, 2, 3.6} << QList<int>{0, 1, 2, 3} << false;
    }
    void lockNeedsConsecutiveFrames() {
        QFETCH(QList<double>, arrivals);
        QFETCH(QList<int>, frames);
        QFETCH(bool, locks);
        Harness h({}, FrameRate::Fps25);
        for (int i = 0; i < arrivals.size(); ++i)
            h.Frame(1000 + frames[i], At(arrivals[i] * h.FrameUs()));
        QCOMPARE(h.chase.CurrentState() == State::Locked, locks);
    }

    // A dropout: half a frame after the missing frame the chase runs on alone for the set number
    // of frames, then stops and holds; the next frame in step locks again only after four.
    void freewheelThenStop_data() {
        QTest::addColumn<int>("freewheel");
        QTest::newRow("default 10") << 10;
        QTest::newRow("3") << 3;
        QTest::newRow("none") << 0;
    }
    void freewheelThenStop() {
        QFETCH(int, freewheel);
        ChaseSettings s;
        s.freewheelFrames = freewheel;
        Harness h(s, FrameRate::Fps25);
        const double f = h.FrameUs();
        h.Play(0, 10, At(0));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        h.RunTo(At(9 * f + 1.5 * f - 1000));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        h.RunTo(At(9 * f + 1.5 * f + 1000));
        QCOMPARE(h.chase.CurrentState(), freewheel > 0 ? State::Freewheel : State::Stopped);
        if (freewheel > 0) {
            // Running on with the source's pace.
            h.RunTo(At((9 + freewheel) * f));
            QVERIFY(std::abs(h.Position() - std::int64_t((9 + freewheel) * f)) <= 1);
            QCOMPARE(h.chase.CurrentState(), State::Freewheel);
            h.RunTo(At((10 + freewheel) * f + 1000));
            QCOMPARE(h.chase.CurrentState(), State::Stopped);
        }
        const std::int64_t held = h.Position();
        // Held where the source would have been after the freewheel frames.
        QCOMPARE(held, std::int64_t((10 + freewheel) * f));
        h.RunTo(At(100 * f));
        QCOMPARE(h.Position(), held);
        QVERIFY(!h.chase.Reading().Sending());
    }

    // Jumps of two frames or more, forward and back: the first frame of the jump holds the
    // position (no cue the source skipped goes out), the second relocates with a new epoch from the
    // first. Smaller errors move the position within the epoch.
    void jumps_data() {
        QTest::addColumn<int>("jump"); // frames beyond where the source would have been
        QTest::addColumn<bool>("relocates");
        QTest::newRow("+2 frames") << 2 << true;
        QTest::newRow("-2 frames") << -2 << true;
        QTest::newRow("+1 minute") << 1500 << true;
        QTest::newRow("-1 hour") << -90000 << true;
        QTest::newRow("+1 frame") << 1 << false;
        QTest::newRow("-1 frame") << -1 << false;
    }
    void jumps() {
        QFETCH(int, jump);
        QFETCH(bool, relocates);
        Harness h({}, FrameRate::Fps25);
        const double f = h.FrameUs();
        const std::int64_t first = FrameCount("02:00:00:00", h.rate);
        h.Play(first, 20, At(0));
        const std::uint64_t epoch = h.chase.Reading().epoch;
        const std::int64_t target = first + 20 + jump;
        h.Frame(target, At(20 * f));
        QCOMPARE(h.chase.Reading().Sending(), !relocates);
        h.Frame(target + 1, At(21 * f));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QCOMPARE(h.chase.Reading().epoch, relocates ? epoch + 1 : epoch);
        if (relocates) {
            QCOMPARE(h.chase.Reading().positionUs, FrameToMicroseconds(target, h.rate));
            QCOMPARE(h.chase.Reading().at, At(20 * f));
        }
        QVERIFY(std::abs(h.Position() - FrameToMicroseconds(target + 1, h.rate)) <= 1);
    }

    // One stray frame between frames in step is not followed.
    void strayFrameIgnored() {
        Harness h({}, FrameRate::Fps25);
        const double f = h.FrameUs();
        h.Play(5000, 10, At(0));
        const std::uint64_t epoch = h.chase.Reading().epoch;
        h.Frame(90000, At(10 * f));
        QVERIFY(!h.chase.Reading().Sending());
        h.Play(5011, 3, At(11 * f));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QCOMPARE(h.chase.Reading().epoch, epoch);
        QVERIFY(std::abs(h.Position() - FrameToMicroseconds(5013, h.rate)) <= 1);
    }

    // A steady error under a frame is slewed away, at most a millisecond per frame; one of a frame
    // or more is corrected at once.
    void slew_data() {
        QTest::addColumn<double>("offsetUs");
        QTest::addColumn<double>("maxStepUs");
        QTest::addColumn<int>("framesToConverge");
        QTest::newRow("source 3.5 ms ahead") << 3500.0 << 1000.0 << 4;
        QTest::newRow("source 2.2 ms behind") << -2200.0 << 1000.0 << 3;
        QTest::newRow("half a millisecond") << 500.0 << 1000.0 << 1;
        QTest::newRow("a frame and a half ahead") << 60000.0 << 60000.0 << 1;
        QTest::newRow("a frame and a quarter behind") << -50000.0 << 50000.0 << 1;
    }
    void slew() {
        QFETCH(double, offsetUs);
        QFETCH(double, maxStepUs);
        QFETCH(int, framesToConverge);
        Harness h({}, FrameRate::Fps25);
        h.Play(0, 10, At(0));
        const std::uint64_t epoch = h.chase.Reading().epoch;
        // From frame 10 on the source stands offsetUs further at the same instants.
        double previous = std::abs(offsetUs);
        for (int i = 10; i < 30; ++i) {
            h.Frame(i, At(i * 40000.0), offsetUs);
            h.RunTo(At((i + 1) * 40000.0 - 1));
            const double source = i * 40000.0 + offsetUs + 39999;
            const double error = std::abs(source - double(h.Position()));
            QVERIFY2(
                error <= previous + 2 && previous - error <= maxStepUs + 2,
                qPrintable(QStringLiteral("frame %1: error %2 after %3").arg(i).arg(error).arg(previous)));
            if (i - 10 + 1 >= framesToConverge)
                QVERIFY2(error <= 2, qPrintable(QStringLiteral("frame %1: error %2").arg(i).arg(error)));
            previous = error;
        }
        QCOMPARE(h.chase.Reading().epoch, epoch);
        QCOMPARE(h.chase.CurrentState(), State::Locked);
    }

    // Over an hour's and midnight's roll-over the position runs on in one epoch; with the offset at
    // 23:00:00:00, 00:00:10:00 is one hour and ten seconds of show time. Drop-frame labels skip
    // without a step in the position.
    void rollOver_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("start");
        QTest::newRow("midnight at 25") << FrameRate::Fps25 << "23:00:00:00"
                                        << "23:59:55:00";
        QTest::newRow("midnight at 29.97 df") << FrameRate::Fps2997Drop << "23:00:00:00"
                                              << "23:59:55:00";
        QTest::newRow("hour at 24") << FrameRate::Fps24 << "00:00:00:00"
                                    << "00:59:55:00";
        QTest::newRow("df minute") << FrameRate::Fps2997Drop << "00:00:00:00"
                                   << "00:00:55:00";
        QTest::newRow("df tenth minute") << FrameRate::Fps2997Drop << "00:00:00:00"
                                         << "00:09:55:00";
    }
    void rollOver() {
        QFETCH(FrameRate, rate);
        QFETCH(QString, offset);
        QFETCH(QString, start);
        QString error;
        ChaseSettings s;
        s.offsetUs = ToMicroseconds(*FromText(offset, rate, error), rate);
        Harness h(s, rate);
        const std::int64_t first = ToFrameCount(*FromText(start, rate, error), rate);
        const int frames = 10 * NominalFps(rate);
        h.Play(first, frames, At(0));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QCOMPARE(h.chase.Reading().epoch, std::uint64_t(1));
        // The last label, past the roll-over, has its show time follow on from the first's.
        const std::int64_t want = FrameToMicroseconds(first + frames - 1, rate) - s.offsetUs;
        QVERIFY2(std::abs(h.Position() - want) <= 1, qPrintable(QString::number(h.Position() - want)));
    }

    // Wrong rates: a stream whose labels run far from the pace it claims never locks; one a few per
    // cent off locks and is followed by its labels, never more than a frame away, in one epoch.
    void wrongRates_data() {
        QTest::addColumn<FrameRate>("claimed");
        QTest::addColumn<double>("paceFps");
        QTest::addColumn<bool>("locks");
        QTest::newRow("25 labels at 30 a second") << FrameRate::Fps25 << 30.0 << false;
        QTest::newRow("30 labels at 25 a second") << FrameRate::Fps30 << 25.0 << false;
        QTest::newRow("30 labels at 24 a second") << FrameRate::Fps30 << 24.0 << false;
        QTest::newRow("25 labels at 24 a second") << FrameRate::Fps25 << 24.0 << true;
        QTest::newRow("24 labels at 25 a second") << FrameRate::Fps24 << 25.0 << true;
    }
    void wrongRates() {
        QFETCH(FrameRate, claimed);
        QFETCH(double, paceFps);
        QFETCH(bool, locks);
        Harness h({}, claimed);
        const double period = 1e6 / paceFps;
        for (int i = 0; i < 500; ++i) {
            h.Frame(i, At(i * period));
            if (!locks) {
                QVERIFY2(h.chase.CurrentState() == State::Waiting, qPrintable(QString::number(i)));
                continue;
            }
            if (i < 3)
                continue;
            QCOMPARE(h.chase.CurrentState(), State::Locked);
            QCOMPARE(h.chase.Reading().epoch, std::uint64_t(1));
            h.RunTo(At((i + 1) * period - 1));
            const double label =
                double(FrameToMicroseconds(i, claimed)) + (period - 1) * h.FrameUs() / period;
            // At most a frame off, plus what one frame's pace difference adds before the next label.
            QVERIFY2(std::abs(double(h.Position()) - label) <=
                         h.FrameUs() + std::abs(period - h.FrameUs()) + 1,
                     qPrintable(QString::number(i)));
        }
    }
    void rateChange() {
        Harness h({}, FrameRate::Fps25);
        h.Play(0, 10, At(0));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        // The source switches to 30 at the same time of day.
        h.rate = FrameRate::Fps30;
        h.Play(12, 3, At(400000));
        QCOMPARE(h.chase.CurrentState(), State::Stopped);
        h.Frame(15, At(400000 + 3 * 1e6 / 30));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QCOMPARE(h.chase.Rate(), FrameRate::Fps30);
    }

    // Stop and resume, full-frame locates: a cue goes out once for each pass of the source over it.
    // Cues lie in the middle of 25 fps frames.
    void stopAndResume_data() {
        QTest::addColumn<int>("resumeAt");     // frame number the source resumes at
        QTest::addColumn<bool>("locateFirst"); // a full frame at the resume point before the frames
        QTest::addColumn<bool>("newEpoch");
        QTest::addColumn<QList<int>>("sends"); // per cue in frames 0..59
        QTest::addColumn<bool>("strayFirst");  // one frame at resumeAt - 1 as the source stops
        QList<int> once(60, 1);
        QTest::newRow("same place") << 40 << false << false << once << false;
        QTest::newRow("same place, located") << 40 << true << false << once << false;
        QTest::newRow("a frame back") << 39 << false << false << once << false;
        // The source jumped back to frame 29 and went quiet: the chase held at 40 and ran no
        // freewheel; the run after the lone frame shows the source was there.
        QList<int> back = once;
        for (int i = 29; i < 40; ++i)
            back[i] = 2;
        QTest::newRow("one frame ten back, quiet, on from there") << 30 << false << true << back << true;
        QList<int> backTwo = once;
        for (int i = 37; i < 40; ++i)
            backTwo[i] = 2;
        QTest::newRow("one frame three back, quiet, on from there") << 38 << false << true << backTwo << true;
        // Freewheel ran over frames 40-49 before it stopped, where the source never was; the source
        // passes them after it comes back: they go out twice, as do the frames the source plays again.
        QList<int> again = once;
        for (int i = 30; i < 50; ++i)
            again[i] = 2;
        QTest::newRow("ten frames back") << 30 << false << true << again << false;
        QTest::newRow("ten frames back, located") << 30 << true << true << again << false;
        // Freewheel ran over frames 40-49 before it stopped: those went out once; the source
        // jumped over 50-54.
        QList<int> skipped = once;
        for (int i = 50; i < 55; ++i)
            skipped[i] = 0;
        QTest::newRow("past the freewheel") << 55 << false << true << skipped << false;
        QTest::newRow("past the freewheel, located") << 55 << true << true << skipped << false;
    }
    void stopAndResume() {
        QFETCH(int, resumeAt);
        QFETCH(bool, locateFirst);
        QFETCH(bool, newEpoch);
        QFETCH(QList<int>, sends);
        QFETCH(bool, strayFirst);
        std::vector<std::int64_t> cues;
        for (int i = 0; i < 60; ++i)
            cues.push_back(i * 40000 + 20000);
        TransportSim transport(cues);
        Harness h({}, FrameRate::Fps25);
        h.transport = &transport;
        h.Play(0, 40, At(0));
        if (strayFirst)
            h.Frame(resumeAt - 1, At(40 * 40000.0));
        h.RunTo(At(100 * 40000.0));
        QCOMPARE(h.chase.CurrentState(), State::Stopped);
        const std::uint64_t epoch = h.chase.Reading().epoch;
        if (locateFirst)
            h.chase.Locate(FromFrameCount(resumeAt, h.rate), h.rate, At(150 * 40000.0));
        h.Play(resumeAt, 60 - resumeAt + 2, At(200 * 40000.0));
        h.RunTo(h.now + milliseconds(40));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QCOMPARE(h.chase.Reading().epoch, newEpoch ? epoch + 1 : epoch);
        for (int i = 0; i < 60; ++i)
            QVERIFY2(
                transport.Sends()[std::size_t(i)] == sends[i],
                qPrintable(
                    QStringLiteral("cue %1 sent %2 times").arg(i).arg(transport.Sends()[std::size_t(i)])));
    }

    // A full frame while locked where the chase stands changes nothing; elsewhere it stops and
    // starts a new epoch at the located position.
    void locateWhileLocked() {
        Harness h({}, FrameRate::Fps25);
        h.Play(0, 10, At(0));
        const std::uint64_t epoch = h.chase.Reading().epoch;
        QVERIFY(!h.chase.Locate(FromFrameCount(10, h.rate), h.rate, At(10 * 40000.0)));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        QVERIFY(h.chase.Locate(FromFrameCount(500, h.rate), h.rate, At(10 * 40000.0)));
        QCOMPARE(h.chase.CurrentState(), State::Stopped);
        QCOMPARE(h.chase.Reading().epoch, epoch + 1);
        QCOMPARE(h.chase.Reading().positionUs, 500 * 40000);
    }

    // MIDI timecode quarter frames into the chase, joined in mid-cycle just before a second, a
    // minute or an hour: one lock, one epoch, the position exactly the sender's, no phantom jump.
    void mtcIntoChase_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("joinPiece");
        QTest::newRow("25, minute, piece 5") << FrameRate::Fps25 << "00:00:59:23" << 5;
        QTest::newRow("30, hour, piece 2") << FrameRate::Fps30 << "00:59:59:28" << 2;
        QTest::newRow("df, minute, piece 7") << FrameRate::Fps2997Drop << "00:00:59:28" << 7;
        QTest::newRow("24, midnight, piece 1") << FrameRate::Fps24 << "23:59:59:22" << 1;
    }
    void mtcIntoChase() {
        QFETCH(FrameRate, rate);
        QFETCH(QString, start);
        QFETCH(int, joinPiece);
        QString error;
        const std::int64_t first = ToFrameCount(*FromText(start, rate, error), rate);
        Harness h({}, rate);
        MtcParser parser;
        const double quarter = h.FrameUs() / 4;
        std::vector<std::uint64_t> epochs;
        for (int q = joinPiece; q < 8 * 40; ++q) {
            const Timecode tc = FromFrameCount(first + std::int64_t(2) * (q / 8), rate);
            const TimePoint at = At(q * quarter);
            parser.Feed(0xF1);
            if (const auto p = parser.Feed(QuarterFrameData(tc, rate, q % 8))) {
                h.RunTo(at);
                h.chase.Frame(p->tc, p->rate, at, p->quarters * quarter);
                if (h.chase.CurrentState() == State::Locked)
                    epochs.push_back(h.chase.Reading().epoch);
            }
        }
        QVERIFY(!epochs.empty());
        QCOMPARE(epochs.front(), std::uint64_t(1));
        QCOMPARE(epochs.back(), std::uint64_t(1));
        QCOMPARE(h.chase.CurrentState(), State::Locked);
        // The sender is in frame first + 80 minus a quarter when the last piece goes out.
        const std::int64_t want = FrameToMicroseconds(first, rate) + std::int64_t((8 * 40 - 1) * quarter);
        // (Up to whole days: a start just before midnight is read as a second before show time 0.)
        const std::int64_t day = DayMicroseconds(rate);
        const std::int64_t off = ((h.Position() - want) % day + day) % day;
        QVERIFY2(std::min(off, day - off) <= 1, qPrintable(QString::number(h.Position() - want)));
    }

    // An hour of timecode with jitter, dropouts shorter than the freewheel, stops that resume where
    // they stopped, jumps forward and back, and midnight on the way: every cue goes out once for
    // each pass of the source over it, and none the source jumped over. (Freewheel runs on past
    // where a stopping source stood: a jump right after it stopped would make those cues sent and
    // never passed. The script jumps only a second or more after a stop.) Now and then one frame
    // is far off, as a damaged LTC frame would be: the source still passed that frame's cues. (Not
    // right before a jump, and no jump one frame after another: a single frame between two
    // discontinuities cannot be told from a damaged one, and its cues are taken as jumped over.)
    void hourOfTimecode_data() {
        QTest::addColumn<FrameRate>("rate");
        QTest::addColumn<unsigned>("seed");
        QTest::newRow("25") << FrameRate::Fps25 << 1u;
        QTest::newRow("29.97 df") << FrameRate::Fps2997Drop << 2u;
        QTest::newRow("24") << FrameRate::Fps24 << 3u;
    }
    void hourOfTimecode() {
        QFETCH(FrameRate, rate);
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        const auto uniform = [&random](double lo, double hi) {
            return std::uniform_real_distribution<double>(lo, hi)(random);
        };
        QString error;
        ChaseSettings settings;
        settings.offsetUs = ToMicroseconds(*FromText(QStringLiteral("23:00:00:00"), rate, error), rate);
        const std::int64_t first = ToFrameCount(*FromText(QStringLiteral("23:30:00:00"), rate, error), rate);
        const double f = FrameMicroseconds(rate);
        // Show time of frame n (unwrapped past midnight).
        const auto showTime = [&](std::int64_t n) {
            return FrameToMicroseconds(n, rate) - settings.offsetUs;
        };

        // Cues in the middle of every third to tenth frame from 23:00 to 01:30.
        std::vector<std::int64_t> cues;
        for (std::int64_t n = first - std::int64_t(35) * 60 * 30; n < first + std::int64_t(125) * 60 * 30;
             n += std::uniform_int_distribution<int>(3, 10)(random))
            cues.push_back(showTime(n) + std::int64_t(f / 2));
        std::vector<int> expected(cues.size(), 0);
        const auto pass = [&](std::int64_t from, std::int64_t to) { // frames [from, to)
            const auto lo = std::lower_bound(cues.begin(), cues.end(), showTime(from));
            const auto hi = std::lower_bound(cues.begin(), cues.end(), showTime(to));
            for (auto it = lo; it != hi; ++it)
                ++expected[std::size_t(it - cues.begin())];
        };

        TransportSim transport(cues);
        Harness h(settings, rate);
        h.transport = &transport;
        std::int64_t frame = first;
        std::int64_t passStart = first;
        double t = 0;
        int jumps = 0, stops = 0, dropouts = 0, strays = 0;
        std::int64_t lastStop = first;
        std::int64_t lastStray = first;
        std::int64_t lastJump = first;
        int heard = 0;
        while (t < 3600e6) {
            // Ten quiet frames at the start: while the chase first locks a dropped frame
            // rightly costs the cues before it.
            const double event = ++heard <= 10 ? 0.5 : uniform(0, 1);
            if (event < 0.002 && frame - lastStop > 25 && frame - lastStray > 1 && frame - lastJump > 1) {
                // A jump forward or back by 3 frames to 40 minutes.
                pass(passStart, frame);
                const double size = uniform(0, 1) < 0.3 ? uniform(3, 50) : uniform(50, 40 * 60 * 25);
                frame = std::max<std::int64_t>(frame + std::int64_t(uniform(0, 1) < 0.5 ? size : -size),
                                               first - std::int64_t(30) * 60 * 25);
                passStart = frame;
                lastJump = frame;
                ++jumps;
            } else if (event < 0.003) {
                // The source stops for two to six seconds and goes on where it stopped.
                t += uniform(2e6, 6e6);
                lastStop = frame;
                ++stops;
            } else if (event < 0.006) {
                // A dropout of one to eight frames: the source runs on unheard.
                const int lost = std::uniform_int_distribution<int>(1, 8)(random);
                frame += lost;
                t += lost * f;
                ++dropouts;
            }
            if (event > 0.997) {
                // A stray frame far off among the frames in step (a damaged LTC frame): not followed.
                h.Frame(frame + std::uniform_int_distribution<int>(3, 100000)(random),
                        At(t + uniform(-2000, 2000)));
                lastStray = frame;
                ++strays;
            } else {
                h.Frame(frame, At(t + uniform(-2000, 2000)));
            }
            ++frame;
            t += f;
        }
        // Ten more frames in step, then the source stops and the chase runs on for the freewheel's
        // ten frames.
        for (int i = 0; i < 10; ++i, ++frame, t += f)
            h.Frame(frame, At(t + uniform(-2000, 2000)));
        pass(passStart, frame + settings.freewheelFrames);
        h.RunTo(h.now + milliseconds(1000));
        QCOMPARE(h.chase.CurrentState(), State::Stopped);
        QVERIFY(jumps > 10 && stops > 10 && dropouts > 10 && strays > 10);
        int wrong = 0;
        for (std::size_t i = 0; i < cues.size(); ++i)
            if (transport.Sends()[i] != expected[i] && ++wrong <= 5)
                qWarning("cue at %s sent %d times, passed %d times",
                         qPrintable(ToText(
                             FromFrameCount(MicrosecondsToFrame(cues[i] + settings.offsetUs, rate), rate))),
                         transport.Sends()[i], expected[i]);
        QCOMPARE(wrong, 0);
    }
};

QTEST_GUILESS_MAIN(TestChase)
#include "tst_chase.moc"
