/*
 * Tests TTimecodeRequest::Read, which turns the text of a chase source, an offset, a freewheel
 * count, a frame rate and send targets into a request, or refuses with a message built from the
 * caller's labels and leaves the request unchanged. The parsed request then drives
 * PlaceAtTimecodeStart, which moves each show entry's offset to its tc_start plus the list's own
 * offset, all entries or none. Two TTimecodeRun objects are then set against each other on
 * loopback: one sends Art-Net timecode from a position the test supplies, the other chases it
 * until it locks. The run tests need a free UDP port and wait on the event loop for the chaser's
 * state.
 */
#include "showfile.h"
#include "timecoderun.h"

#include <QNetworkProxy>
#include <QTest>
#include <QUdpSocket>

#include <chrono>

using namespace Qt::StringLiterals;
using State = playback::ClockReading::State;

namespace {

// "ltc default", "mtc /dev/ttyS1", "artnet 127.0.0.1:7000": what a point came to.
QString Describe(const TTimecodePoint& p) {
    // Art-Net points print as address and port, every other kind as kind name and device.
    if (p.kind == TTimecodePoint::TKind::ArtNet)
        return QStringLiteral("artnet %1:%2").arg(p.address.toString()).arg(p.port);
    return p.KindName() + u' ' + p.device;
}

// Binding to port 0 lets the system choose a free port; the socket closes on return so the runs
// can bind it.
quint16 FreeUdpPort() {
    QUdpSocket socket;
    // As the timecode sockets do: no system proxy lookup, whose helper thread races inside Qt.
    socket.setProxy(QNetworkProxy::NoProxy);
    // Bound to localhost only, as both runs use 127.0.0.1.
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

} // namespace

// The timecode settings read from text once for v24 and the windows, a show placed at its
// tc_start, and a run that chases what another run sends.
class TestTimecodeRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each setting as text and what it came to: the source, the targets (each read once), the
    // rate, the freewheel and the offset in microseconds.
    void read_data() {
        QTest::addColumn<QString>("chase");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("freewheel");
        QTest::addColumn<QString>("fps");
        QTest::addColumn<QStringList>("send");
        // The expected line is built the same way in read(), so each row states the whole request
        // in one string.
        QTest::addColumn<QString>("expected"); // source | targets | fps | freewheel | offset
        // With nothing given: no source, no targets, no rate shown as "-", freewheel 10 frames and
        // offset 0.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "" << QStringList() << "- |  | - | 10 | 0";
        // ltc with no device part gets the device "default".
        QTest::newRow("ltc default") << "ltc"
                                     << ""
                                     << ""
                                     << "" << QStringList() << "ltc default |  | - | 10 | 0";
        QTest::newRow("ltc device") << "ltc:hw:1"
                                    << ""
                                    << ""
                                    << "" << QStringList() << "ltc hw:1 |  | - | 10 | 0";
        QTest::newRow("mtc") << "mtc:/dev/ttyS1"
                             << ""
                             << ""
                             << "" << QStringList() << "mtc /dev/ttyS1 |  | - | 10 | 0";
        QTest::newRow("artnet everywhere") << "artnet"
                                           << ""
                                           << ""
                                           << "" << QStringList() << "artnet 0.0.0.0:6454 |  | - | 10 | 0";
        QTest::newRow("artnet address and port")
            << "artnet:127.0.0.1:7000"
            << ""
            << ""
            << "" << QStringList() << "artnet 127.0.0.1:7000 |  | - | 10 | 0";
        // An IPv6 address is given in brackets; Describe prints it without them and adds port
        // 6454.
        QTest::newRow("artnet ipv6") << "artnet:[::1]"
                                     << ""
                                     << ""
                                     << "" << QStringList() << "artnet ::1:6454 |  | - | 10 | 0";
        // 01:00:00:12 at 24 fps is 3600 s plus 12/24 s, so 3,600,000,000 + 500,000 = 3,600,500,000
        // µs.
        QTest::newRow("offset, freewheel, rate")
            << "ltc"
            << "01:00:00:12"
            << "25"
            << "24" << QStringList() << "ltc default |  | 24 | 25 | 3600500000";
        // With no frames in the offset the rate is not needed: 01:00:00:00 is 3,600,000,000 µs.
        QTest::newRow("offset without frames needs no rate")
            << "ltc"
            << "01:00:00:00"
            << ""
            << "" << QStringList() << "ltc default |  | - | 10 | 3600000000";
        // Targets keep their order; an Art-Net target with no port also gets 6454.
        QTest::newRow("targets") << ""
                                 << ""
                                 << ""
                                 << "30" << QStringList{u"mtc:/dev/ttyS2"_s, u"artnet:10.0.0.9"_s, u"ltc"_s}
                                 << "- | mtc /dev/ttyS2, artnet 10.0.0.9:6454, ltc default | 30 | 10 | 0";
    }
    // Chasing follows only from a chase source and Active from a source or any target; the source
    // also keeps its text as given.
    void read() {
        QFETCH(QString, chase);
        QFETCH(QString, offset);
        QFETCH(QString, freewheel);
        QFETCH(QString, fps);
        QFETCH(QStringList, send);
        QFETCH(QString, expected);
        TTimecodeRequest request;
        QString error;
        QVERIFY2(TTimecodeRequest::Read({chase, offset, freewheel, fps, send}, request, error),
                 qPrintable(error));
        QStringList targets;
        for (const TTimecodePoint& t : request.sendTargets)
            targets += Describe(t);
        // The first arg call fills three places and the next two fill freewheel and offset in
        // turn.
        const QString got =
            QStringLiteral("%1 | %2 | %3 | %4 | %5")
                .arg(request.chaseSource ? Describe(*request.chaseSource) : QStringLiteral("-"),
                     targets.join(QStringLiteral(", ")),
                     request.fps ? timecode::RateText(*request.fps) : QStringLiteral("-"))
                .arg(request.settings.freewheelFrames)
                .arg(request.settings.offsetUs);
        QCOMPARE(got, expected);
        QCOMPARE(request.Chasing(), !chase.isEmpty());
        QCOMPARE(request.Active(), !chase.isEmpty() || !send.isEmpty());
        if (request.chaseSource)
            QCOMPARE(request.chaseSource->text, chase);
    }

