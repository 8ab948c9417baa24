// The show engine against pseudo-terminals, a loopback TCP server and a UDP socket written here:
// every cue once, in order, with its bytes; outputs that go away; a server that comes back;
// offsets; pause, resume, relocation; a clock from outside.
#include "netpeers.h"
#include "output.h"
#include "ptypair.h"
#include "transport.h"

#include <QElapsedTimer>
#include <QTest>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

using namespace playback;

namespace {

struct CueSpec {
    std::int32_t time;
    const char* hex;
};

TV24List ListOf(std::initializer_list<CueSpec> cues) {
    TV24List list;
    list.Settings = 99;
    for (const CueSpec& c : cues) {
        TV24Cue& cue = list.AddNew();
        cue.Time = c.time;
        const QByteArray bytes = QByteArray::fromHex(c.hex);
        for (int i = 0; i < bytes.size(); ++i)
            cue.SetByte(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(bytes[i]));
        cue.Length = static_cast<std::uint8_t>(bytes.size());
    }
    return list;
}

// count one-byte cues every `step` hundredths from `first`, byte i for cue i.
TV24List Ticks(int count, int step, int first = 0) {
    TV24List list;
    for (int i = 0; i < count; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = first + i * step;
        cue.SetByte(0, static_cast<std::uint8_t>(i));
        cue.Length = 1;
    }
    return list;
}

std::unique_ptr<Output> OpenOutput(const QString& text) {
    QString error;
    const std::optional<OutputAddress> address = OutputAddress::Parse(text, error);
    if (!address) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    std::unique_ptr<Output> output = Output::Open(*address, 99, error);
    if (!output)
        qWarning("%s", qPrintable(error));
    return output;
}

bool WaitEnded(const Transport& transport, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    const auto active = [&] {
        const TransportState s = transport.Snapshot().state;
        return s == TransportState::Playing || s == TransportState::Paused;
    };
    while (active() && timer.elapsed() < ms)
        QTest::qSleep(5);
    return !active();
}

// A clock from outside that the test sets by hand.
class HandClock final : public ExternalClock {
public:
    [[nodiscard]] ClockReading Read() const override {
        std::lock_guard lock(m_mutex);
        return m_reading;
    }
    void SetChanged(std::function<void()> changed) override {
        std::lock_guard lock(m_mutex);
        m_changed = std::move(changed);
    }
    void Set(ClockReading::State state, std::int64_t positionUs, bool relocate) {
        std::function<void()> changed;
        {
            std::lock_guard lock(m_mutex);
            m_reading.state = state;
            m_reading.positionUs = positionUs;
            m_reading.at = std::chrono::steady_clock::now();
            if (relocate)
                ++m_reading.epoch;
            changed = m_changed;
        }
        if (changed)
            changed();
    }
    [[nodiscard]] bool Registered() const {
        std::lock_guard lock(m_mutex);
        return bool(m_changed);
    }

private:
    mutable std::mutex m_mutex;
    ClockReading m_reading;
    std::function<void()> m_changed;
};

} // namespace

class TTransportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses_data();
    void addresses();
    void scheduleMergesEntries();
    void everyCueOnceInOrder_data();
    void everyCueOnceInOrder();
    void unreachableTcpRefused();
    void outputDisappearsOthersGoOn();
    void lastOutputFailingEndsShow();
    void tcpServerComesBack();
    void blockedOutputDelaysNoOther_data();
    void blockedOutputDelaysNoOther();
    void offsets();
    void pauseResumeRelocate();
    void pauseSkipsNothingDue();
    void externalClock();
};

