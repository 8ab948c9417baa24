/*
 * Serves the remote over HTTP and WebSocket on one port. GuardedServer accepts TCP connections up
 * to a limit and refuses the rest with a raw 503. It puts a ConnectionGuard on each accepted
 * socket; the guard counts request heads and bodies ahead of the HTTP server, refuses oversized or
 * chunked requests, and closes idle connections. HttpRemote checks Host, Origin, path, method,
 * bearer token and JSON body, then passes the command to CommandSet::Run and answers with the
 * status or an error. WebSocket clients send the token as their first text message, then may send
 * commands, receive a status push on every Changed, and are pinged or aborted when silent.
 */
#include "httpremote.h"

#include "log.h"
#include "token.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

// The page lives in the static library's resources, which the linker keeps only when named.
static void InitPage() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this helper stands outside
    // remote.
    Q_INIT_RESOURCE(remote);
}

namespace remote {

namespace {

using Code = QHttpServerResponder::StatusCode;

// Every error answer has the form {"error": text} in compact JSON, on HTTP and in the raw answers
// alike.
QByteArray ErrorBody(const QString& text) {
    return QJsonDocument(QJsonObject{{QStringLiteral("error"), text}}).toJson(QJsonDocument::Compact);
}

// A whole answer written straight to the socket, for the guard, which answers before the server has
// parsed anything; the connection closes after it.
void WriteRaw(QTcpSocket* socket, int code, const char* reason, const QString& text) {
    // Content-Length is taken from the body, so the client knows where the answer ends.
    // disconnectFromHost closes only after the pending bytes are written.
    const QByteArray body = ErrorBody(text);
    socket->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
                  "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

// Counts the bytes of every request on one connection before the HTTP server reads them. It sees
// each byte once: its slot is connected before the server's, and the server reads all that is there
// on every readyRead. Only the end of the head, Content-Length, Transfer-Encoding and Upgrade are
// looked at; the server parses everything else.
class ConnectionGuard : public QObject {
public:
    // The guard is the socket's child, so it is destroyed with the socket, and its destructor
    // lowers the server's live count again.
    ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits, int& live)
        : QObject(socket)
        , m_socket(socket)
        , m_limits(limits)
        , m_live(live) {
        ++m_live;
        m_idle.setSingleShot(true);
        m_idle.setInterval(limits.idleMs);
        // No traffic for idleMs aborts the connection at once, without a closing answer.
        connect(&m_idle, &QTimer::timeout, this, [this] {
            Log(Level::Info, QStringLiteral("HTTP: Verbindung von %1 nach %2 s ohne Verkehr geschlossen.")
                                 .arg(m_socket->peerAddress().toString())
                                 .arg(m_limits.idleMs / 1000));
            m_socket->abort();
        });
        connect(socket, &QTcpSocket::readyRead, this, &ConnectionGuard::Look);
        // Writing counts as traffic, so a long answer being sent does not trip the idle timer.
        // After an upgrade, the WebSocket keep-alive takes over instead.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (!m_webSocket)
                m_idle.start();
        });
        m_idle.start();
    }
    ~ConnectionGuard() override { --m_live; }
    ConnectionGuard(const ConnectionGuard&) = delete;
    ConnectionGuard& operator=(const ConnectionGuard&) = delete;

private:
    // peek leaves the bytes in the socket, so the HTTP server still reads them in its own
    // readyRead slot, which runs after this one.
    void Look() {
        // After a refusal, everything that arrives is drained and dropped.
        if (m_refused) {
            m_socket->readAll(); // the server must not see the rest either
            return;
        }
        // After a WebSocket upgrade, the frames are not counted here; the WebSocket's own size
        // limits apply to them.
        if (m_webSocket || !m_socket->isOpen())
            return;
        m_idle.start();
        QByteArray bytes = m_socket->peek(m_socket->bytesAvailable());
        qsizetype at = 0;
        while (at < bytes.size() && !m_refused && !m_webSocket) {
            // Body bytes announced by Content-Length are skipped without being looked at, and
            // counting can stop in the middle of a body and go on at the next read.
            if (m_bodyLeft > 0) {
                const qsizetype take = std::min<qsizetype>(m_bodyLeft, bytes.size() - at);
                m_bodyLeft -= take;
                at += take;
                continue;
            }
            const qsizetype before = m_head.size();
            // At most maxHead + 4 bytes are added per pass, so a terminator lying just past the
            // limit can still be seen. Bytes of a following pipelined request may be appended too;
            // the index arithmetic below gives them back.
            m_head.append(bytes.constData() + at,
                          std::min<qsizetype>(bytes.size() - at, m_limits.maxHead + 4));
            // The whole accumulated head is searched, so a terminator split across two reads is
            // still found.
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_head.size() > m_limits.maxHead)
                    Refuse(413, "Content Too Large",
                           QStringLiteral("Die Kopfzeilen der Anfrage sind größer als %1 KiB.")
                               .arg(m_limits.maxHead / 1024));
                // The whole chunk went into the head; wait for more bytes.
                at = bytes.size();
                continue;
            }
            // The terminator arrived, but the head before it is already over the limit.
            if (end + 4 > m_limits.maxHead) {
                Refuse(413, "Content Too Large",
                       QStringLiteral("Die Kopfzeilen der Anfrage sind größer als %1 KiB.")
                           .arg(m_limits.maxHead / 1024));
                continue;
            }
            // end + 4 counts from the start of m_head, and before bytes of that were consumed in
            // earlier reads. For example, before = 10 and end = 20 advance at by 14, leaving any
            // following request's bytes to be parsed next.
            at += end + 4 - before;
            // The head is handed on without its terminator, and m_head is cleared for the next
            // pipelined request.
            Head(m_head.left(end));
            m_head.clear();
        }
    }

    // Header names are compared in lower case. Lines without a name before a colon, and lines
    // whose name matches none of the three looked at, are ignored; the request line falls into
    // these cases.
    void Head(const QByteArray& head) {
        qint64 length = 0;
        for (const QByteArray& raw : head.split('\n')) {
            const QByteArray line = raw.trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                // toLongLong fails on anything that is not a plain number, and negative values are
                // refused as well.
                if (!ok || length < 0)
                    return Refuse(400, "Bad Request", QStringLiteral("Content-Length ist keine Zahl."));
            } else if (name == "transfer-encoding") {
                // The counter knows a body's size only from Content-Length, so any
                // Transfer-Encoding is refused outright.
                return Refuse(
                    400, "Bad Request",
                    QStringLiteral("Anfragen in Stücken (Transfer-Encoding) nimmt der Player nicht an; "
                                   "bitte mit Content-Length senden."));
            } else if (name == "upgrade" && value.toLower() == "websocket") {
                // After the upgrade, the idle timer stops for good; the guard's handler returns
                // early from then on.
                m_webSocket = true;
                m_idle.stop();
            }
        }
        // A head without Content-Length leaves length at 0, so no body is skipped.
        if (length > m_limits.maxBody)
            return Refuse(
                413, "Content Too Large",
                QStringLiteral("Der Inhalt der Anfrage ist größer als %1 KiB.").arg(m_limits.maxBody / 1024));
        m_bodyLeft = length;
    }

    // m_refused is set first, so every later readyRead only drains. readAll removes the buffered
    // bytes before the HTTP server's slot runs, so the server never parses the refused request.
    void Refuse(int code, const char* reason, const QString& text) {
        m_refused = true;
        Log(Level::Warning,
            QStringLiteral("HTTP %1 an %2: %3").arg(code).arg(m_socket->peerAddress().toString(), text));
        m_socket->readAll();
        WriteRaw(m_socket, code, reason, text);
    }

    QTcpSocket* m_socket;
    const HttpLimits& m_limits;
    int& m_live;
    QTimer m_idle;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    bool m_refused = false;
    bool m_webSocket = false;
};

