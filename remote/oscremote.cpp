/*
 * Takes OSC commands over UDP through liblo, checks each sender against the allowed networks, and
 * turns /kadenzo/<command> with string arguments into a CommandSet::Run call with JSON arguments.
 * Each command is answered by a /kadenzo/reply datagram with the command, a status code and a
 * text. Status and subscribe instead answer with a /kadenzo/status message of state and position.
 * A subscribe puts the sender on a list that expires after subscriptionLife, and each
 * CommandSet::Changed pushes that status to every live subscriber. Datagrams are only read after
 * Listen has bound the socket.
 */
#include "oscremote.h"

#include "log.h"

#include <QJsonObject>
#include <QNetworkDatagram>

#include <lo/lo.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace remote {

namespace {

// A deleter for unique_ptr, so every early return frees the liblo message.
struct MessageFree {
    void operator()(lo_message m) const { lo_message_free(m); }
};
using Message = std::unique_ptr<std::remove_pointer_t<lo_message>, MessageFree>;

// The serialised buffer is copied into a QByteArray and released with std::free; a failed
// serialisation gives an empty array.
QByteArray Serialise(const char* path, lo_message message) {
    std::size_t size = 0;
    void* data = lo_message_serialise(message, path, nullptr, &size);
    if (data == nullptr)
        return {};
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    std::free(data);
    return bytes;
}

const QString Prefix = QStringLiteral("/kadenzo/");

} // namespace

OscRemote::OscRemote(CommandSet& commands, QList<QPair<QHostAddress, int>> allowed, OscLimits limits,
                     QObject* parent)
    : QObject(parent)
    , m_commands(commands)
    , m_allowed(std::move(allowed))
    , m_limits(limits) {
    connect(&m_socket, &QUdpSocket::readyRead, this, &OscRemote::Receive);
    connect(&m_commands, &CommandSet::Changed, this, &OscRemote::Push);
}

bool OscRemote::ReadNetwork(const QString& text, QPair<QHostAddress, int>& network) {
    network = QHostAddress::parseSubnet(text.contains(QLatin1Char('/'))   ? text
                                        : text.contains(QLatin1Char(':')) ? text + QStringLiteral("/128")
                                                                          : text + QStringLiteral("/32"));
    return !network.first.isNull();
}

bool OscRemote::Listen(const QHostAddress& address, quint16 port, QString& error) {
    if (!m_socket.bind(address, port)) {
        error = QStringLiteral("OSC: %1:%2 lässt sich nicht öffnen: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(m_socket.errorString());
        return false;
    }
    m_loopbackOnly = address.isLoopback();
    return true;
}

bool OscRemote::Allowed(const QHostAddress& from) const {
    // A loopback sender is let in when the socket is bound to loopback or no networks were given;
    // with no networks and a non-loopback binding, only loopback senders get in.
    if (from.isLoopback() && (m_loopbackOnly || m_allowed.isEmpty()))
        return true;
    if (m_loopbackOnly)
        return false;
    // An IPv4 sender on a dual-stack socket arrives as ::ffff:a.b.c.d.
    bool v4 = false;
    const quint32 plain = from.toIPv4Address(&v4);
    const QHostAddress sender = v4 ? QHostAddress(plain) : from;
    return std::any_of(m_allowed.begin(), m_allowed.end(),
                       [&](const QPair<QHostAddress, int>& net) { return sender.isInSubnet(net); });
}

void OscRemote::Receive() {
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(65536);
        // A refused datagram is logged and gets no reply.
        if (!Allowed(datagram.senderAddress())) {
            Log(Level::Warning, QStringLiteral("OSC von %1 abgewiesen: kein erlaubtes Netz (--osc-allow).")
                                    .arg(datagram.senderAddress().toString()));
            continue;
        }
        Handle(datagram.data(), datagram.senderAddress(), quint16(datagram.senderPort()));
    }
}