void TTransportTest::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind"); // -1: refused
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("serial") << "/dev/ttyUSB0" << int(OutputAddress::Kind::Serial) << "" << 0;
    QTest::newRow("by-id") << "/dev/serial/by-id/usb-FTDI_A-if00-port0" << int(OutputAddress::Kind::Serial)
                           << "" << 0;
    QTest::newRow("tcp") << "tcp:10.0.0.5:4001" << int(OutputAddress::Kind::Tcp) << "10.0.0.5" << 4001;
    QTest::newRow("tcp name") << "tcp:moxa.local:950" << int(OutputAddress::Kind::Tcp) << "moxa.local" << 950;
    QTest::newRow("udp v6") << "udp:[::1]:7000" << int(OutputAddress::Kind::Udp) << "::1" << 7000;
    QTest::newRow("no port") << "tcp:host" << -1 << "" << 0;
    QTest::newRow("empty port") << "tcp:host:" << -1 << "" << 0;
    QTest::newRow("port 0") << "udp:host:0" << -1 << "" << 0;
    QTest::newRow("port too big") << "udp:host:65536" << -1 << "" << 0;
    QTest::newRow("port sign") << "udp:host:+80" << -1 << "" << 0;
    QTest::newRow("no host") << "tcp::80" << -1 << "" << 0;
    QTest::newRow("v6 unbracketed") << "tcp:::1:80" << -1 << "" << 0;
    QTest::newRow("v6 not closed") << "tcp:[::1:80" << -1 << "" << 0;
    QTest::newRow("v6 bad") << "tcp:[zz]:80" << -1 << "" << 0;
    QTest::newRow("empty") << "" << -1 << "" << 0;
}

void TTransportTest::addresses() {
    QFETCH(QString, text);
    QFETCH(int, kind);
    QString error;
    const std::optional<OutputAddress> a = OutputAddress::Parse(text, error);
    if (kind < 0) {
        QVERIFY(!a);
        QVERIFY(!error.isEmpty());
        if (!text.isEmpty())
            QVERIFY2(error.contains(text), qPrintable(error));
        return;
    }
    QVERIFY2(a, qPrintable(error));
    QCOMPARE(int(a->kind), kind);
    QTEST(a->host, "host");
    QTEST(int(a->port), "port");
    QCOMPARE(a->text, text);
}

void TTransportTest::scheduleMergesEntries() {
    const TV24List a = ListOf({{10, "a1"}, {0, "a0"}, {10, "a2"}});
    const TV24List b = ListOf({{0, "b0"}, {5, "b1"}});
    const ShowSchedule s = ShowSchedule::Build({{&a, 0, 0}, {&b, 5, 1}});
    QList<QByteArray> order;
    for (const ShowSchedule::Entry& e : s.Entries())
        order += QByteArray(reinterpret_cast<const char*>(s.Bytes().data() + e.offset), e.length).toHex();
    // Show time, then entry, then each list's own order.
    QCOMPARE(order, (QList<QByteArray>{"a0", "b0", "a1", "a2", "b1"}));
    QCOMPARE(s.Origin(), 0);
    QCOMPARE(s.End(), 10);
    // A range in show time, and a negative offset moving the origin back.
    const ShowSchedule r = ShowSchedule::Build({{&a, 0, 0}, {&b, 5, 1}}, 5, 9);
    QCOMPARE(int(r.Entries().size()), 1);
    QCOMPARE(r.Entries().front().time, 5);
    QCOMPARE(r.Period(), 5);
    const ShowSchedule n = ShowSchedule::Build({{&b, -3, 0}});
    QCOMPARE(n.Origin(), -3);
    QCOMPARE(n.Entries().front().time, -3);
}

void TTransportTest::everyCueOnceInOrder_data() {
    QTest::addColumn<bool>("threadPerOutput");
    QTest::newRow("one timing thread") << false;
    QTest::newRow("a thread per output") << true;
}