// Accepts connections up to the limit and puts a guard on each before the HTTP server sees it.
class GuardedServer : public QTcpServer {
public:
    GuardedServer(const HttpLimits& limits, QObject* parent)
        : QTcpServer(parent)
        , m_limits(limits) {}

protected:
    // The socket is created with the server as its parent and gets its guard before it is queued.
    void incomingConnection(qintptr handle) override {
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        // m_live counts the guards alive; each guard raises it when created and lowers it when
        // destroyed.
        if (m_live >= m_limits.maxConnections) {
            Log(Level::Warning, QStringLiteral("HTTP: mehr als %1 Verbindungen; %2 abgewiesen.")
                                    .arg(m_limits.maxConnections)
                                    .arg(socket->peerAddress().toString()));
            // A refused socket is never queued, so the HTTP server never sees it; it deletes
            // itself once the 503 has gone out and the peer is disconnected.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            WriteRaw(socket, 503, "Service Unavailable",
                     QStringLiteral("Zu viele Verbindungen (höchstens %1).").arg(m_limits.maxConnections));
            return;
        }
        // Creating the guard before addPendingConnection connects its readyRead slot before the
        // server's, which the guard's counting relies on.
        new ConnectionGuard(socket, m_limits, m_live);
        addPendingConnection(socket);
    }

