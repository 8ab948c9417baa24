/*
 * Runs the player service against fixtures kept in a temporary folder, and speaks raw HTTP and OSC
 * to it. The Player constructor writes a random token, readable only by its owner, and two lists
 * into the show folder. Start picks fresh ports, launches the child with its state under the
 * temporary folder, then polls /api/status until it answers 200. Get and Post build a request with
 * Request that carries the bearer token, and read the answer with SendRaw. OscText turns a
 * received datagram into one line of text for comparisons.
 */
#pragma once

#include "oscmessage.h"
#include "ptypair.h"
#include "testfiles.h"
#include "v24file.h"
#include "v24obj.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <lo/lo.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>

// `v24 serve` as a child process playing into a pseudo-terminal, with a show folder, a token file,
// its own state folder and free ports; and the small clients the tests talk to it with.
namespace servetest {

// A list of 600 cues, one every tenth of a second from 00:00:00.00, bytes "A".."Z" in turn: what
// arrives on the pty tells which cues went out.
inline bool WriteList(const QString& path, int cues = 600) {
    TV24List list;
    for (int i = 0; i < cues; ++i) {
        TV24Cue& cue = list.AddNew();
        cue.Time = i * 10;
        // The bytes run through the alphabet in turn, so cue 26 is 'A' again and cue 27 is 'B'.
        cue.SetByte(0, std::uint8_t('A' + i % 26));
        cue.Length = 1;
    }
    return bool(v24::WriteFile(path, list));
}

inline quint16 FreeTcpPort() {
    // Port 0 lets the system pick a free port; the listener closes on return, leaving the number
    // for the service to bind.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline quint16 FreeUdpPort() {
    // Same as FreeTcpPort, for UDP: bind to port 0 and report the number the system chose.
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

struct HttpAnswer {
    int code = 0;
    QByteArray head;
    QByteArray body;
    [[nodiscard]] QJsonObject Json() const { return QJsonDocument::fromJson(body).object(); }
};

// Sends raw bytes and reads the answer until the server closes or the answer is complete.
inline HttpAnswer SendRaw(quint16 port, const QByteArray& request, int timeoutMs = 5000) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A failed connect gives an answer with code 0 and empty head and body.
    if (!socket.waitForConnected(timeoutMs))
        return {};
    socket.write(request);
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    // Reads in 50 ms waits until the time runs out, the peer closes with nothing left to read, or
    // the body reaches Content-Length. With the blank line at index 100 and length 20, it stops
    // once 124 bytes are in.
    while (timer.elapsed() < timeoutMs) {
        socket.waitForReadyRead(50);
        got += socket.readAll();
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end >= 0) {
            const qsizetype at = got.toLower().indexOf("content-length:");
            if (at >= 0 && at < end) {
                // 15 is the length of "content-length:"; the value runs from there to the end of
                // that header line.
                const qsizetype length =
                    got.mid(at + 15, got.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
                if (got.size() >= end + 4 + length)
                    break;
            }
        }
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
    }
    HttpAnswer answer;
    const qsizetype end = got.indexOf("\r\n\r\n");
    answer.head = got.left(end);
    answer.body = end >= 0 ? got.mid(end + 4) : QByteArray();
    // The status code sits at bytes 9 to 11 of "HTTP/1.1 200 OK"; an empty answer gives 0.
    answer.code = got.mid(9, 3).toInt();
    return answer;
}

inline QByteArray Request(const QByteArray& method, const QByteArray& path, quint16 port,
                          const QByteArray& token, const QByteArray& body = {},
                          const QByteArray& extra = {}) {
    // Any extra header lines go just before "Connection: close", so each must end in \r\n.
    QByteArray r = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    if (!token.isEmpty())
        r += "Authorization: Bearer " + token + "\r\n";
    if (method == "POST")
        r += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + extra + "Connection: close\r\n\r\n" + body;
}

// The path and the arguments of an OSC message as text: "/kadenzo/reply stop 409 Die Show …".
inline QString OscText(QByteArray datagram) {
    int result = 0;
    lo_message message = lo_message_deserialise(datagram.data(), std::size_t(datagram.size()), &result);
    if (message == nullptr)
        return QStringLiteral("<kein OSC>");
    // The path is read from the raw datagram, not from the decoded message.
    QString text = QString::fromUtf8(lo_get_path(datagram.data(), ssize_t(datagram.size())));
    const char* types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    for (int i = 0; i < lo_message_get_argc(message); ++i)
        text += u' ' + (types[i] == 's' ? QString::fromUtf8(&argv[i]->s) : QString::number(argv[i]->i));
    lo_message_free(message);
    return text;
}

class Player {
public:
    Player() {
        // A new random token for each Player, so no two fixtures share one.
        m_token = "t0k3n-" + QByteArray::number(QRandomGenerator::global()->generate());
        PutFile(TokenPath(), m_token + '\n');
        ::chmod(QFile::encodeName(TokenPath()).constData(), 0600);
        QDir().mkpath(ShowDir());
        WriteList(ShowDir() + QStringLiteral("/a.v24"));
        WriteList(ShowDir() + QStringLiteral("/b.v24"), 30);
    }
    ~Player() { Kill(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    [[nodiscard]] QString ShowDir() const { return m_dir.filePath(QStringLiteral("shows")); }
    [[nodiscard]] QString Outside() const { return m_dir.path(); }
    [[nodiscard]] QString TokenPath() const { return m_dir.filePath(QStringLiteral("token")); }
    [[nodiscard]] QString StateHome() const { return m_dir.filePath(QStringLiteral("state")); }
    [[nodiscard]] const QByteArray& Token() const { return m_token; }
    [[nodiscard]] quint16 HttpPort() const { return m_http; }
    [[nodiscard]] quint16 OscPort() const { return m_osc; }
    PtyPair& Pty() { return m_pty; }
    QProcess& Process() { return m_process; }

    // Starts the service and waits until HTTP answers; extra: more arguments.
    // show: a *.v24show to serve in place of the list a.v24 into the pty.
    bool Start(const QStringList& extra = {}, const QString& oscAddress = QStringLiteral("127.0.0.1"),
               const QString& show = {}) {
        // Fresh ports on each call, so a restarted service does not reuse the last ones.
        m_http = FreeTcpPort();
        m_osc = FreeUdpPort();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), StateHome());
        // The child gets the test's XDG_STATE_HOME and none of the caller's STATE_DIRECTORY.
        env.remove(QStringLiteral("STATE_DIRECTORY"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Without show, the service plays a.v24 into the pty's slave side; with show, no --port is
        // passed.
        m_process.start(
            QStringLiteral(V24_PATH),
            (show.isEmpty() ? QStringList{QStringLiteral("serve"), ShowDir() + QStringLiteral("/a.v24"),
                                          QStringLiteral("--port"), m_pty.SlavePath()}
                            : QStringList{QStringLiteral("serve"), show}) +
                QStringList{QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(m_http),
                            QStringLiteral("--osc"), QStringLiteral("%1:%2").arg(oscAddress).arg(m_osc),
                            QStringLiteral("--token-file"), TokenPath()} +
                extra);
        if (!m_process.waitForStarted())
            return false;
        // Up to 100 tries 50 ms apart, about five seconds; it gives up at once if the child has
        // exited.
        for (int i = 0; i < 100; ++i) {
            if (Get("/api/status").code == 200)
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            QTest::qWait(50);
        }
        return false;
    }
    void Kill() {
        // Does nothing once the child has stopped, so the destructor can call it after a test
        // already has.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    HttpAnswer Get(const QByteArray& path) { return SendRaw(m_http, Request("GET", path, m_http, m_token)); }
    HttpAnswer Post(const QByteArray& path, const QByteArray& body = "{}") {
        return SendRaw(m_http, Request("POST", path, m_http, m_token, body));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_token;
    PtyPair m_pty;
    QProcess m_process;
    quint16 m_http = 0;
    quint16 m_osc = 0;
};

} // namespace servetest