void TTransportTest::everyCueOnceInOrder() {
    QFETCH(bool, threadPerOutput);
    PtyPair pty1;
    PtyPair pty2;
    TcpPeer tcp;
    UdpPeer udp;
    QVERIFY(pty1.IsValid() && pty2.IsValid() && tcp.IsValid() && udp.IsValid());
    const TV24List a = ListOf({{10, "a3"}, {0, "a0"}, {5, "a1a1"}, {5, "a2"}});
    const TV24List b = ListOf({{7, "b1"}, {0, "b0"}});
    const TV24List c = ListOf({{2, "c0"}, {6, "c1c1c1"}, {6, ""}});
    const TV24List d = ListOf({{0, "d0"}, {5, "d1"}, {5, "d2d2"}});
    std::vector<std::unique_ptr<Output>> outputs;
    for (const QString& address : {pty1.SlavePath(), pty2.SlavePath(), tcp.Address(), udp.Address()})
        outputs.push_back(OpenOutput(address));
    for (const auto& output : outputs)
        QVERIFY(output);
    ShowSchedule schedule = ShowSchedule::Build({{&a, 0, 0}, {&b, 3, 1}, {&c, -2, 2}, {&d, 0, 3}});
    Transport transport;
    QString error;
    TransportOptions options;
    options.threadPerOutput = threadPerOutput;
    options.loops = 2;
    QVERIFY2(transport.Start(std::move(outputs), std::move(schedule), options, error), qPrintable(error));
    QVERIFY(WaitEnded(transport));
    const TransportStatus status = transport.Snapshot();
    QCOMPARE(status.state, TransportState::Finished);
    QCOMPARE(int(status.outputs.size()), 4);
    const std::int64_t counts[] = {8, 4, 6, 6};
    for (std::size_t i = 0; i < 4; ++i) {
        QCOMPARE(status.outputs[i].sent, counts[i]);
        QCOMPARE(status.outputs[i].lost, 0);
        QVERIFY2(status.outputs[i].error.isEmpty(), qPrintable(status.outputs[i].error));
        QCOMPARE(status.outputs[i].lateness.count, counts[i]);
    }
    QVERIFY(!status.hasNext);
    QCOMPARE(pty1.ReadFor(200).toHex(), QByteArray("a0a1a1a2a3a0a1a1a2a3"));
    QCOMPARE(pty2.ReadFor(100).toHex(), QByteArray("b0b1b0b1"));
    QCOMPARE(tcp.Read(100, 300).toHex(), QByteArray("c0c1c1c1c0c1c1c1"));
    QList<QByteArray> datagrams;
    for (const QByteArray& d : udp.Read(100, 300))
        datagrams += d.toHex();
    // Every cue one datagram, the empty one too.
    QCOMPARE(datagrams, (QList<QByteArray>{"d0", "d1", "d2d2", "d0", "d1", "d2d2"}));
}

void TTransportTest::unreachableTcpRefused() {
    TcpPeer gone;
    const QString address = gone.Address();
    gone.Vanish();
    QString error;
    const std::optional<OutputAddress> a = OutputAddress::Parse(address, error);
    QVERIFY(a);
    QVERIFY(!Output::Open(*a, 99, error));
    QVERIFY2(error.contains(address) && error.contains(QStringLiteral("nicht erreichbar")),
             qPrintable(error));
    // A serial device that is not there, named too.
    const std::optional<OutputAddress> s = OutputAddress::Parse(QStringLiteral("/dev/kadenzo-none"), error);
    QVERIFY(s);
    QVERIFY(!Output::Open(*s, 99, error));
    QVERIFY2(error.contains(QStringLiteral("/dev/kadenzo-none")), qPrintable(error));
}

void TTransportTest::outputDisappearsOthersGoOn() {
    PtyPair gone;
    PtyPair stays;
    UdpPeer udp;
    const TV24List list = Ticks(30, 2); // 0.6 s
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(gone.SlavePath()));
    outputs.push_back(OpenOutput(stays.SlavePath()));
    outputs.push_back(OpenOutput(udp.Address()));
    QVERIFY(outputs[0] && outputs[1] && outputs[2]);
    Transport transport;
    QString error;
    QVERIFY(transport.Start(std::move(outputs),
                            ShowSchedule::Build({{&list, 0, 0}, {&list, 0, 1}, {&list, 0, 2}}), {}, error));
    QVERIFY(!gone.Read(3, 2000).isEmpty());
    gone.CloseMaster();
    QVERIFY(WaitEnded(transport));
    const TransportStatus status = transport.Snapshot();
    QCOMPARE(status.state, TransportState::Finished);
    QVERIFY(status.outputs[0].failed);
    QVERIFY2(status.outputs[0].error.contains(gone.SlavePath()), qPrintable(status.outputs[0].error));
    QVERIFY(status.outputs[0].lost > 0);
    QCOMPARE(status.outputs[0].sent + status.outputs[0].lost, 30);
    QCOMPARE(status.outputs[1].sent, 30);
    QCOMPARE(status.outputs[2].sent, 30);
    QCOMPARE(stays.ReadFor(100).size(), 30);
    QCOMPARE(udp.Read(30, 300).size(), 30);
}

