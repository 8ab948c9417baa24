// `v24 serve` end to end: the command set over HTTP, the WebSocket and OSC while it plays into a
// pseudo-terminal; the token, Host, Origin and OSC sender rules; malformed and oversized requests
// answered while playback goes on; an unplanned end (SIGKILL) and --resume; a clean end on SIGTERM.

#include "artnet.h"
#include "servefixture.h"
#include "showfile.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using servetest::HttpAnswer;
using servetest::OscText;
using servetest::Player;
using servetest::Request;
using servetest::SendRaw;

namespace {

// Reads the top-level "state" field of the answer's JSON. It gives an empty string when the key is
// missing or the body is not a JSON object, so a QCOMPARE against it fails with a visible empty
// value rather than crashing.
QString State(const HttpAnswer& answer) {
    return answer.Json().value(QStringLiteral("state")).toString();
}

// Returns the "chase" sub-object of a status, or an empty object when it is absent. Checks with
// isNull on its fields, and on "chase" or "interrupted_cs" elsewhere, pass only if the key is
// present with JSON null, because QJsonValue::isNull is false for a missing key.
QJsonObject Chase(const QJsonObject& status) {
    return status.value(QStringLiteral("chase")).toObject();
}

// Art-Net timecode at 25 frames a second to a port on loopback, from a frame on, on a thread of
// its own until stopped.
class ArtNetSource {
public:
    // The thread starts in the initializer and runs at once. This relies on m_stop being declared
    // before m_thread, so the flag is already constructed when Run first reads it.
    ArtNetSource(quint16 port, std::int64_t firstFrame)
        : m_thread([this, port, firstFrame] { Run(port, firstFrame); }) {}
    // Stopping on destruction lets a test end the timecode by closing the block that holds the
    // source.
    ~ArtNetSource() { Stop(); }
    ArtNetSource(const ArtNetSource&) = delete;
    ArtNetSource& operator=(const ArtNetSource&) = delete;
    // The joinable check makes a second call harmless, such as the destructor running after an
    // explicit Stop. Because the flag is read once per frame, join waits at most about one 40 ms
    // sleep.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Sends frame i at start + 40 ms × i, which is 25 frames a second. Sleeping until a fixed
    // offset from start, rather than for 40 ms each time, keeps late wakeups from adding up.
    // Example: first = 49 sends 00:00:01:24, then 00:00:02:00 at 40 ms.
    void Run(quint16 port, std::int64_t first) {
        // Created inside the worker thread, so the socket belongs to that thread and the test
        // thread never touches it.
        QUdpSocket socket;
        const auto start = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; !m_stop; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * i));
            const timecode::Timecode tc = timecode::FromFrameCount(first + i, timecode::FrameRate::Fps25);
            socket.writeDatagram(timecode::EncodeArtNetTimecode(tc, timecode::FrameRate::Fps25),
                                 QHostAddress::LocalHost, port);
        }
    }
    // Atomic because the test thread writes it and the worker thread reads it.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Whether the first byte that came is that of cue `cue` or of one of the `slack` after it (the list
// of WriteList: byte 'A' + i % 26 at i tenths), and the bytes after it follow in order. A chase that
// lost its first frames to a loaded machine locks a few frames later and begins there.
bool StartsNear(const QByteArray& got, int cue, int slack = 4) {
    // Tries each start k from cue to cue + slack. An empty read never enters the loop and gives
    // false. Example: cue 20 with got "VW": k = 20 expects 'U' and is skipped; k = 21 matches 'V';
    // byte 1 must then be 'A' + 22 % 26 = 'W', so the result is true.
    for (int k = cue; k <= cue + slack && !got.isEmpty(); ++k) {
        if (got.front() != char('A' + k % 26))
            continue;
        // Once the first byte has fixed k, any later byte out of sequence gives false at once. No
        // other k can match, since within the slack each k has its own letter. The sequence wraps
        // modulo 26, so 'Z' is followed by 'A'.
        for (qsizetype i = 1; i < got.size(); ++i)
            if (got[i] != char('A' + (k + int(i)) % 26))
                return false;
        return true;
    }
    return false;
}

// The status once the chase has come to state (polled), or the last one seen after timeoutMs.
QJsonObject WaitForChase(Player& p, const QString& state, int timeoutMs) {
    // Polls /api/status every 20 ms. The do-while makes at least one request even when timeoutMs
    // has already run out.
    QElapsedTimer waited;
    waited.start();
    QJsonObject status;
    do {
        status = p.Get("/api/status").Json();
        if (Chase(status).value(QStringLiteral("state")).toString() == state)
            break;
        // qWait keeps the event loop running between polls, so the player's HTTP answers can be
        // received.
        QTest::qWait(20);
    } while (waited.elapsed() < timeoutMs);
    // On timeout this returns the last status seen instead of failing, so the caller's QCOMPARE
    // reports the state the chase was really in.
    return status;
}

} // namespace