private:
    const HttpLimits& m_limits;
    int m_live = 0;
};

QByteArray Page() {
    // The resource is built into the binary; when it cannot be opened, a short German page is
    // served instead.
    QFile file(QStringLiteral(":/kadenzo/remote/index.html"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArrayLiteral(
            "<!doctype html><title>Kadenzo</title><p>Die Fernbedienung fehlt im Programm.</p>");
    return file.readAll();
}

// Ok maps to 200, NotApplicable to 409 Conflict, and BadRequest or any other value to 400.
Code CodeOf(Outcome outcome) {
    switch (outcome) {
    case Outcome::Ok:
        return Code::Ok;
    case Outcome::NotApplicable:
        return Code::Conflict;
    case Outcome::BadRequest:
        break;
    }
    return Code::BadRequest;
}

} // namespace

HttpRemote::HttpRemote(CommandSet& commands, QByteArray token, HttpLimits limits, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_commands(commands)
    , m_token(std::move(token))
    , m_limits(limits) {
    InitPage();
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &HttpRemote::TakeWebSockets);
    connect(&m_commands, &CommandSet::Changed, this, &HttpRemote::Push);
    // One third of idleMs, but at least one second. For example, idleMs 30000 pings every 10 s, so
    // a client that answers is seen about three times per idle period.
    m_keepAlive.setInterval(std::max(1000, m_limits.idleMs / 3));
    connect(&m_keepAlive, &QTimer::timeout, this, &HttpRemote::KeepAlive);
    m_keepAlive.start();
}

// Disconnected from this first, so signals the sockets emit while m_sockets is being destroyed do
// not reach this object's slots.
HttpRemote::~HttpRemote() {
    for (Client& client : m_sockets)
        client.socket->disconnect(this);
}

// The server is this object's child and is deleted again when listen fails.
bool HttpRemote::Listen(const QHostAddress& address, quint16 port, QString& error) {
    auto* server = new GuardedServer(m_limits, this);
    if (!server->listen(address, port)) {
        error = QStringLiteral("HTTP: %1:%2 lässt sich nicht öffnen: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(server->errorString());
        delete server;
        return false;
    }
    bind(server);
    m_server = server;
    m_address = address;
    // Read back from the server, so port 0 yields the port actually chosen, which HostAllowed
    // compares against.
    m_port = server->serverPort();
    return true;
}

bool HttpRemote::HostAllowed(const QByteArray& host) const {
    // Host must name the address listened on (or localhost), with the port: a name that only
    // resolves to it (DNS rebinding) is refused.
    const QByteArray port = ':' + QByteArray::number(m_port);
    if (!host.endsWith(port))
        return false;
    QByteArray name = host.chopped(port.size());
    // localhost is accepted only when listening on loopback or on the IPv4 or dual-stack
    // any-address.
    if (name == "localhost")
        return m_address.isLoopback() || m_address == QHostAddress::Any || m_address == QHostAddress::AnyIPv4;
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    const QHostAddress named(QString::fromLatin1(name));
    if (named.isNull())
        return false;
    if (m_address == QHostAddress::Any || m_address == QHostAddress::AnyIPv4 ||
        m_address == QHostAddress::AnyIPv6) {
        // A wildcard listener accepts any address of the machine's own interfaces.
        const QList<QHostAddress> own = QNetworkInterface::allAddresses();
        return std::any_of(own.begin(), own.end(), [&](const QHostAddress& a) { return a.isEqual(named); });
    }
    return named.isEqual(m_address);
}

bool HttpRemote::OriginAllowed(const QByteArray& origin, const QByteArray& host) const {
    // Clients other than browsers send no Origin; a browser's must be the page's own.
    return origin.isEmpty() || origin == "http://" + host;
}

// The request is always reported as handled. The checks run in order: Host, Origin, the page, the
// /api/ prefix, the token, and then each command's method and body.
bool HttpRemote::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    // The server hands a WebSocket upgrade to its WebSocket server after this call; an answer
    // written here would go out before the upgrade's.
    if (request.value("upgrade").toLower() == "websocket")
        return true;
    // The responder must be made after the upgrade check, because a WebSocket request gets no HTTP
    // answer here.
    QHttpServerResponder responder = makeResponder(request, socket);
    auto answer = [&](Code code, const QByteArray& body) { responder.write(body, "application/json", code); };
    const QByteArray host = request.value("host");
    if (!HostAllowed(host)) {
        answer(Code::BadRequest, ErrorBody(QStringLiteral("Host „%1“ ist nicht die Adresse dieses Players.")
                                               .arg(QString::fromLatin1(host.left(100)))));
        return true;
    }
    if (!OriginAllowed(request.value("origin"), host)) {
        answer(Code::Forbidden,
               ErrorBody(QStringLiteral("Anfragen von fremden Seiten (Origin „%1“) nimmt der "
                                        "Player nicht an.")
                             .arg(QString::fromLatin1(request.value("origin").left(100)))));
        return true;
    }
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    // The page is served before the token check, since it carries no token itself.
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        if (!get) {
            answer(Code::MethodNotAllowed, ErrorBody(QStringLiteral("Die Seite gibt es nur mit GET.")));
            return true;
        }
        // The page holds no secret: the token stays in the address's fragment, which no request carries.
        responder.write(
            Page(),
            {{"Content-Type", "text/html; charset=utf-8"},
             {"Cache-Control", "no-store"},
             {"Referrer-Policy", "no-referrer"},
             {"Content-Security-Policy", "default-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; "
                                         "script-src 'unsafe-inline'; frame-ancestors 'none'"}},
            Code::Ok);
        return true;
    }
    if (!path.startsWith(QLatin1String("/api/"))) {
        answer(Code::NotFound, ErrorBody(QStringLiteral("Unbekannter Pfad „%1“.").arg(path.left(100))));
        return true;
    }
    const QByteArray authorization = request.value("authorization");
    // The scheme word must be "Bearer " exactly, followed by the token. A missing header and a
    // wrong token get different texts, both with WWW-Authenticate.
    if (!authorization.startsWith("Bearer ") || !TokenEquals(authorization.mid(7).trimmed(), m_token)) {
        responder.write(
            ErrorBody(authorization.isEmpty() ? QStringLiteral("Das Token fehlt (Authorization: Bearer …).")
                                              : QStringLiteral("Das Token ist falsch.")),
            {{"Content-Type", "application/json"}, {"WWW-Authenticate", "Bearer"}}, Code::Unauthorized);
        return true;
    }
    // Removes "/api/", so "/api/status" gives "status".
    const QString name = path.mid(5);
    static const QStringList commands{QStringLiteral("start"), QStringLiteral("stop"),
                                      QStringLiteral("pause"), QStringLiteral("resume"),
                                      QStringLiteral("goto"),  QStringLiteral("load")};
    QJsonObject args;
    if (name == QLatin1String("status")) {
        if (!get) {
            answer(Code::MethodNotAllowed, ErrorBody(QStringLiteral("/api/status gibt es nur mit GET.")));
            return true;
        }
    } else if (commands.contains(name)) {
        if (!post) {
            answer(Code::MethodNotAllowed,
                   ErrorBody(QStringLiteral("/api/%1 gibt es nur mit POST.").arg(name)));
            return true;
        }
        // Parameters after ';' are ignored, so "application/json; charset=utf-8" passes.
        const QByteArray type = request.value("content-type").split(';').first().trimmed().toLower();
        if (type != "application/json") {
            answer(Code::BadRequest, ErrorBody(QStringLiteral("Ein POST muss JSON senden (Content-Type: "
                                                              "application/json).")));
            return true;
        }
        const QByteArray body = request.body();
        // An empty or whitespace-only body is taken as no arguments.
        if (!body.trimmed().isEmpty()) {
            QJsonParseError error{};
            const QJsonDocument json = QJsonDocument::fromJson(body, &error);
            if (error.error != QJsonParseError::NoError || !json.isObject()) {
                answer(Code::BadRequest,
                       ErrorBody(error.error != QJsonParseError::NoError
                                     ? QStringLiteral("Der Inhalt ist kein gültiges JSON (Zeichen %1: %2).")
                                           .arg(error.offset)
                                           .arg(error.errorString())
                                     : QStringLiteral("Der Inhalt muss ein JSON-Objekt sein.")));
                return true;
            }
            args = json.object();
        }
    } else {
        answer(Code::NotFound, ErrorBody(QStringLiteral("Unbekannter Pfad „%1“.").arg(path.left(100))));
        return true;
    }
    // status runs through Run as well, with empty arguments, so its answer is the same snapshot a
    // command returns.
    const Reply reply = m_commands.Run(name, args);
    if (reply.result.outcome == Outcome::Ok)
        answer(Code::Ok, QJsonDocument(ToJson(reply.status)).toJson(QJsonDocument::Compact));
    else
        answer(CodeOf(reply.result.outcome), ErrorBody(reply.result.error));
    return true;
}