void OscRemote::Handle(const QByteArray& datagram, const QHostAddress& from, quint16 port) {
    // A writable copy, since the liblo calls take a non-const pointer.
    QByteArray data = datagram;
    int result = 0;
    const Message message(lo_message_deserialise(data.data(), std::size_t(data.size()), &result));
    if (!message) {
        Reply(from, port, QString(), 400,
              QStringLiteral("Keine gültige OSC-Nachricht (liblo-Fehler %1).").arg(result));
        return;
    }
    const char* rawPath = lo_get_path(data.data(), ssize_t(data.size()));
    const QString path = rawPath != nullptr ? QString::fromUtf8(rawPath) : QString();
    if (!path.startsWith(Prefix)) {
        Reply(from, port, path, 400,
              QStringLiteral("Unbekannte Adresse „%1“; alle beginnen mit /kadenzo/.").arg(path.left(60)));
        return;
    }
    const QString command = path.mid(Prefix.size());
    const int argc = lo_message_get_argc(message.get());
    const char* types = lo_message_get_types(message.get());
    lo_arg** argv = lo_message_get_argv(message.get());
    QStringList strings;
    for (int i = 0; i < argc; ++i) {
        // Only string arguments are taken; the first other type is refused with its 1-based index.
        if (types[i] != 's') {
            Reply(from, port, command, 400,
                  QStringLiteral("Argument %1 muss ein Text sein (OSC-Typ s), nicht „%2“.")
                      .arg(i + 1)
                      .arg(QLatin1Char(types[i])));
            return;
        }
        strings << QString::fromUtf8(&argv[i]->s);
    }
    // Refuses with 400 when more than most arguments came; true tells the caller to stop.
    auto tooMany = [&](int most) {
        if (strings.size() <= most)
            return false;
        Reply(from, port, command, 400,
              QStringLiteral("/kadenzo/%1 nimmt höchstens %2 Argumente.").arg(command).arg(most));
        return true;
    };
    QJsonObject args;
    if (command == QLatin1String("status") || command == QLatin1String("subscribe")) {
        if (tooMany(0))
            return;
        if (command == QLatin1String("subscribe")) {
            // A sender already subscribed only gets a later expiry; a new one is added after
            // expired entries are pruned, and is refused with 409 at maxSubscribers.
            const auto it =
                std::find_if(m_subscribers.begin(), m_subscribers.end(),
                             [&](const Subscriber& s) { return s.address.isEqual(from) && s.port == port; });
            const auto until = std::chrono::steady_clock::now() + m_limits.subscriptionLife;
            if (it != m_subscribers.end()) {
                it->until = until;
            } else {
                Prune();
                if (int(m_subscribers.size()) >= m_limits.maxSubscribers) {
                    Reply(from, port, command, 409,
                          QStringLiteral("Schon %1 Abonnenten; keiner mehr.").arg(m_limits.maxSubscribers));
                    return;
                }
                m_subscribers.push_back({from, port, until});
            }
        }
        SendStatus(from, port, m_commands.Snapshot());
        return;
    }
    if (command == QLatin1String("start")) {
        if (tooMany(2))
            return;
        // The times stay text here; CommandSet reads them.
        if (!strings.isEmpty())
            args.insert(QStringLiteral("from"), strings[0]);
        if (strings.size() > 1)
            args.insert(QStringLiteral("to"), strings[1]);
    } else if (command == QLatin1String("goto") || command == QLatin1String("load")) {
        if (tooMany(1))
            return;
        // goto's argument is named time, load's is named show.
        if (!strings.isEmpty())
            args.insert(command == QLatin1String("goto") ? QStringLiteral("time") : QStringLiteral("show"),
                        strings[0]);
    } else if (tooMany(0)) {
        return;
    }
    const remote::Reply reply = m_commands.Run(command, args);
    // Ok maps to 200, NotApplicable to 409, every other outcome to 400.
    Reply(from, port, command,
          reply.result.outcome == Outcome::Ok              ? 200
          : reply.result.outcome == Outcome::NotApplicable ? 409
                                                           : 400,
          reply.result.error);
}

void OscRemote::Reply(const QHostAddress& to, quint16 port, const QString& command, int code,
                      const QString& text) {
    const Message message(lo_message_new());
    lo_message_add_string(message.get(), command.toUtf8().constData());
    lo_message_add_int32(message.get(), code);
    lo_message_add_string(message.get(), text.toUtf8().constData());
    m_socket.writeDatagram(Serialise("/kadenzo/reply", message.get()), to, port);
}

void OscRemote::SendStatus(const QHostAddress& to, quint16 port, const Status& status) {
    const Message message(lo_message_new());
    lo_message_add_string(message.get(), StateName(status.state).toUtf8().constData());
    // The position is clamped to the range of an OSC int32.
    lo_message_add_int32(message.get(),
                         std::int32_t(std::clamp<std::int64_t>(status.positionCs, INT32_MIN, INT32_MAX)));
    m_socket.writeDatagram(Serialise("/kadenzo/status", message.get()), to, port);
}

void OscRemote::Prune() {
    const auto now = std::chrono::steady_clock::now();
    // Entries whose expiry lies in the past are removed.
    std::erase_if(m_subscribers, [&](const Subscriber& s) { return s.until < now; });
}

void OscRemote::Push() {
    Prune();
    // Expired subscribers get nothing, and with none left no snapshot is taken.
    if (m_subscribers.empty())
        return;
    const Status status = m_commands.Snapshot();
    for (const Subscriber& s : m_subscribers)
        SendStatus(s.address, s.port, status);
}

} // namespace remote