    // Refusals name the setting as the caller's labels name it (a window's fields here), and leave
    // the request as it was.
    void refused_data() {
        QTest::addColumn<QString>("chase");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("freewheel");
        QTest::addColumn<QString>("fps");
        QTest::addColumn<QStringList>("send");
        // The error must start with this text, so each row checks the label and the quoted value
        // at the front.
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown source")
            << "smpte"
            << ""
            << ""
            << "" << QStringList()
            << "Quelle \"smpte\": erwartet ltc[:GERÄT], mtc:PORT oder artnet[:ADRESSE]";
        QTest::newRow("mtc without port") << "mtc"
                                          << ""
                                          << ""
                                          << "" << QStringList() << "Quelle \"mtc\": erwartet";
        // 70000 is above the largest UDP port, 65535.
        QTest::newRow("artnet bad port")
            << "artnet:127.0.0.1:70000"
            << ""
            << ""
            << "" << QStringList() << "Quelle \"artnet:127.0.0.1:70000\": erwartet";
        // An offset and a freewheel are refused unless a chase source is given.
        QTest::newRow("offset without chase") << ""
                                              << "01:00:00:00"
                                              << ""
                                              << "" << QStringList() << "Versatz gilt nur mit Quelle";
        QTest::newRow("freewheel without chase") << ""
                                                 << ""
                                                 << "5"
                                                 << "" << QStringList() << "Freilauf gilt nur mit Quelle";
        QTest::newRow("rate") << "ltc"
                              << ""
                              << ""
                              << "60" << QStringList() << "Bildrate \"60\": erwartet 24";
        // -1 and 10001 are both refused as a number of frames.
        QTest::newRow("freewheel not a number")
            << "ltc"
            << ""
            << "-1"
            << "" << QStringList() << "Freilauf \"-1\" ist keine Zahl von Bildern";
        QTest::newRow("freewheel too many") << "ltc"
                                            << ""
                                            << "10001"
                                            << "" << QStringList() << "Freilauf \"10001\" ist keine Zahl";
        // Frames in an offset need a rate to become microseconds, so 10 frames without one are
        // refused.
        QTest::newRow("offset frames without rate")
            << "ltc"
            << "01:00:00:10"
            << ""
            << "" << QStringList() << "Versatz mit Bildern (01:00:00:10) braucht Bildrate";
        // At 24 fps the frames run from 0 to 23, so frame 24 is refused.
        QTest::newRow("offset frame beyond rate") << "ltc"
                                                  << "01:00:00:24"
                                                  << ""
                                                  << "24" << QStringList() << "Versatz: ";
        // One bad target refuses the whole request; the Art-Net target needs an address.
        QTest::newRow("artnet target needs an address")
            << ""
            << ""
            << ""
            << "" << QStringList{u"ltc"_s, u"artnet"_s} << "Senden \"artnet\": erwartet";
    }
    void refused() {
        QFETCH(QString, chase);
        QFETCH(QString, offset);
        QFETCH(QString, freewheel);
        QFETCH(QString, fps);
        QFETCH(QStringList, send);
        QFETCH(QString, message);
        TTimecodeLabels labels;
        labels.chase = QStringLiteral("Quelle");
        labels.tcOffset = QStringLiteral("Versatz");
        labels.freewheel = QStringLiteral("Freilauf");
        labels.fps = QStringLiteral("Bildrate");
        labels.sendTc = QStringLiteral("Senden");
        TTimecodeRequest request;
        // Freewheel preset to 77 to show that a refused Read leaves the request as it was.
        request.settings.freewheelFrames = 77;
        QString error;
        QVERIFY(!TTimecodeRequest::Read({chase, offset, freewheel, fps, send}, request, error, labels));
        QVERIFY2(error.startsWith(message), qPrintable(error));
        QCOMPARE(request.settings.freewheelFrames, 77);
        QVERIFY(!request.chaseSource);
    }