// Requests that no handler took get a 404 in the same JSON error form.
void HttpRemote::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
    makeResponder(request, socket)
        .write(ErrorBody(QStringLiteral("Unbekannter Pfad.")), "application/json", Code::NotFound);
}

// The size limits are set as each socket is taken up, before any of its messages are read.
void HttpRemote::TakeWebSockets() {
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxWebSocketMessage));
        socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxWebSocketMessage));
        const QNetworkRequest request = socket->request();
        QByteArray host = request.rawHeader("Host");
        // Falls back to the URL's authority when the handshake carried no Host header.
        if (host.isEmpty())
            host = request.url().authority().toLatin1();
        QWebSocket* raw = socket.get();
        // Only /api/ws is accepted; each refusal sends a close with its own reason.
        if (request.url().path() != QLatin1String("/api/ws")) {
            raw->close(QWebSocketProtocol::CloseCodeNormal,
                       QStringLiteral("Die Status-Verbindung ist /api/ws."));
        } else if (!HostAllowed(host)) {
            raw->close(QWebSocketProtocol::CloseCodePolicyViolated,
                       QStringLiteral("Host ist nicht dieser Player."));
        } else if (!OriginAllowed(socket->origin().toLatin1(), host)) {
            raw->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Fremde Seite."));
        } else {
            connect(raw, &QWebSocket::textMessageReceived, this,
                    [this, raw](const QString& message) { WebSocketMessage(raw, message); });
            connect(raw, &QWebSocket::binaryMessageReceived, this, [raw](const QByteArray&) {
                raw->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                           QStringLiteral("Nur Textnachrichten."));
            });
            connect(raw, &QWebSocket::pong, this, [this, raw] {
                for (Client& c : m_sockets)
                    if (c.socket.get() == raw)
                        c.lastSeenMs = QDateTime::currentMSecsSinceEpoch();
            });
            connect(raw, &QWebSocket::disconnected, this, [this, raw] { DropWebSocket(raw); });
            // The timer is parented to the socket, so it dies with it. A client still without a
            // token after tokenWaitMs is closed.
            QTimer::singleShot(m_limits.tokenWaitMs, raw, [this, raw] {
                for (const Client& c : m_sockets)
                    if (c.socket.get() == raw && !c.authorised)
                        raw->close(QWebSocketProtocol::CloseCodePolicyViolated,
                                   QStringLiteral("Kein Token."));
            });
            // Stored as not yet authorised, with now as its last sign of life.
            m_sockets.push_back({std::move(socket), false, QDateTime::currentMSecsSinceEpoch()});
            continue;
        }
        // Closed above: let it finish the closing handshake, then go.
        connect(raw, &QWebSocket::disconnected, raw, &QObject::deleteLater);
        (void)socket.release();
    }
}

