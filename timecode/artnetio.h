#pragma once

#include "artnet.h"
#include "timecodeio.h"

#include <QHostAddress>

namespace timecode {

// Art-Net timecode from UDP: each OpTimeCode datagram is a frame that began as it arrived. Listens
// on port 6454 of one address, or of every address (Art-Net is often broadcast), the socket shared
// so that a lighting program on the same machine can listen too. Other Art-Net packets are ignored.
class ArtNetReceiver : public TimecodeWorker {
public:
    ArtNetReceiver(ChaseClock& chase, const QHostAddress& address = QHostAddress(QHostAddress::AnyIPv4),
                   quint16 port = kArtNetPort);
    ~ArtNetReceiver() override;

    // The port bound (the one asked for, or the system's choice for 0), once started.
    [[nodiscard]] quint16 BoundPort() const { return m_boundPort; }

protected:
    bool Open(QString& error) override;
    void Run() override;
    void Close() override;

private:
    ChaseClock& m_chase;
    QHostAddress m_address;
    quint16 m_port;
    quint16 m_boundPort = 0;
};

// Art-Net timecode to an address (unicast or broadcast), one datagram as each frame begins.
class ArtNetSender : public TimecodeWorker {
public:
    ArtNetSender(SendClock clock, const QHostAddress& address, quint16 port = kArtNetPort);
    ~ArtNetSender() override;

protected:
    bool Open(QString& error) override;
    void Run() override;
    void Close() override;

private:
    SendClock m_clock;
    QHostAddress m_address;
    quint16 m_port;
};

} // namespace timecode
