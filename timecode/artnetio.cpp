#include "artnetio.h"

#include <QNetworkProxy>
#include <QUdpSocket>

#include <cmath>

namespace timecode {

namespace {
// How long a thread waits in one go, so that Stop() is seen soon.
constexpr int kPollMs = 20;

// Art-Net stays on the local network: no proxy, and no proxy lookup (Qt asks libproxy on a thread
// of its own otherwise).
void NoProxy(QUdpSocket& socket) {
    socket.setProxy(QNetworkProxy::NoProxy);
}
} // namespace

ArtNetReceiver::ArtNetReceiver(ChaseClock& chase, const QHostAddress& address, quint16 port)
    : m_chase(chase)
    , m_address(address)
    , m_port(port) {}

ArtNetReceiver::~ArtNetReceiver() {
    Stop();
}

bool ArtNetReceiver::Open(QString& error) {
    // The socket lives on the receiving thread (created there in Run); this one only checks that
    // the port can be bound, so that the error comes back from Start.
    QUdpSocket probe;
    NoProxy(probe);
    if (!probe.bind(m_address, m_port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        error = QStringLiteral("Art-Net: UDP-Port %1 auf %2 lässt sich nicht öffnen: %3")
                    .arg(m_port)
                    .arg(m_address.toString(), probe.errorString());
        return false;
    }
    m_boundPort = probe.localPort();
    return true;
}

void ArtNetReceiver::Run() {
    QUdpSocket socket;
    NoProxy(socket);
    if (!socket.bind(m_address, m_boundPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        Fail(QStringLiteral("Art-Net: UDP-Port %1 auf %2 lässt sich nicht öffnen: %3")
                 .arg(m_boundPort)
                 .arg(m_address.toString(), socket.errorString()));
        return;
    }
    QByteArray datagram;
    while (!Stopping()) {
        if (socket.waitForReadyRead(kPollMs)) {
            while (socket.hasPendingDatagrams()) {
                datagram.resize(qsizetype(std::max<qint64>(socket.pendingDatagramSize(), 0)));
                const qint64 n = socket.readDatagram(datagram.data(), datagram.size());
                const auto at = std::chrono::steady_clock::now();
                if (n <= 0)
                    continue;
                datagram.resize(qsizetype(n));
                if (const auto tc = ParseArtNetTimecode(datagram))
                    m_chase.Frame(tc->tc, tc->rate, at);
            }
        }
        m_chase.Tick(std::chrono::steady_clock::now());
    }
}

void ArtNetReceiver::Close() {}

ArtNetSender::ArtNetSender(SendClock clock, const QHostAddress& address, quint16 port)
    : m_clock(std::move(clock))
    , m_address(address)
    , m_port(port) {}

ArtNetSender::~ArtNetSender() {
    Stop();
}

bool ArtNetSender::Open(QString& error) {
    QUdpSocket probe;
    NoProxy(probe);
    if (!probe.bind(QHostAddress::AnyIPv4, 0)) {
        error = QStringLiteral("Art-Net: kein UDP-Socket zum Senden an %1: %2")
                    .arg(m_address.toString(), probe.errorString());
        return false;
    }
    return true;
}

void ArtNetSender::Run() {
    QUdpSocket socket;
    NoProxy(socket);
    const FrameRate rate = m_clock.rate;
    std::uint64_t epoch = 0;
    bool running = false;
    std::int64_t next = 0; // the frame whose start is sent next, counted from midnight
    while (!Stopping()) {
        const playback::ClockReading r = m_clock.read();
        const auto now = std::chrono::steady_clock::now();
        if (!r.Sending()) {
            running = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const double tcNow = double(r.PositionAt(now)) + double(m_clock.offsetUs);
        if (!running || r.epoch != epoch) {
            // From the next frame that begins.
            running = true;
            epoch = r.epoch;
            next = MicrosecondsToFrame(std::int64_t(std::ceil(tcNow)), rate);
            if (FrameToMicroseconds(next, rate) < tcNow)
                ++next;
        }
        const double showUs = double(FrameToMicroseconds(next, rate) - m_clock.offsetUs);
        const auto due = InstantOf(r, showUs);
        if (due > now) {
            std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(kPollMs)));
            continue; // read again: the clock may have moved
        }
        const QByteArray d = EncodeArtNetTimecode(FromFrameCount(next, rate), rate);
        if (socket.writeDatagram(d, m_address, m_port) != d.size()) {
            Fail(QStringLiteral("Art-Net: Zeitcode an %1:%2 nicht gesendet: %3")
                     .arg(m_address.toString())
                     .arg(m_port)
                     .arg(socket.errorString()));
            return;
        }
        ++next;
    }
}

void ArtNetSender::Close() {}

} // namespace timecode