// Messages from a socket no longer in the list are ignored. Any message, token or command, counts
// as a sign of life.
void HttpRemote::WebSocketMessage(QWebSocket* socket, const QString& message) {
    const auto it = std::find_if(m_sockets.begin(), m_sockets.end(),
                                 [&](const Client& c) { return c.socket.get() == socket; });
    if (it == m_sockets.end())
        return;
    it->lastSeenMs = QDateTime::currentMSecsSinceEpoch();
    if (!it->authorised) {
        // The first message must be the token alone; surrounding whitespace is trimmed.
        if (!TokenEquals(message.trimmed().toUtf8(), m_token)) {
            Log(Level::Warning,
                QStringLiteral("WebSocket von %1: falsches Token.").arg(socket->peerAddress().toString()));
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("Das Token ist falsch."));
            return;
        }
        it->authorised = true;
        // A correct token is answered at once with the current status, without waiting for the
        // next change.
        socket->sendTextMessage(
            QString::fromUtf8(QJsonDocument(ToJson(m_commands.Snapshot())).toJson(QJsonDocument::Compact)));
        return;
    }
    // After the token a client may send commands: {"command": "start", "args": {…}}.
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(message.toUtf8(), &error);
    // Invalid JSON or a non-object yields an empty object here and so an empty command, which
    // lands in the error branch.
    const QJsonObject request = json.object();
    const QString command = request.value(QStringLiteral("command")).toString();
    // The answer echoes the command under "reply", so a client can match answers to its requests.
    QJsonObject answer{{QStringLiteral("reply"), command}};
    if (error.error != QJsonParseError::NoError || !json.isObject() || command.isEmpty()) {
        answer.insert(QStringLiteral("ok"), false);
        answer.insert(QStringLiteral("code"), 400);
        answer.insert(
            QStringLiteral("error"),
            QStringLiteral("Eine Nachricht ist ein JSON-Objekt mit „command“ und optional „args“."));
    } else {
        // Arguments that are missing or not an object become an empty object.
        const Reply reply = m_commands.Run(command, request.value(QStringLiteral("args")).toObject());
        const bool ok = reply.result.outcome == Outcome::Ok;
        answer.insert(QStringLiteral("ok"), ok);
        // The code uses the same numbers as the HTTP answers, such as 409 for a command that does
        // not fit the state.
        answer.insert(QStringLiteral("code"), int(CodeOf(reply.result.outcome)));
        if (!ok)
            answer.insert(QStringLiteral("error"), reply.result.error);
    }
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
}

