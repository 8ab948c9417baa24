#pragma once

#include "commandset.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QUdpSocket>

#include <chrono>
#include <vector>

// OSC for the remote: every command under /kadenzo/…, answered to the sender, and the status pushed
// to subscribers. liblo 0.31 cannot bind one address, so a QUdpSocket bound as asked receives and
// liblo only reads and writes the messages. OSC has no token: on loopback only loopback senders
// count, elsewhere only the allowed networks; at most 16 subscriptions, each gone after 10 s unless
// renewed, so that the player cannot be made to reflect traffic at others.
namespace remote {

struct OscLimits {
    int maxSubscribers = 16;
    std::chrono::milliseconds subscriptionLife{10000};
};

class OscRemote : public QObject {
    Q_OBJECT

public:
    OscRemote(CommandSet& commands, QList<QPair<QHostAddress, int>> allowed, OscLimits limits = {},
              QObject* parent = nullptr);

    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    [[nodiscard]] quint16 Port() const { return m_socket.localPort(); }
    // Those still live (an expired one goes at the next push or subscription).
    [[nodiscard]] int Subscribers() const { return int(m_subscribers.size()); }

    // "10.0.0.0/8" or a single address; false when it is neither.
    static bool ReadNetwork(const QString& text, QPair<QHostAddress, int>& network);

private:
    struct Subscriber {
        QHostAddress address;
        quint16 port = 0;
        std::chrono::steady_clock::time_point until;
    };
    void Receive();
    void Handle(const QByteArray& datagram, const QHostAddress& from, quint16 port);
    [[nodiscard]] bool Allowed(const QHostAddress& from) const;
    void Reply(const QHostAddress& to, quint16 port, const QString& command, int code, const QString& text);
    void SendStatus(const QHostAddress& to, quint16 port, const Status& status);
    void Push();
    // Drops the subscriptions that were not renewed in time.
    void Prune();

    CommandSet& m_commands;
    QList<QPair<QHostAddress, int>> m_allowed;
    OscLimits m_limits;
    QUdpSocket m_socket;
    bool m_loopbackOnly = true;
    std::vector<Subscriber> m_subscribers;
};

} // namespace remote
