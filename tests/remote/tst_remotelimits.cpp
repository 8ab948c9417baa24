// The limits of HTTP, the WebSocket and OSC with small numbers, server and clients in one event loop
// against a fake show: the connection cap, idle connections, a WebSocket that sends no token, the
// guard's count over several requests on one connection, and OSC subscriptions (cap and expiry).

#include "commandset.h"
#include "fakeshow.h"
#include "httpremote.h"
#include "oscmessage.h"
#include "oscremote.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QWebSocket>

#include <lo/lo.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Builds a bare GET with a Host header and a bearer token. The default token is the one init()
// gives the server, so a request is authorised unless the caller passes another token.
QByteArray Get(quint16 port, const QByteArray& path, const QByteArray& token = "geheim") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nAuthorization: Bearer " + token + "\r\n\r\n";
}

// The status lines ("HTTP/1.1 200") in what a connection received.
QList<int> Codes(const QByteArray& received) {
    // Finds every "HTTP/1.1 " in the received bytes and reads the three digits after it. Searching
    // again from at + 1 finds each pipelined response in turn, so two answers and a refusal give
    // {200, 200, 413}.
    QList<int> codes;
    for (qsizetype at = received.indexOf("HTTP/1.1 "); at >= 0; at = received.indexOf("HTTP/1.1 ", at + 1))
        codes << received.mid(at + 9, 3).toInt();
    return codes;
}

} // namespace

class TestRemoteLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test. It builds a fresh show, a command set without a state file, and an
    // HTTP server with small limits so each limit is reached quickly: three connections, 400 ms
    // idle, a tokenWaitMs of 300 and 1024 bytes of body. Port 0 lets the system pick a free port,
    // which Port() reads back.
    void init() {
        m_show = std::make_unique<FakeShow>();
        m_commands = std::make_unique<remote::CommandSet>(*m_show, m_dir.path(), nullptr);
        remote::HttpLimits limits;
        limits.maxConnections = 3;
        limits.idleMs = 400;
        limits.tokenWaitMs = 300;
        limits.maxBody = 1024;
        m_http = std::make_unique<remote::HttpRemote>(*m_commands, "geheim", limits);
        QString error;
        QVERIFY2(m_http->Listen(QHostAddress::LocalHost, 0, error), qPrintable(error));
    }

    // Everything is released in the reverse order of creation, because the server is built on the
    // command set and the command set on the show.
    void cleanup() {
        m_http.reset();
        m_commands.reset();
        m_show.reset();
    }

    void connectionCap() {
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->connectToHost(QHostAddress::LocalHost, m_http->Port());
            QTRY_COMPARE(held.back()->state(), QAbstractSocket::ConnectedState);
        }
        // With three connections held open, the fourth is answered 503 and then closed by the
        // server.
        QTcpSocket fourth;
        QByteArray received;
        connect(&fourth, &QTcpSocket::readyRead, this, [&] { received += fourth.readAll(); });
        fourth.connectToHost(QHostAddress::LocalHost, m_http->Port());
        QTRY_COMPARE(Codes(received), QList<int>{503});
        QTRY_COMPARE(fourth.state(), QAbstractSocket::UnconnectedState);
        // One gone, a new one is served.
        held.front()->abort();
        held.erase(held.begin());
        // The short wait gives the server time to see the abort and free the place before the next
        // connection arrives.
        QTest::qWait(50);
        QTcpSocket next;
        QByteArray answer;
        connect(&next, &QTcpSocket::readyRead, this, [&] { answer += next.readAll(); });
        next.connectToHost(QHostAddress::LocalHost, m_http->Port());
        QTRY_COMPARE(next.state(), QAbstractSocket::ConnectedState);
        next.write(Get(m_http->Port(), "/api/status"));
        QTRY_COMPARE(Codes(answer), QList<int>{200});
    }

    void idleConnectionsClose() {
        QTcpSocket quiet;
        quiet.connectToHost(QHostAddress::LocalHost, m_http->Port());
        QTRY_COMPARE(quiet.state(), QAbstractSocket::ConnectedState);
        // The timer starts only once the socket is connected. 350 ms leaves 50 ms of slack under
        // the 400 ms idle limit.
        QElapsedTimer timer;
        timer.start();
        QTRY_COMPARE_WITH_TIMEOUT(quiet.state(), QAbstractSocket::UnconnectedState, 3000);
        QVERIFY2(timer.elapsed() >= 350, qPrintable(QString::number(timer.elapsed())));
    }

    // The guard follows request after request on one connection: two that fit are answered, the
    // third, too large, is refused without the server reading it.
    void severalRequestsOnOneConnection() {
        QTcpSocket socket;
        QByteArray received;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, m_http->Port());
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
        const QByteArray port = QByteArray::number(m_http->Port());
        // 900 spaces after the 12-byte JSON make a 912-byte body, which is under the 1024 limit,
        // so the goto is served. goto "1" reaches the show as 100 centiseconds.
        const QByteArray body(900, ' ');
        const QByteArray post =
            "POST /api/goto HTTP/1.1\r\nHost: 127.0.0.1:" + port +
            "\r\nAuthorization: Bearer geheim\r\nContent-Type: application/json\r\nContent-Length: " +
            QByteArray::number(body.size() + 12) + "\r\n\r\n{\"time\":\"1\"}" + body;
        // The POST and the GET are written in one go, so the server must split them at the
        // Content-Length to answer both.
        socket.write(post + Get(m_http->Port(), "/api/status"));
        QTRY_COMPARE(Codes(received), (QList<int>{200, 200}));
        QCOMPARE(m_show->calls, QStringList{QStringLiteral("goto 100")});
        // Only headers are sent, and they declare 2000 bytes. The server refuses with 413 from the
        // header alone and closes the connection, and the show still has only the one call.
        socket.write("POST /api/goto HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                     "\r\nAuthorization: Bearer geheim\r\nContent-Type: application/json\r\nContent-Length: "
                     "2000\r\n\r\n");
        QTRY_COMPARE(Codes(received), (QList<int>{200, 200, 413}));
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m_show->calls.size(), 1);
    }

    // This socket never sends a token, so after tokenWaitMs the server closes it with the
    // policy-violation code.
    void webSocketWithoutToken() {
        QWebSocket socket;
        QSignalSpy closed(&socket, &QWebSocket::disconnected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(m_http->Port())));
        QTRY_COMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 3000);
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }

    // A status push reaches every authorised subscriber, and none that has not sent the token.
    void pushesOnlyToAuthorised() {
        // The token goes as the first text message. The socket named in sends it, and the one
        // named out never does.
        QWebSocket in;
        QWebSocket out;
        QStringList toIn;
        QStringList toOut;
        connect(&in, &QWebSocket::textMessageReceived, this, [&](const QString& m) { toIn << m; });
        connect(&out, &QWebSocket::textMessageReceived, this, [&](const QString& m) { toOut << m; });
        in.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(m_http->Port())));
        out.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(m_http->Port())));
        QTRY_COMPARE(in.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE(out.state(), QAbstractSocket::ConnectedState);
        in.sendTextMessage(QStringLiteral("geheim"));
        QTRY_COMPARE(toIn.size(), 1); // the status at once
        // A change in the show is pushed to the authorised socket as a status message, with the
        // new position 4200 in position_cs.
        m_show->Change(remote::State::Playing, 4200);
        QTRY_COMPARE(toIn.size(), 2);
        QVERIFY(toIn.last().contains(QLatin1String("\"position_cs\":4200")));
        QCOMPARE(toOut.size(), 0);
    }

    // OSC subscriptions are tested with a cap of two and a life of 300 ms.
    void oscSubscriptions() {
        remote::OscLimits limits;
        limits.maxSubscribers = 2;
        limits.subscriptionLife = std::chrono::milliseconds(300);
        remote::OscRemote osc(*m_commands, {}, limits);
        QString error;
        QVERIFY(osc.Listen(QHostAddress::LocalHost, 0, error));
        std::vector<std::unique_ptr<QUdpSocket>> clients;
        // got is sized before any handler is connected and is never resized, so the reference each
        // handler captures stays valid.
        std::vector<QStringList> got(3);
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<QUdpSocket>());
            QUdpSocket* c = clients.back().get();
            QVERIFY(c->bind(QHostAddress::LocalHost, 0));
            connect(c, &QUdpSocket::readyRead, this, [c, &got, i] {
                while (c->hasPendingDatagrams()) {
                    QByteArray data = c->receiveDatagram().data();
                    // lo_get_path reads the OSC address of each datagram, which tells status
                    // pushes apart from replies.
                    got[std::size_t(i)] << QString::fromUtf8(lo_get_path(data.data(), ssize_t(data.size())));
                }
            });
        }
        // Subscriptions are sent one at a time, each waiting for its answer, so the first two
        // clients take the places and the third is the one refused.
        for (int i = 0; i < 3; ++i) {
            clients[std::size_t(i)]->writeDatagram(OscMessage("/kadenzo/subscribe"), QHostAddress::LocalHost,
                                                   osc.Port());
            QTRY_COMPARE(got[std::size_t(i)].size(), 1);
        }
        QCOMPARE(got[0].first(), QStringLiteral("/kadenzo/status"));
        QCOMPARE(got[2].first(), QStringLiteral("/kadenzo/reply")); // the third: refused
        QCOMPARE(osc.Subscribers(), 2);
        m_show->Change(remote::State::Playing, 100);
        QTRY_COMPARE(got[0].size(), 2);
        QTRY_COMPARE(got[1].size(), 2);
        // Not renewed: gone after their life, and pushes stop.
        QTest::qWait(400);
        m_show->Change(remote::State::Playing, 200);
        QTest::qWait(100);
        QCOMPARE(got[0].size(), 2);
        QCOMPARE(osc.Subscribers(), 0);
        // A place is free again.
        clients[2]->writeDatagram(OscMessage("/kadenzo/subscribe"), QHostAddress::LocalHost, osc.Port());
        QTRY_COMPARE(got[2].size(), 2);
        QCOMPARE(got[2].last(), QStringLiteral("/kadenzo/status"));
    }

private:
    // Created once for the test object and shared by every test. init() gives its path to each new
    // command set.
    QTemporaryDir m_dir;
    std::unique_ptr<FakeShow> m_show;
    std::unique_ptr<remote::CommandSet> m_commands;
    std::unique_ptr<remote::HttpRemote> m_http;
};

QTEST_GUILESS_MAIN(TestRemoteLimits)
#include "tst_remotelimits.moc"