// Runs from the socket's own disconnected signal, so deletion is deferred with deleteLater rather
// than done here.
void HttpRemote::DropWebSocket(QWebSocket* socket) {
    const auto it = std::find_if(m_sockets.begin(), m_sockets.end(),
                                 [&](const Client& c) { return c.socket.get() == socket; });
    if (it == m_sockets.end())
        return;
    it->socket->disconnect(this);
    it->socket.release()->deleteLater();
    m_sockets.erase(it);
}

// Building the JSON is skipped when no client has sent its token; otherwise one text is built and
// sent to every authorised client.
void HttpRemote::Push() {
    bool any = false;
    for (const Client& c : m_sockets)
        any = any || c.authorised;
    if (!any)
        return;
    // One text for every subscriber.
    const QString text =
        QString::fromUtf8(QJsonDocument(ToJson(m_commands.Snapshot())).toJson(QJsonDocument::Compact));
    for (const Client& c : m_sockets)
        if (c.authorised)
            c.socket->sendTextMessage(text);
}

// lastSeenMs moves on with each pong and message. For example, with idleMs 30000, a client silent
// for 31 s is aborted, while one seen 5 s ago gets another ping.
void HttpRemote::KeepAlive() {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::vector<QPointer<QWebSocket>> idle;
    for (const Client& c : m_sockets) {
        if (now - c.lastSeenMs > m_limits.idleMs)
            idle.emplace_back(c.socket.get());
        else
            c.socket->ping();
    }
    // Aborting drops the client from the list: not while walking it.
    for (const QPointer<QWebSocket>& socket : idle)
        if (socket)
            socket->abort();
}

} // namespace remote