void TTransportTest::lastOutputFailingEndsShow() {
    PtyPair pty;
    const TV24List list = Ticks(100, 2); // 2 s
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(pty.SlavePath()));
    QVERIFY(outputs[0]);
    Transport transport;
    QString error;
    QVERIFY(transport.Start(std::move(outputs), ShowSchedule::Build({{&list, 0, 0}}), {}, error));
    QVERIFY(!pty.Read(1, 2000).isEmpty());
    pty.CloseMaster();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(WaitEnded(transport));
    // Ends at the failure, not at the list's end.
    QVERIFY(timer.elapsed() < 1500);
    const TransportStatus status = transport.Snapshot();
    QCOMPARE(status.state, TransportState::Failed);
    QVERIFY2(status.error.contains(pty.SlavePath()), qPrintable(status.error));
}

void TTransportTest::tcpServerComesBack() {
    TcpPeer server;
    const TV24List list = Ticks(30, 10); // every 100 ms, 2.9 s
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(server.Address()));
    QVERIFY(outputs[0]);
    Transport transport;
    QString error;
    QVERIFY(transport.Start(std::move(outputs), ShowSchedule::Build({{&list, 0, 0}}), {}, error));
    QVERIFY(server.Accept(1000));
    // Cues 0-4, then the server goes away between two cues and comes back 300 ms later.
    QByteArray got = server.Read(5, 2000);
    QCOMPARE(got.size(), 5);
    server.Vanish();
    QTest::qSleep(300);
    QVERIFY(server.ComeBack());
    got += server.Read(30, 4000);
    QVERIFY(WaitEnded(transport));
    got += server.Read(30, 200);
    const TransportStatus status = transport.Snapshot();
    QCOMPARE(status.state, TransportState::Finished);
    const OutputFigures& f = status.outputs.front();
    // Every cue arrived at most once and in order; the later ones arrived; the others are lost.
    for (qsizetype i = 1; i < got.size(); ++i)
        QVERIFY2(std::uint8_t(got[i]) > std::uint8_t(got[i - 1]), got.toHex().constData());
    QCOMPARE(std::uint8_t(got.back()), std::uint8_t(29));
    QVERIFY2(f.lost > 0, got.toHex().constData());
    QCOMPARE(f.sent, got.size());
    QCOMPARE(f.sent + f.lost, 30);
    QVERIFY2(f.error.contains(server.Address()), qPrintable(f.error));
    QVERIFY(f.connected);
}

void TTransportTest::blockedOutputDelaysNoOther_data() {
    QTest::addColumn<bool>("tcp");
    QTest::newRow("serial line nobody reads") << false;
    QTest::newRow("TCP peer that stops reading") << true;
}

// One output floods a device that takes nothing; a second output's cues still leave on time.
void TTransportTest::blockedOutputDelaysNoOther() {
    QFETCH(bool, tcp);
    PtyPair stuckPty;
    TcpPeer stuckTcp;
    stuckTcp.ShrinkReceiveBuffer(4096);
    PtyPair healthy;
    // 6 MB within 0.8 s: far more than the pty's or the sockets' buffers hold (on loopback the
    // sender's buffer grows to 4 MB even when the peer reads nothing).
    TV24List flood;
    constexpr int floodCount = 24000;
    std::array<std::uint8_t, 240> bytes{};
    for (int i = 0; i < floodCount; ++i) {
        TV24Cue& cue = flood.AddNew();
        cue.Time = i / 300;
        bytes.fill(static_cast<std::uint8_t>(i));
        cue.SetBytes(bytes.data(), int(bytes.size()));
        cue.Length = static_cast<std::uint8_t>(bytes.size());
    }
    const TV24List ticks = Ticks(40, 2); // 0.8 s
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(tcp ? stuckTcp.Address() : stuckPty.SlavePath()));
    outputs.push_back(OpenOutput(healthy.SlavePath()));
    QVERIFY(outputs[0] && outputs[1]);
    if (tcp)
        QVERIFY(stuckTcp.Accept(1000)); // and never reads
    Transport transport;
    QString error;
    QVERIFY(transport.Start(std::move(outputs), ShowSchedule::Build({{&flood, 0, 0}, {&ticks, 0, 1}}), {},
                            error));
    const QByteArray got = healthy.Read(40, 5000);
    // The count follows the write by a moment.
    TransportStatus status = transport.Snapshot();
    QElapsedTimer timer;
    timer.start();
    while (status.outputs[1].sent < 40 && timer.elapsed() < 1000) {
        QTest::qSleep(5);
        status = transport.Snapshot();
    }
    transport.Stop(); // the stuck device would hold the end back for as long as it sleeps
    QCOMPARE(got.size(), 40);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(std::uint8_t(got[i]), std::uint8_t(i));
    const OutputFigures& stuck = status.outputs[0];
    const OutputFigures& other = status.outputs[1];
    // The flood really was held up: not everything left, or some was given up as lost.
    QVERIFY2(stuck.sent < floodCount, qPrintable(QString::number(stuck.sent)));
    QCOMPARE(other.sent, 40);
    QCOMPARE(other.lost, 0);
    QVERIFY2(other.error.isEmpty(), qPrintable(other.error));
    // A timing thread waiting on the stuck device would have held the ticks back for seconds.
    QVERIFY2(other.lateness.maxUs < 50000, qPrintable(QString::number(other.lateness.maxUs)));
}