    // Each list's time 0 at its entry's tc_start plus its offset; a tc_start the rate does not
    // have, or one that lands too late, refuses the show and leaves every entry as it was.
    void placeAtTimecodeStart_data() {
        QTest::addColumn<QString>("fps");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<QList<int>>("expected"); // empty: refused
        QTest::addColumn<QString>("message");
        // In hundredths of a second: 01:00:00:00 is 360000 and 02:00:00:00 is 720000, which the
        // offset -50 makes 719950.
        QTest::newRow("hours of one timecode") << "" << QStringList{u"01:00:00:00"_s, u"02:00:00:00"_s}
                                               << QList<int>{0, -50} << QList<int>{360000, 719950} << "";
        // Without a given rate, 5 frames count as 0.2 s: 1.2 s is 120.
        QTest::newRow("frames at 25")
            << "" << QStringList{u"00:00:01:05"_s} << QList<int>{0} << QList<int>{120} << "";
        // At 30 fps, 15 frames are 0.5 s: 1.5 s is 150, plus the offset 10 gives 160.
        QTest::newRow("frames at 30")
            << "30" << QStringList{u"00:00:01:15"_s} << QList<int>{10} << QList<int>{160} << "";
        // The message numbers the entry from 1 and names the rate by the label set in
        // placeAtTimecodeStart(); entry 1 keeps its offset too.
        QTest::newRow("frame the rate lacks")
            << "24" << QStringList{u"00:00:00:00"_s, u"00:00:01:24"_s} << QList<int>{0, 0} << QList<int>{}
            << "Eintrag 2: tc_start 00:00:01:24 gibt es bei 24 Bildern pro Sekunde nicht (Bildrate)";
        // 23:00:00:00 is 8280000 hundredths, so this offset lands one past 99:59:59.99, which is
        // 35999999.
        QTest::newRow("beyond the largest offset")
            << "" << QStringList{u"00:00:00:00"_s, u"23:00:00:00"_s} << QList<int>{0, 35999999 - 8280000 + 1}
            << QList<int>{}
            << "Eintrag 2: tc_start 23:00:00:00 mit dem Versatz der Liste liegt nach 99:59:59.99";
    }
    void placeAtTimecodeStart() {
        QFETCH(QString, fps);
        QFETCH(QStringList, starts);
        QFETCH(QList<int>, offsets);
        QFETCH(QList<int>, expected);
        QFETCH(QString, message);
        TTimecodeRequest request;
        QString error;
        // Only an ltc source and the row's rate are given; PlaceAtTimecodeStart reads the rate
        // from this request.
        QVERIFY(TTimecodeRequest::Read({u"ltc"_s, {}, {}, fps, {}}, request, error));
        showfile::Show show;
        for (qsizetype i = 0; i < starts.size(); ++i) {
            showfile::Entry entry;
            entry.offset = offsets[i];
            // Parsed at 30 fps so frame 24 is accepted here and left for PlaceAtTimecodeStart to
            // judge at the request's rate.
            const auto tc = timecode::FromText(starts[i], timecode::FrameRate::Fps30, error);
            QVERIFY(tc);
            entry.tcStart = {starts[i], tc->hours, tc->minutes, tc->seconds, tc->frames};
            show.entries.push_back(entry);
        }
        TTimecodeLabels labels;
        labels.fps = QStringLiteral("Bildrate");
        // All or nothing: on a refusal every offset must still equal the row's offsets.
        const bool placed = PlaceAtTimecodeStart(show, request, error, labels);
        QCOMPARE(placed, !expected.isEmpty());
        QList<int> got;
        for (const showfile::Entry& entry : show.entries)
            got += entry.offset;
        QCOMPARE(got, placed ? expected : offsets);
        if (!placed)
            QCOMPARE(error, message);
    }

