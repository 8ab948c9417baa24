#pragma once

#include "commandset.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <vector>

class QTcpServer;

// HTTP and the WebSocket of the remote: the JSON routes of the command set, the status pushed over
// /api/ws, and the web remote's page at /. Qt's HTTP server parses the requests (on the event loop,
// the thread of the show run, with the WebSocket upgrade built in); it is a technical preview in Qt
// 6.4 whose API changed in 6.5, so it stays behind this one class. It cannot cap a request's size:
// a guard on every connection counts the bytes of each request's head and body before the server
// reads them and answers 413 itself; it also closes idle connections and caps their number.
namespace remote {

struct HttpLimits {
    qsizetype maxBody = qsizetype(64) * 1024;
    qsizetype maxHead = qsizetype(16) * 1024;
    int maxConnections = 32;
    int idleMs = 60 * 1000;
    qsizetype maxWebSocketMessage = qsizetype(64) * 1024;
    int tokenWaitMs = 10 * 1000; // a WebSocket that sends no token in this time is closed
};

class HttpRemote : public QAbstractHttpServer {
    Q_OBJECT

public:
    HttpRemote(CommandSet& commands, QByteArray token, HttpLimits limits = {}, QObject* parent = nullptr);
    ~HttpRemote() override;

    // Listens on address:port (port 0: any free one); false with a German reason.
    bool Listen(const QHostAddress& address, quint16 port, QString& error);
    [[nodiscard]] quint16 Port() const { return m_port; }
    [[nodiscard]] int Subscribers() const { return int(m_sockets.size()); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Client {
        std::unique_ptr<QWebSocket> socket;
        bool authorised = false;
        qint64 lastSeenMs = 0;
    };
    [[nodiscard]] bool HostAllowed(const QByteArray& host) const;
    [[nodiscard]] bool OriginAllowed(const QByteArray& origin, const QByteArray& host) const;
    void TakeWebSockets();
    void WebSocketMessage(QWebSocket* socket, const QString& message);
    void DropWebSocket(QWebSocket* socket);
    void Push();
    void KeepAlive();

    CommandSet& m_commands;
    QByteArray m_token;
    HttpLimits m_limits;
    QHostAddress m_address;
    quint16 m_port = 0;
    QTcpServer* m_server = nullptr;
    std::vector<Client> m_sockets;
    QTimer m_keepAlive;
};

} // namespace remote