void TTransportTest::offsets() {
    PtyPair late;
    PtyPair plain;
    PtyPair early;
    const TV24List one = ListOf({{0, "41"}});
    const TV24List two = ListOf({{0, "51"}, {60, "52"}});
    const TV24List three = ListOf({{50, "61"}});
    std::vector<std::unique_ptr<Output>> outputs;
    for (const PtyPair* pty : {&late, &plain, &early})
        outputs.push_back(OpenOutput(pty->SlavePath()));
    Transport transport;
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(transport.Start(std::move(outputs),
                            ShowSchedule::Build({{&one, 30, 0}, {&two, 0, 1}, {&three, -20, 2}}), {}, error));
    // Due at 0, 300 (+30), 300 (50 - 20) and 600 ms; the test reads all three as bytes arrive.
    std::int64_t at[4] = {-1, -1, -1, -1};
    while (timer.elapsed() < 2000 && (at[0] < 0 || at[1] < 0 || at[2] < 0 || at[3] < 0)) {
        for (int i = 0; i < 3; ++i) {
            PtyPair* pty = i == 0 ? &late : i == 1 ? &plain : &early;
            const QByteArray b = pty->Read(1, 3);
            for (const char c : b) {
                const int slot = c == 'A' ? 1 : c == 'Q' ? 0 : c == 'a' ? 2 : 3;
                at[slot] = timer.elapsed();
            }
        }
    }
    const std::int64_t due[4] = {0, 300, 300, 600};
    for (int i = 0; i < 4; ++i) {
        QVERIFY2(at[i] >= due[i] - 2, qPrintable(QStringLiteral("cue %1 at %2 ms").arg(i).arg(at[i])));
        QVERIFY2(at[i] <= due[i] + 150, qPrintable(QStringLiteral("cue %1 at %2 ms").arg(i).arg(at[i])));
    }
    QVERIFY(WaitEnded(transport));
}

void TTransportTest::pauseResumeRelocate() {
    PtyPair pty;
    const TV24List list = Ticks(21, 10); // bytes 0..20 every 100 ms
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(pty.SlavePath()));
    Transport transport;
    QString error;
    QVERIFY(transport.Start(std::move(outputs), ShowSchedule::Build({{&list, 0, 0}}), {}, error));
    QByteArray got = pty.Read(3, 2000); // 0, 1, 2
    QCOMPARE(got.size(), 3);
    transport.Pause();
    const TransportStatus paused = transport.Snapshot();
    QCOMPARE(paused.state, TransportState::Paused);
    QVERIFY(paused.positionUs >= 200000 && paused.positionUs < 300000);
    QCOMPARE(paused.nextTime, 30);
    QCOMPARE(paused.nextBytes, QByteArray(1, '\x03'));
    // Nothing leaves and the clock stands while paused.
    QVERIFY(pty.ReadFor(400).isEmpty());
    QCOMPARE(transport.Snapshot().positionUs, paused.positionUs);
    transport.Resume();
    got += pty.Read(1, 1000);
    QCOMPARE(got.toHex(), QByteArray("00010203"));
    // Forward: the cues in between are not sent; the first at or after 1.55 s is next.
    transport.Relocate(155);
    QCOMPARE(transport.Snapshot().nextTime, 160);
    got += pty.Read(5, 2000);
    QVERIFY(WaitEnded(transport));
    got += pty.ReadFor(50);
    QCOMPARE(got.toHex(), QByteArray("000102031011121314"));
    QCOMPARE(transport.Snapshot().state, TransportState::Finished);
}