    // One run sends Art-Net timecode from a position the test moves on; another chases it on
    // loopback: waiting, then locked at the sent rate with the timecode heard, the offset of the
    // sender in it; its clock goes to the show. A sender alone has no clock and no chase status.
    void chasesWhatAnotherSends() {
        // Both runs use this one port: the chaser listens on it and the sender sends to it.
        const quint16 port = FreeUdpPort();
        TTimecodeRequest follow;
        QString error;
        QVERIFY(TTimecodeRequest::Read({QStringLiteral("artnet:127.0.0.1:%1").arg(port), {}, {}, {}, {}},
                                       follow, error));
        // A chasing run has a clock; the position function returns nothing since this run sends no
        // timecode.
        TTimecodeRun chase(follow);
        QVERIFY(chase.Clock() != nullptr);
        QVERIFY2(chase.Start([] { return std::nullopt; }, error), qPrintable(error));
        // Before any packet arrives the chaser waits, and its texts say so.
        QCOMPARE(chase.Status().state, State::Waiting);
        QCOMPARE(chase.Status().StateText(), QStringLiteral("Wartet auf Zeitcode"));
        QCOMPARE(chase.StatusText(), QStringLiteral("Zeitcode: Wartet auf Zeitcode"));

        TTimecodeRequest give;
        QVERIFY(TTimecodeRequest::Read(
            {{}, {}, {}, u"25"_s, {QStringLiteral("artnet:127.0.0.1:%1").arg(port)}}, give, error));
        // Position 0 is sent as 01:00:00:00, so the chaser must hear a timecode from one hour on.
        give.settings.offsetUs = 3600LL * 1000000; // 01:00:00:00 is the show's time 0
        TTimecodeRun sender(give);
        // A run that only sends has no clock, is not chasing and reports no status text.
        QVERIFY(sender.Clock() == nullptr);
        QVERIFY(!sender.Status().chasing);
        QVERIFY(sender.StatusText().isEmpty());
        // The position is the microseconds since this point, so the sent timecode moves on in real
        // time.
        const auto start = std::chrono::steady_clock::now();
        QVERIFY2(sender.Start(
                     [start]() -> std::optional<std::int64_t> {
                         return std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start)
                             .count();
                     },
                     error),
                 qPrintable(error));
        // Locking takes a few packets, so the state is polled for up to 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(chase.Status().state, State::Locked, 3000);
        const TTimecodeStatus locked = chase.Status();
        QVERIFY(locked.chasing);
        QCOMPARE(locked.RateText(), QStringLiteral("25"));
        QCOMPARE(locked.source, follow.chaseSource->text);
        // Only a few seconds pass before locking, so the heard timecode still begins with 01:00:0.
        QVERIFY2(locked.TimecodeText().startsWith(u"01:00:0"), qPrintable(locked.TimecodeText()));
        QVERIFY2(chase.StatusText().startsWith(u"Zeitcode: Synchron 01:00:0") &&
                     chase.StatusText().endsWith(u" (25 B/s)"),
                 qPrintable(chase.StatusText()));
        QVERIFY(chase.Failure().isEmpty());
        sender.Stop();
        sender.Stop(); // twice is harmless
        // Once the sender stops, the chaser must leave Locked within 3 s.
        QTRY_VERIFY_WITH_TIMEOUT(chase.Status().state != State::Locked, 3000);
    }

    // A source that cannot be opened refuses the start with a reason naming it.
    void sourceThatCannotOpen() {
        TTimecodeRequest request;
        QString error;
        // The source parses, so any refusal comes from Start when it tries to open it.
        QVERIFY(TTimecodeRequest::Read({u"artnet:203.0.113.7"_s, {}, {}, {}, {}}, request, error));
        TTimecodeRun run(request);
        // An address not on this machine cannot be bound, so Start fails and names it.
        QVERIFY(!run.Start([] { return std::nullopt; }, error));
        QVERIFY2(error.contains(u"203.0.113.7"), qPrintable(error));
        // A refused start is told through the error text, and Failure() stays empty.
        QVERIFY(run.Failure().isEmpty());
    }
};

// Runs the tests under a QCoreApplication, which the sockets need for their event loop.
QTEST_GUILESS_MAIN(TestTimecodeRun)
#include "tst_timecoderun.moc"