class TestRemoteServe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The pseudo-terminal must exist before Start, because the player writes its cues into its
        // slave side.
        QVERIFY(m_player.Pty().IsValid());
        QVERIFY(m_player.Start());
    }

    void cleanupTestCase() { m_player.Kill(); }

    // The commands in the order an operator gives them, each with the answer it must get.
    void httpCommands() {
        Player& p = m_player;
        // The shared player starts stopped. The tests that use m_player run in order and take over
        // the state the test before them left.
        QCOMPARE(State(p.Get("/api/status")), QStringLiteral("stopped"));
        const HttpAnswer started = p.Post("/api/start");
        QCOMPARE(started.code, 200);
        QCOMPARE(State(started), QStringLiteral("playing"));
        // The first cue reaches the line.
        QCOMPARE(p.Pty().Read(1, 2000), QByteArray("A"));
        // A start while already playing is refused with 409, and so is a second pause.
        QCOMPARE(p.Post("/api/start").code, 409);
        QCOMPARE(p.Post("/api/pause").code, 200);
        const HttpAnswer again = p.Post("/api/pause");
        QCOMPARE(again.code, 409);
        QVERIFY(!again.Json().value(QStringLiteral("error")).toString().isEmpty());
        // Throws away bytes already on their way when the pause took effect, so that the next 300
        // ms window sees only output sent while paused.
        p.Pty().ReadFor(150);
        QCOMPARE(p.Pty().ReadFor(300), QByteArray()); // paused: nothing goes out
        QCOMPARE(p.Post("/api/resume").code, 200);
        QVERIFY(!p.Pty().Read(1, 1000).isEmpty());
        const HttpAnswer jumped = p.Post("/api/goto", R"({"time": "0:00:30.00"})");
        QCOMPARE(jumped.code, 200);
        // Positions are in centiseconds: 30 s × 100 = 3000. The value may be larger if the clock
        // ran on before the answer.
        QVERIFY(jumped.Json().value(QStringLiteral("position_cs")).toInt() >= 3000);
        // The cue at 00:00:30.00 is number 300: "A" + 300 % 26 is "O".
        p.Pty().Read(1, 1000);
        const HttpAnswer status = p.Get("/api/status");
        QVERIFY(status.Json().value(QStringLiteral("position_cs")).toInt() >= 3000);
        // The first output entry reports the pty slave path it writes to and how many cues it has
        // sent.
        const QJsonObject out = status.Json().value(QStringLiteral("outputs")).toArray().at(0).toObject();
        QCOMPARE(out.value(QStringLiteral("output")).toString(), p.Pty().SlavePath());
        // At least the three cues read so far: the first one, one after resume and one after goto.
        QVERIFY(out.value(QStringLiteral("sent")).toInt() >= 3);
        QVERIFY(status.Json().value(QStringLiteral("next")).toObject().contains(QStringLiteral("hex")));
        // Loading is refused with 409 while playing, and a stop when already stopped is refused
        // the same way.
        QCOMPARE(p.Post("/api/load", R"({"show": "b.v24"})").code, 409); // not while playing
        QCOMPARE(p.Post("/api/stop").code, 200);
        QCOMPARE(p.Post("/api/stop").code, 409);
        const HttpAnswer loaded = p.Post("/api/load", R"({"show": "b.v24"})");
        QCOMPARE(loaded.code, 200);
        QCOMPARE(loaded.Json().value(QStringLiteral("show")).toString(), QStringLiteral("b.v24"));
        // Loads a.v24 again, so the tests that follow on the shared player have the same show as
        // before.
        QCOMPARE(p.Post("/api/load", R"({"show": "a.v24"})").code, 200);
    }

    // Every malformed or refused request gets its answer, and the show goes on playing meanwhile.
    void refused_data() {
        // The placeholders are filled in by refused(), because the port and the token are known
        // only once the player runs.
        QTest::addColumn<QByteArray>("request"); // %PORT% and %TOKEN% are filled in
        QTest::addColumn<int>("code");
        // This Host header names the player's own loopback address and port. The rows that change
        // it show that any other host, another port or no Host at all gives 400 even with the
        // right token.
        const QByteArray host = "Host: 127.0.0.1:%PORT%\r\n";
        const QByteArray auth = "Authorization: Bearer %TOKEN%\r\n";
        const QByteArray json = "Content-Type: application/json\r\n";
        auto post = [](const QByteArray& path, const QByteArray& headers,
                       const QByteArray& body) -> QByteArray {
            // Content-Length is taken from the real body size, and Connection: close asks the
            // server to end the connection after its answer.
            return "POST " + path + " HTTP/1.1\r\n" + headers +
                   "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                   body;
        };
        auto get = [](const QByteArray& path, const QByteArray& headers) -> QByteArray {
            return "GET " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
        };
        QTest::newRow("no token") << get("/api/status", host) << 401;
        QTest::newRow("wrong token") << get("/api/status", host + "Authorization: Bearer falsch\r\n") << 401;
        // The right token under the Basic scheme is still 401, so only a Bearer header carries the
        // token.
        QTest::newRow("token as basic")
            << get("/api/status", host + "Authorization: Basic %TOKEN%\r\n") << 401;
        // A command without a token is refused with 401 before its body is looked at.
        QTest::newRow("no token for a command") << post("/api/pause", host + json, "{}") << 401;
        QTest::newRow("wrong host") << get("/api/status", "Host: evil.example:%PORT%\r\n" + auth) << 400;
        QTest::newRow("host on another port") << get("/api/status", "Host: 127.0.0.1:1\r\n" + auth) << 400;
        QTest::newRow("no host") << get("/api/status", auth) << 400;
        // Token and host are both right here; only the foreign Origin makes it 403.
        QTest::newRow("foreign origin")
            << post("/api/pause", host + auth + json + "Origin: http://evil.example\r\n", "{}") << 403;
        // The body is valid JSON, but the declared type is not application/json, so the answer is
        // 400.
        QTest::newRow("text body") << post("/api/pause", host + auth + "Content-Type: text/plain\r\n", "{}")
                                   << 400;
        QTest::newRow("form body") << post("/api/goto",
                                           host + auth +
                                               "Content-Type: application/x-www-form-urlencoded\r\n",
                                           "time=1")
                                   << 400;
        QTest::newRow("broken json") << post("/api/goto", host + auth + json, "{\"time\": ") << 400;
        // Valid JSON that is not an object, a time string the server does not accept, and a show
        // name that climbs out of the folder or is absolute each give 400.
        QTest::newRow("json array") << post("/api/goto", host + auth + json, "[1,2]") << 400;
        QTest::newRow("bad time") << post("/api/goto", host + auth + json, R"({"time":"99:99"})") << 400;
        QTest::newRow("load up") << post("/api/load", host + auth + json, R"({"show":"../a.v24"})") << 400;
        QTest::newRow("load absolute")
            << post("/api/load", host + auth + json, R"({"show":"/etc/passwd"})") << 400;
        // 70 × 1024 = 71680 bytes of digits plus the JSON around them is over 64 KiB, so the
        // answer is 413.
        QTest::newRow("body over 64 KiB")
            << post("/api/goto", host + auth + json,
                    "{\"time\":\"" + QByteArray(qsizetype(70) * 1024, '1') + "\"}")
            << 413;
        // Only the announced length is too big; no body follows. The 413 must therefore come from
        // the headers alone, or SendRaw would wait for a body that never arrives.
        QTest::newRow("length over 64 KiB, body never sent")
            << "POST /api/goto HTTP/1.1\r\n" + host + auth + json + "Content-Length: 100000000\r\n\r\n"
            << 413;
        // One header line of 17 × 1024 = 17408 bytes puts the header block over 16 KiB.
        QTest::newRow("headers over 16 KiB")
            << get("/api/status", host + auth + "X-Pad: " + QByteArray(qsizetype(17) * 1024, 'x') + "\r\n")
            << 413;
        // Chunked transfer is refused with 400 even though the chunks themselves are well formed.
        QTest::newRow("chunked") << "POST /api/goto HTTP/1.1\r\n" + host + auth + json +
                                        "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n"
                                 << 400;
        // An unknown route gives 404, while a known route with the wrong method gives 405.
        QTest::newRow("unknown route") << get("/api/rewind", host + auth) << 404;
        QTest::newRow("command by GET") << get("/api/start", host + auth) << 405;
        QTest::newRow("status by POST") << post("/api/status", host + auth + json, "{}") << 405;
    }

    void refused() {
        QFETCH(QByteArray, request);
        QFETCH(int, code);
        Player& p = m_player;
        // After httpCommands the player is stopped, so the first row starts it; later rows find it
        // already playing and leave it as it is.
        if (State(p.Get("/api/status")) != QLatin1String("playing")) {
            QCOMPARE(p.Post("/api/start", R"({"loop": 0})").code, 200);
            QVERIFY(!p.Pty().Read(1, 1000).isEmpty());
        }
        // replace returns the array itself, so both placeholders are filled in one chain. The
        // token bytes go into the request unchanged.
        request.replace("%PORT%", QByteArray::number(p.HttpPort())).replace("%TOKEN%", p.Token());
        const HttpAnswer answer = SendRaw(p.HttpPort(), request);
        QCOMPARE(answer.code, code);
        // Every refusal must carry a non-empty JSON "error". The raw body is printed if it does
        // not.
        QVERIFY2(!answer.Json().value(QStringLiteral("error")).toString().isEmpty(), answer.body.constData());
        // Still playing: cues keep arriving.
        p.Pty().ReadFor(20);
        QVERIFY(!p.Pty().Read(1, 500).isEmpty());
        QCOMPARE(State(p.Get("/api/status")), QStringLiteral("playing"));
    }

    void pageNeedsNoToken() {
        // The request is built with an empty last argument to Request. The page must still answer
        // 200 with HTML that points at the WebSocket path and does not contain the token.
        const HttpAnswer page = SendRaw(m_player.HttpPort(), Request("GET", "/", m_player.HttpPort(), {}));
        QCOMPARE(page.code, 200);
        QVERIFY(page.head.toLower().contains("content-type: text/html"));
        QVERIFY(page.body.contains("/api/ws"));
        QVERIFY(!page.body.contains(m_player.Token()));
    }

    void webSocket_data() {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("accepted");
        // An empty token column means the test sends the player's real token. An empty origin is
        // passed to QWebSocket unchanged.
        QTest::newRow("right token") << QString() << QByteArray() << true;
        QTest::newRow("own origin") << QStringLiteral("http://127.0.0.1:%PORT%") << QByteArray() << true;
        QTest::newRow("wrong token") << QString() << QByteArray("falsch") << false;
        QTest::newRow("foreign origin") << QStringLiteral("http://evil.example") << QByteArray() << false;
    }

    void webSocket() {
        QFETCH(QString, origin);
        QFETCH(QByteArray, token);
        QFETCH(bool, accepted);
        Player& p = m_player;
        if (State(p.Get("/api/status")) != QLatin1String("playing"))
            QCOMPARE(p.Post("/api/start", R"({"loop": 0})").code, 200);
        // Fills in the HTTP port, so the "own origin" row names the server's own address. origin
        // is changed in place and is checked again below.
        QWebSocket socket(origin.replace(QStringLiteral("%PORT%"), QString::number(p.HttpPort())));
        QStringList messages;
        connect(&socket, &QWebSocket::textMessageReceived, this, [&](const QString& m) { messages << m; });
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy closed(&socket, &QWebSocket::disconnected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(p.HttpPort())));
        // The spies fill only while the event loop runs. This waits up to 3 s for either the
        // connection or an early close.
        if (connected.isEmpty() && closed.isEmpty())
            QVERIFY(connected.wait(3000) || !closed.isEmpty());
        // An origin that is refused ends the socket at the handshake, before any token is sent.
        if (!accepted && !origin.isEmpty()) {
            // Refused before the token: closed for the policy.
            QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 3000);
            QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
            return;
        }
        QCOMPARE(connected.count(), 1);
        // The token is the first text message after connecting.
        socket.sendTextMessage(QString::fromLatin1(token.isEmpty() ? p.Token() : token));
        if (!accepted) {
            QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 3000);
            QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
            // A refused token gets no status push before the close.
            QVERIFY(messages.isEmpty());
            return;
        }
        // Pushed at least ten times a second while playing.
        QTest::qWait(1000);
        // Nine in one second leaves one push of slack against the promised ten a second. The size
        // is printed on failure.
        QVERIFY2(messages.size() >= 9, qPrintable(QString::number(messages.size())));
        const QJsonObject status = QJsonDocument::fromJson(messages.last().toUtf8()).object();
        QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("playing"));
        // A command over the same socket.
        messages.clear();
        // resume while playing is refused. Status pushes arrive on the same socket, so the reply
        // is picked out by its "reply" key.
        socket.sendTextMessage(QStringLiteral(R"({"command": "resume"})"));
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(messages.begin(), messages.end(),
                        [](const QString& m) { return m.contains(QLatin1String("\"reply\"")); }),
            2000);
        // The QTRY above has already made sure a reply exists, so find_if is not dereferencing
        // end.
        const QString reply = *std::find_if(messages.begin(), messages.end(), [](const QString& m) {
            return m.contains(QLatin1String("\"reply\""));
        });
        QVERIFY2(reply.contains(QLatin1String("\"code\":409")), qPrintable(reply));
    }

    void webSocketMessageTooLarge() {
        Player& p = m_player;
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy closed(&socket, &QWebSocket::disconnected);
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(p.HttpPort())));
        QVERIFY(connected.wait(3000));
        // 70 × 1024 = 71680 characters in one text message, sent without a token. The socket is
        // closed for its size with CloseCodeTooMuchData.
        socket.sendTextMessage(QString(qsizetype(70) * 1024, u'x'));
        QTRY_VERIFY_WITH_TIMEOUT(!closed.isEmpty(), 3000);
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    }

    void oscCommands() {
        Player& p = m_player;
        // Ensures the stopped state, so the first status answer reads position 0.
        if (State(p.Get("/api/status")) != QLatin1String("stopped"))
            QCOMPARE(p.Post("/api/stop").code, 200);
        p.Pty().ReadFor(100);
        QUdpSocket socket;
        // Port 0 picks a free loopback port, and the player sends its answers back to it.
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        // The answer to message: the next /kadenzo/status for a status or subscribe, else the next
        // /kadenzo/reply (pushes to a subscriber may come in between).
        auto ask = [&](const QByteArray& message) {
            const bool status =
                message.startsWith("/kadenzo/status") || message.startsWith("/kadenzo/subscribe");
            const QLatin1String address =
                status ? QLatin1String("/kadenzo/status") : QLatin1String("/kadenzo/reply");
            // Drops datagrams left from earlier, such as subscriber pushes, so they are not taken
            // for this answer.
            while (socket.hasPendingDatagrams())
                socket.receiveDatagram();
            socket.writeDatagram(message, QHostAddress::LocalHost, p.OscPort());
            QElapsedTimer waited;
            waited.start();
            // Waits up to 2 s in steps of 100 ms, skipping datagrams whose address does not match.
            while (waited.elapsed() < 2000) {
                if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(100))
                    continue;
                const QString text = OscText(socket.receiveDatagram().data());
                if (text.startsWith(address))
                    return text;
            }
            // This fallback text makes the caller's comparison fail and shows that no answer came.
            return QStringLiteral("<keine Antwort>");
        };
        // A status answer gives the state, then the position in centiseconds.
        QCOMPARE(ask(OscMessage("/kadenzo/status")), QStringLiteral("/kadenzo/status stopped 0"));
        // The argument is the start time. A successful reply ends with an empty text after the
        // code, hence the trailing space.
        QCOMPARE(ask(OscMessage("/kadenzo/start", {"0:00:20.00"})),
                 QStringLiteral("/kadenzo/reply start 200 "));
        // The cue at 00:00:20.00 is number 200: "A" + 200 % 26 is "S". On a loaded machine the next
        // ones may be in the same read.
        const QByteArray first = p.Pty().Read(1, 2000);
        QVERIFY2(first.startsWith('S'), first.constData());
        // The prefix "playing 20" matches positions 2000 to 2099 cs, that is, status asked within
        // a second of the start at 20 s.
        QVERIFY(ask(OscMessage("/kadenzo/status")).startsWith(QLatin1String("/kadenzo/status playing 20")));
        QCOMPARE(ask(OscMessage("/kadenzo/pause")), QStringLiteral("/kadenzo/reply pause 200 "));
        QVERIFY(ask(OscMessage("/kadenzo/pause")).startsWith(QLatin1String("/kadenzo/reply pause 409 ")));
        QCOMPARE(ask(OscMessage("/kadenzo/goto", {"0:00:40.00"})),
                 QStringLiteral("/kadenzo/reply goto 200 "));
        // Exactly 4000 cs: a goto to 40 s while paused leaves the clock standing there.
        QCOMPARE(ask(OscMessage("/kadenzo/status")), QStringLiteral("/kadenzo/status paused 4000"));
        QCOMPARE(ask(OscMessage("/kadenzo/resume")), QStringLiteral("/kadenzo/reply resume 200 "));
        QVERIFY(ask(OscMessage("/kadenzo/goto", {"kaputt"}))
                    .startsWith(QLatin1String("/kadenzo/reply goto 400 ")));
        QVERIFY(ask(OscMessage("/kadenzo/load", {"../a.v24"}))
                    .startsWith(QLatin1String("/kadenzo/reply load 400 ")));
        // An unknown OSC command gets 400, where an unknown HTTP route gets 404.
        QVERIFY(ask(OscMessage("/kadenzo/rewind")).startsWith(QLatin1String("/kadenzo/reply rewind 400 ")));
        // A datagram that is not OSC is answered with an empty command name, hence the two spaces
        // before 400.
        QVERIFY(ask(QByteArray("kein osc")).startsWith(QLatin1String("/kadenzo/reply  400 ")));
        // A subscriber gets the status pushed while it plays.
        QVERIFY(ask(OscMessage("/kadenzo/subscribe")).startsWith(QLatin1String("/kadenzo/status playing")));
        int pushes = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000) {
            socket.waitForReadyRead(100);
            while (socket.hasPendingDatagrams())
                pushes += OscText(socket.receiveDatagram().data())
                              .startsWith(QLatin1String("/kadenzo/status playing"));
        }
        // At least 8 pushes in the one-second window.
        QVERIFY2(pushes >= 8, qPrintable(QString::number(pushes)));
        // Compares only the first three words, so the text after the code does not matter.
        QCOMPARE(ask(OscMessage("/kadenzo/stop")).section(u' ', 0, 2),
                 QStringLiteral("/kadenzo/reply stop 200"));
        QVERIFY(ask(OscMessage("/kadenzo/stop")).startsWith(QLatin1String("/kadenzo/reply stop 409 ")));
    }

    // Bound elsewhere than on loopback, OSC answers only the allowed networks; loopback is not one
    // of them unless named.
    void oscSenders_data() {
        QTest::addColumn<QString>("allow");
        QTest::addColumn<bool>("answered");
        QTest::newRow("other network") << QStringLiteral("10.99.0.0/16") << false;
        QTest::newRow("loopback allowed") << QStringLiteral("127.0.0.0/8") << true;
        QTest::newRow("single address") << QStringLiteral("127.0.0.1") << true;
    }

    void oscSenders() {
        QFETCH(QString, allow);
        QFETCH(bool, answered);
        // A player of its own per row, started with the allow option, keeps the shared player out
        // of it.
        Player p;
        QVERIFY(p.Start({QStringLiteral("--osc-allow"), allow}, QStringLiteral("0.0.0.0")));
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress::LocalHost, 0));
        socket.writeDatagram(OscMessage("/kadenzo/start"), QHostAddress::LocalHost, p.OscPort());
        // The wait is shorter when no answer is expected: 500 ms of silence is taken as ignored.
        QCOMPARE(socket.waitForReadyRead(answered ? 3000 : 500), answered);
        // An ignored sender started nothing.
        QCOMPARE(State(p.Get("/api/status")),
                 answered ? QStringLiteral("playing") : QStringLiteral("stopped"));
    }

    // SIGKILL while playing: the next start stands still and names the place; with --resume it plays
    // on where the show's clock has come to meanwhile.
    void unplannedEnd_data() {
        QTest::addColumn<bool>("resume");
        QTest::newRow("comes back stopped") << false;
        QTest::newRow("resume") << true;
    }

    void unplannedEnd() {
        QFETCH(bool, resume);
        Player p;
        // Its own player, because this test kills the process.
        QVERIFY(p.Start());
        QCOMPARE(p.Post("/api/start", R"({"from": "0:00:10.00"})").code, 200);
        QCOMPARE(p.Pty().Read(1, 2000), QByteArray("W")); // cue 100: "A" + 100 % 26
        QTest::qWait(1500);                               // past the state file's first heartbeat
        ::kill(pid_t(p.Process().processId()), SIGKILL);
        p.Process().waitForFinished();
        QTest::qWait(1000); // the show's clock goes on: about 00:00:12.50 by now
        // Drains the pty before restarting, so the stopped case below sees only output of the new
        // process.
        p.Pty().ReadFor(50);
        QVERIFY(p.Start(resume ? QStringList{QStringLiteral("--resume")} : QStringList{}));
        const QJsonObject status = p.Get("/api/status").Json();
        const int interrupted = status.value(QStringLiteral("interrupted_cs")).toInt(-1);
        if (!resume) {
            QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
            // The show reached about 10.00 + 1.50 s = 1150 cs when killed. The reported place,
            // 1080 to 1160 cs, is the last one recorded before the kill, up to 0.7 s earlier.
            QVERIFY2(interrupted >= 1080 && interrupted <= 1160, qPrintable(QString::number(interrupted)));
            QVERIFY(status.value(QStringLiteral("error")).toString().contains(QStringLiteral("unerwartet")));
            QCOMPARE(p.Pty().ReadFor(500), QByteArray()); // it never plays by itself
        } else {
            QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("playing"));
            const int position = status.value(QStringLiteral("position_cs")).toInt();
            // About 10.00 + 1.50 + 1.00 s = 1250 cs. The bound runs from 1240 to 1500, leaving
            // room for the restart time.
            QVERIFY2(position >= 1240 && position <= 1500, qPrintable(QString::number(position)));
            QVERIFY(!p.Pty().Read(1, 1000).isEmpty());
        }
    }

    // A show file through the show run: its list into the pty; `load` refuses a show whose list
    // lies outside the show folder, and takes one inside.
    void showFile() {
        Player p;
        // An entry playing a.v24 into this test's pty.
        showfile::Entry entry;
        entry.file = QStringLiteral("a.v24");
        entry.output = p.Pty().SlavePath();
        showfile::Show gala;
        gala.entries.push_back(entry);
        QVERIFY(showfile::Write(p.ShowDir() + QStringLiteral("/gala.v24show"), gala));
        // A list of 10 cues outside the show folder, reached by escape.v24show through "../".
        QVERIFY(servetest::WriteList(p.Outside() + QStringLiteral("/outside.v24"), 10));
        showfile::Show escape;
        entry.file = QStringLiteral("../outside.v24");
        escape.entries.push_back(entry);
        QVERIFY(showfile::Write(p.ShowDir() + QStringLiteral("/escape.v24show"), escape));
        // Started with the show file as the last argument and HTTP on loopback.
        QVERIFY(p.Start({}, QStringLiteral("127.0.0.1"), p.ShowDir() + QStringLiteral("/gala.v24show")));
        const QJsonObject loaded = p.Get("/api/status").Json();
        QCOMPARE(loaded.value(QStringLiteral("show")).toString(), QStringLiteral("gala.v24show"));
        // The status names the loaded show and the lists of its entries in order.
        QCOMPARE(loaded.value(QStringLiteral("lists")).toArray().at(0).toString(), QStringLiteral("a.v24"));
        QCOMPARE(p.Post("/api/start").code, 200);
        QCOMPARE(p.Pty().Read(1, 2000), QByteArray("A"));
        const QJsonObject playing = p.Get("/api/status").Json();
        QCOMPARE(playing.value(QStringLiteral("state")).toString(), QStringLiteral("playing"));
        QCOMPARE(playing.value(QStringLiteral("outputs"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("output"))
                     .toString(),
                 p.Pty().SlavePath());
        QCOMPARE(p.Post("/api/stop").code, 200);
        const HttpAnswer refused = p.Post("/api/load", R"({"show": "escape.v24show"})");
        QCOMPARE(refused.code, 400);
        // The refusal's error must contain the expected German text. The body is printed if it
        // does not.
        QVERIFY2(
            refused.Json().value(QStringLiteral("error")).toString().contains(QStringLiteral("außerhalb")),
            refused.body.constData());
        // After the refusal the folder's own show still loads.
        QCOMPARE(p.Post("/api/load", R"({"show": "gala.v24show"})").code, 200);
    }

    // Following Art-Net timecode that the test sends on loopback: start arms the chase, the status
    // tells its state as the timecode comes, stops and runs out, and cues go out where the
    // timecode stands; pause, goto and a start range do not apply. Killed while chasing, it comes
    // back chasing with --resume and takes up the timecode where it stands then.
    void chaseArtNet() {
        Player p;
        // A free UDP port on which the player listens for timecode that this test sends.
        const quint16 tcPort = servetest::FreeUdpPort();
        const QString source = QStringLiteral("artnet:127.0.0.1:%1").arg(tcPort);
        const QStringList chase{QStringLiteral("--chase"), source, QStringLiteral("--freewheel"),
                                QStringLiteral("25")};
        QVERIFY(p.Start(chase));
        const QJsonObject idle = p.Get("/api/status").Json();
        // Before start nothing is chased: the chase object names the source, but its state is
        // null.
        QCOMPARE(idle.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        QCOMPARE(Chase(idle).value(QStringLiteral("source")).toString(), source);
        QVERIFY(Chase(idle).value(QStringLiteral("state")).isNull());
        // In chase mode goto is refused with 409, and a start with a "from" time with 400.
        QCOMPARE(p.Post("/api/goto", R"({"time": "0:00:30.00"})").code, 409);
        QCOMPARE(p.Post("/api/start", R"({"from": "0:00:10.00"})").code, 400);

        const HttpAnswer armed = p.Post("/api/start");
        QCOMPARE(armed.code, 200);
        QCOMPARE(State(armed), QStringLiteral("chasing"));
        QCOMPARE(Chase(armed.Json()).value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
        QCOMPARE(Chase(armed.Json()).value(QStringLiteral("text")).toString(),
                 QStringLiteral("Wartet auf Zeitcode"));
        // Armed but without timecode, nothing reaches the pty.
        QCOMPARE(p.Pty().ReadFor(300), QByteArray()); // no timecode, no cue

        {
            // From 00:00:01:24: the first cue due is the one at 00:00:02.00, number 20 ("U").
            ArtNetSource timecode(tcPort, 49);
            const QJsonObject locked = WaitForChase(p, QStringLiteral("locked"), 3000);
            QCOMPARE(Chase(locked).value(QStringLiteral("state")).toString(), QStringLiteral("locked"));
            QCOMPARE(Chase(locked).value(QStringLiteral("text")).toString(), QStringLiteral("Synchron"));
            QCOMPARE(Chase(locked).value(QStringLiteral("fps")).toString(), QStringLiteral("25"));
            // The timecode is still within the first ten seconds.
            QVERIFY(Chase(locked).value(QStringLiteral("timecode")).toString().startsWith(u"00:00:0"));
            QCOMPARE(locked.value(QStringLiteral("state")).toString(), QStringLiteral("chasing"));
            // Cues the chase passed while it locked go out together, late: read by what they are.
            const QByteArray first = p.Pty().Read(2, 3000);
            QVERIFY2(first.size() >= 2 && StartsNear(first, 20), first.constData());
            // While chasing, pause and start are both refused with 409 and an error text.
            for (const QByteArray& route :
                 {QByteArrayLiteral("/api/pause"), QByteArrayLiteral("/api/start")}) {
                const HttpAnswer refused = p.Post(route);
                QCOMPARE(refused.code, 409);
                QVERIFY(!refused.Json().value(QStringLiteral("error")).toString().isEmpty());
            }
            const HttpAnswer jump = p.Post("/api/goto", R"({"time": "0:00:30.00"})");
            QCOMPARE(jump.code, 409);
            QVERIFY2(jump.Json().value(QStringLiteral("error")).toString().contains(u"Timecode"),
                     jump.body.constData());
        }
        // The timecode stopped: a second of freewheel, then the chase stops and sends nothing.
        const QJsonObject freewheel = WaitForChase(p, QStringLiteral("freewheel"), 1000);
        QCOMPARE(Chase(freewheel).value(QStringLiteral("text")).toString(), QStringLiteral("Freilauf"));
        const QJsonObject stopped = WaitForChase(p, QStringLiteral("stopped"), 3000);
        QCOMPARE(Chase(stopped).value(QStringLiteral("text")).toString(), QStringLiteral("Angehalten"));
        // The chase has stopped, but the player as a whole still reports chasing.
        QCOMPARE(stopped.value(QStringLiteral("state")).toString(), QStringLiteral("chasing"));
        // Drops late output, then requires 400 ms of silence.
        p.Pty().ReadFor(100);
        QCOMPARE(p.Pty().ReadFor(400), QByteArray());

        ::kill(pid_t(p.Process().processId()), SIGKILL);
        p.Process().waitForFinished();
        // Killed while chasing, it comes back chasing with --resume, but waits for timecode again.
        QVERIFY(p.Start(chase + QStringList{QStringLiteral("--resume")}));
        const QJsonObject resumed = p.Get("/api/status").Json();
        QCOMPARE(resumed.value(QStringLiteral("state")).toString(), QStringLiteral("chasing"));
        QCOMPARE(Chase(resumed).value(QStringLiteral("state")).toString(), QStringLiteral("waiting"));
        {
            // From 00:00:09:24: the cue at 00:00:10.00, number 100 ("W").
            ArtNetSource timecode(tcPort, 249);
            QCOMPARE(Chase(WaitForChase(p, QStringLiteral("locked"), 3000)).value(QStringLiteral("state")),
                     QJsonValue(QStringLiteral("locked")));
            const QByteArray again = p.Pty().Read(1, 3000);
            QVERIFY2(StartsNear(again, 100), again.constData());
        }
        // The stop ends the chase: the player reports stopped and the chase state goes back to
        // null.
        const HttpAnswer ended = p.Post("/api/stop");
        QCOMPARE(ended.code, 200);
        QCOMPARE(State(ended), QStringLiteral("stopped"));
        QVERIFY(Chase(ended.Json()).value(QStringLiteral("state")).isNull());
    }

    // A show that follows timecode places each list's time 0 at its entry's tc_start.
    void chaseShowAtTcStart() {
        Player p;
        showfile::Entry entry;
        entry.file = QStringLiteral("a.v24");
        entry.output = p.Pty().SlavePath();
        entry.tcStart = {QStringLiteral("01:00:00:00"), 1, 0, 0, 0};
        showfile::Show gala;
        gala.entries.push_back(entry);
        QVERIFY(showfile::Write(p.ShowDir() + QStringLiteral("/gala.v24show"), gala));
        const quint16 tcPort = servetest::FreeUdpPort();
        QVERIFY(p.Start({QStringLiteral("--chase"), QStringLiteral("artnet:127.0.0.1:%1").arg(tcPort)},
                        QStringLiteral("127.0.0.1"), p.ShowDir() + QStringLiteral("/gala.v24show")));
        QCOMPARE(State(p.Post("/api/start")), QStringLiteral("chasing"));
        // From 01:00:01:24: the list's cue at 00:00:02.00, number 20 ("U"), is the first due.
        ArtNetSource timecode(tcPort, 25 * 3600 + 49);
        const QByteArray first = p.Pty().Read(1, 3000);
        QVERIFY2(StartsNear(first, 20), first.constData());
        const QJsonObject status = p.Get("/api/status").Json();
        // The status shows the received timecode, still in hour 01, not the list time.
        QVERIFY2(Chase(status).value(QStringLiteral("timecode")).toString().startsWith(u"01:00:0"),
                 QJsonDocument(status).toJson().constData());
    }

    // A source that goes away while chasing (the MIDI interface pulled out: its pty's master
    // closed) ends the show, and the status names it.
    void chaseSourceFails() {
        Player p;
        // A pseudo-terminal pair stands in for the MIDI port the player reads through its slave
        // path.
        PtyPair midi;
        QVERIFY(midi.IsValid());
        QVERIFY(p.Start({QStringLiteral("--chase"), QStringLiteral("mtc:") + midi.SlavePath()}));
        QCOMPARE(State(p.Post("/api/start")), QStringLiteral("chasing"));
        midi.CloseMaster();
        QJsonObject status;
        QElapsedTimer waited;
        waited.start();
        // Polls every 50 ms for up to 3 s until the player reports stopped.
        do {
            QTest::qWait(50);
            status = p.Get("/api/status").Json();
        } while (status.value(QStringLiteral("state")).toString() != u"stopped" && waited.elapsed() < 3000);
        QCOMPARE(status.value(QStringLiteral("state")).toString(), QStringLiteral("stopped"));
        // The error must name the slave path of the source that went away.
        QVERIFY2(status.value(QStringLiteral("error")).toString().contains(midi.SlavePath()),
                 QJsonDocument(status).toJson().constData());
    }

    // Playing on its own clock, the player gives its timecode: Art-Net frames from where the start
    // put it, until stop.
    void sendsTimecode() {
        Player p;
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        // Sends Art-Net timecode at 25 fps to this test's receiver.
        QVERIFY(p.Start({QStringLiteral("--send-tc"),
                         QStringLiteral("artnet:127.0.0.1:%1").arg(receiver.localPort()),
                         QStringLiteral("--fps"), QStringLiteral("25")}));
        // Sending timecode is not chasing: the status has "chase" as null.
        QVERIFY(p.Get("/api/status").Json().value(QStringLiteral("chase")).isNull());
        QCOMPARE(p.Post("/api/start", R"({"from": "0:00:10.00"})").code, 200);
        QList<timecode::Timecode> heard;
        QElapsedTimer waited;
        waited.start();
        // Collects timecode for one second. Datagrams that do not parse as Art-Net timecode are
        // skipped.
        while (waited.elapsed() < 1000) {
            receiver.waitForReadyRead(50);
            while (receiver.hasPendingDatagrams())
                if (const auto tc = timecode::ParseArtNetTimecode(receiver.receiveDatagram().data()))
                    heard += tc->tc;
        }
        // At least 15 of the about 25 frames a second.
        QVERIFY2(heard.size() >= 15, qPrintable(QString::number(heard.size())));
        const std::int64_t first = timecode::ToFrameCount(heard.first(), timecode::FrameRate::Fps25);
        const std::int64_t last = timecode::ToFrameCount(heard.last(), timecode::FrameRate::Fps25);
        // 10.00 s × 25 = frame 250. Up to 9 frames late is accepted.
        QVERIFY2(first >= 250 && first < 260, qPrintable(timecode::ToText(heard.first())));
        QVERIFY2(last > first, qPrintable(timecode::ToText(heard.last())));
        QCOMPARE(p.Post("/api/stop").code, 200);
        // Waits, then drops frames sent before the stop took effect. After that, 400 ms must pass
        // with nothing received.
        QTest::qWait(200);
        while (receiver.hasPendingDatagrams())
            receiver.receiveDatagram();
        QVERIFY(!receiver.waitForReadyRead(400));
    }

    void sigtermEndsCleanly() {
        Player p;
        QVERIFY(p.Start());
        QCOMPARE(p.Post("/api/start").code, 200);
        QVERIFY(!p.Pty().Read(1, 2000).isEmpty());
        // On Unix, terminate sends SIGTERM.
        p.Process().terminate();
        QVERIFY(p.Process().waitForFinished(5000));
        // SIGTERM must give a normal exit with code 0, not a crash.
        QCOMPARE(p.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.Process().exitCode(), 0);
        QCOMPARE(servetest::SendRaw(p.HttpPort(), "GET / HTTP/1.1\r\n\r\n", 500).code, 0); // port closed
        // A planned end: the next start reports nothing.
        QVERIFY(p.Start());
        QVERIFY(p.Get("/api/status").Json().value(QStringLiteral("interrupted_cs")).isNull());
    }

private:
    // Shared in order by httpCommands, refused, pageNeedsNoToken, webSocket,
    // webSocketMessageTooLarge and oscCommands. The other tests start a Player of their own, so
    // kills and extra options do not touch this one.
    Player m_player;
};

// A QCoreApplication without GUI, which still gives the event loop that qWait, the sockets and the
// signal spies need.
QTEST_GUILESS_MAIN(TestRemoteServe)
#include "tst_remoteserve.moc"