// A pause that comes while cues already due are still going out: those cues leave after the resume,
// none is skipped (the timing thread may be behind its clock when the pause comes).
void TTransportTest::pauseSkipsNothingDue() {
    PtyPair pty;
    // 20,000 one-byte cues all due at the start take the timing thread tens of milliseconds to send
    // (they fit the pty's buffer), then one more at 0.3 s.
    TV24List list;
    constexpr int batch = 20000;
    for (int i = 0; i < batch; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = 0;
        cue.SetByte(0, 'a');
        cue.Length = 1;
    }
    TV24Cue& last = list.AddNew();
    last.Time = 30;
    last.SetByte(0, 'z');
    last.Length = 1;
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(pty.SlavePath()));
    QVERIFY(outputs[0]);
    Transport transport;
    QString error;
    // At real-time priority the timing thread would keep this thread from its Pause until the batch
    // is out, on a machine whose other core is busy.
    TransportOptions options;
    options.realtime = false;
    QVERIFY(transport.Start(std::move(outputs), ShowSchedule::Build({{&list, 0, 0}}), options, error));
    transport.Pause(); // while the batch goes out, or before its first cue
    QCOMPARE(transport.Snapshot().state, TransportState::Paused);
    QByteArray got = pty.ReadFor(300);
    if (got.size() >= batch)
        QSKIP("the batch went out before the pause came; nothing to see in this run");
    transport.Resume();
    QVERIFY(WaitEnded(transport));
    got += pty.ReadFor(100);
    QCOMPARE(got.size(), batch + 1);
    QCOMPARE(got.count('a'), batch);
    QCOMPARE(got.back(), 'z');
    const OutputFigures figures = transport.Snapshot().outputs.front();
    QCOMPARE(figures.sent, batch + 1);
    QCOMPARE(figures.lost, 0);
}

void TTransportTest::externalClock() {
    PtyPair pty;
    const TV24List list = Ticks(11, 10); // bytes 0..10 every 100 ms
    std::vector<std::unique_ptr<Output>> outputs;
    outputs.push_back(OpenOutput(pty.SlavePath()));
    HandClock clock;
    Transport transport;
    QString error;
    TransportOptions options;
    options.clock = &clock;
    QVERIFY(transport.Start(std::move(outputs), ShowSchedule::Build({{&list, 0, 0}}), options, error));
    QVERIFY(clock.Registered());
    // Waiting for the source: nothing is sent.
    QVERIFY(pty.ReadFor(200).isEmpty());
    // Locked at 0.5 s: cue 5 is due at once, 6 after 100 ms; nothing earlier is caught up on.
    clock.Set(ClockReading::State::Locked, 500000, false);
    QByteArray got = pty.Read(2, 1000);
    // The source jumps back to 0.2 s: a new epoch, so 2 and 3 go out again.
    clock.Set(ClockReading::State::Locked, 200000, true);
    got += pty.Read(2, 1000);
    clock.Set(ClockReading::State::Stopped, 400000, false);
    got += pty.ReadFor(300);
    QCOMPARE(got.toHex(), QByteArray("05060203"));
    // Locked again at the same epoch further on: nothing before the position, nothing twice.
    clock.Set(ClockReading::State::Locked, 900000, false);
    got += pty.Read(2, 1000);
    QCOMPARE(got.toHex(), QByteArray("05060203090a"));
    QCOMPARE(transport.Snapshot().state, TransportState::Playing);
    transport.Stop();
    QCOMPARE(transport.Snapshot().state, TransportState::Stopped);
    QVERIFY(!clock.Registered());
}

QTEST_GUILESS_MAIN(TTransportTest)
#include "tst_transport.moc"
