// The remote's figures: the time from a command (HTTP and OSC) to the first byte on the port, as the
// median and 99th percentile over many starts, and the status pushes a second with 20 WebSocket
// subscribers. The player (command set, HTTP, OSC, playback into a pseudo-terminal) runs on a thread
// of its own with its event loop, as in `v24 serve`; the client side uses plain sockets here.

#include "commandset.h"
#include "httpremote.h"
#include "oscmessage.h"
#include "oscremote.h"
#include "ptypair.h"
#include "showtarget.h"
#include "v24file.h"
#include "v24obj.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>
#include <lo/lo.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The player on its own thread: a list with a cue at 00:00:00.00 and one every tenth of a second.
class PlayerThread {
public:
    // Builds a show of 6,000 one-byte cues whose times step by 10, writes it to the temporary
    // directory, and starts a thread that loads it onto the pty and serves HTTP and OSC on ports
    // the system picks. The constructor returns only once that thread has recorded its ports and
    // loop, so every accessor is valid afterwards.
    PlayerThread() {
        TV24List list;
        for (int i = 0; i < 6000; ++i) {
            TV24Cue& cue = list.AddNew();
            cue.Time = i * 10;
            cue.SetByte(0, 0x41);
            cue.Length = 1;
        }
        const QString path = m_dir.filePath(QStringLiteral("bench.v24"));
        (void)v24::WriteFile(path, list);
        std::promise<void> ready;
        // Capturing `ready` by reference holds because the constructor blocks on its future until
        // the thread has called set_value, and the thread never touches it after that.
        m_thread.reset(QThread::create([this, path, &ready] {
            remote::ShowTarget target;
            QString error;
            (void)target.LoadFirst(path, m_pty.SlavePath(), error);
            remote::CommandSet commands(target, m_dir.path(), nullptr);
            remote::HttpRemote http(commands, "bench");
            remote::OscRemote osc(commands, {});
            (void)http.Listen(QHostAddress::LocalHost, 0, error);
            (void)osc.Listen(QHostAddress::LocalHost, 0, error);
            // Port 0 was asked for, so these are the ports actually bound. They are written before
            // set_value, which orders them before the constructor's wait returns.
            m_http = http.Port();
            m_osc = osc.Port();
            // The loop lives on the player thread's stack; m_loop points at it only while exec
            // runs, which covers the whole lifetime seen from outside.
            QEventLoop loop;
            m_loop = &loop;
            ready.set_value();
            loop.exec();
            // After the loop ends, playback is stopped while the target and remotes still exist,
            // before they are destroyed on this thread.
            if (commands.Snapshot().state != remote::State::Stopped)
                target.Stop();
        }));
        m_thread->start();
        ready.get_future().wait();
    }
    ~PlayerThread() {
        // Queued, so quit runs on the player thread that owns the loop. The destructor then waits
        // until that thread has stopped playback and torn down its objects.
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        m_thread->wait();
    }
    PlayerThread(const PlayerThread&) = delete;
    PlayerThread& operator=(const PlayerThread&) = delete;

    PtyPair& Pty() { return m_pty; }
    [[nodiscard]] quint16 Http() const { return m_http; }
    [[nodiscard]] quint16 Osc() const { return m_osc; }

private:
    // These members are initialised before the constructor body starts the thread that uses the
    // directory and the pty.
    QTemporaryDir m_dir;
    PtyPair m_pty;
    std::unique_ptr<QThread> m_thread;
    QEventLoop* m_loop = nullptr;
    quint16 m_http = 0;
    quint16 m_osc = 0;
};

// Made in main and ended before the application object goes.
PlayerThread* g_player = nullptr;

// Valid only while main holds the player, that is, during RunSpecifiedBenchmarks.
PlayerThread& Player() {
    return *g_player;
}

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Sends a request on a fresh connection and reads the answer to its end (the server closes it).
QByteArray Http(quint16 port, const QByteArray& path) {
    // The body is the two bytes "{}", which matches Content-Length: 2.
    const QByteArray request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                               "\r\nAuthorization: Bearer bench\r\nContent-Type: application/json\r\n"
                               "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
    // TCP_NODELAY sends the small request at once instead of letting it wait on Nagle's algorithm.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address = Loopback(port);
    QByteArray answer;
    // The answer stays empty when connect or write fails.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.constData(), std::size_t(request.size())) == request.size()) {
        // Qt's HTTP server keeps the connection despite "Connection: close": read to the body's end.
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            answer.append(buffer, qsizetype(n));
            const qsizetype end = answer.indexOf("\r\n\r\n");
            const qsizetype at = answer.indexOf("Content-Length: ");
            // Complete once the bytes after the blank line reach the declared length. For example,
            // headers ending at offset 100 with "Content-Length: 15" need 100 + 4 + 15 = 119
            // bytes.
            if (end >= 0 && at >= 0 &&
                answer.size() >= end + 4 + answer.mid(at + 16, 8).split('\r').first().toLongLong())
                break;
        }
    }
    ::close(fd);
    return answer;
}

// True only if poll reports readable input within timeoutMs and a read then yields at least one
// byte. A timeout or poll error gives false.
bool WaitForByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buffer[256];
    return ::read(fd, buffer, sizeof buffer) > 0;
}

// Reads until read returns 0 or an error, so bytes left over from the previous run do not satisfy
// the next WaitForByte.
void Drain(int fd) {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

// p99 is taken at index min(n-1, n*99/100). With the 200 iterations used here, that is index 198,
// the second-largest sample.
void Percentiles(benchmark::State& state, std::vector<double>& ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
}

// POST /api/start on a fresh connection until the first cue's byte is on the pty.
void BM_HttpStartToFirstByte(benchmark::State& state) {
    PlayerThread& player = Player();
    std::vector<double> ms;
    for (auto _ : state) {
        Drain(player.Pty().Master());
        const auto begin = Clock::now();
        const QByteArray request =
            "POST /api/start HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(player.Http()) +
            "\r\nAuthorization: Bearer bench\r\nContent-Type: application/json\r\n"
            "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address = Loopback(player.Http());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::write(fd, request.constData(), std::size_t(request.size())) != request.size() ||
            !WaitForByte(player.Pty().Master(), 2000)) {
            ::close(fd);
            state.SkipWithError("no byte arrived");
            return;
        }
        // Taken before close, so the teardown of the connection is not counted.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        ::close(fd);
        state.PauseTiming();
        (void)Http(player.Http(), "/api/stop");
        state.ResumeTiming();
    }
    Percentiles(state, ms);
}

// /kadenzo/start over UDP until the first cue's byte is on the pty.
void BM_OscStartToFirstByte(benchmark::State& state) {
    PlayerThread& player = Player();
    // One UDP socket is reused for all iterations; replies to it are discarded after each one.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(player.Osc());
    const QByteArray start = OscMessage("/kadenzo/start");
    std::vector<double> ms;
    for (auto _ : state) {
        Drain(player.Pty().Master());
        const auto begin = Clock::now();
        ::sendto(fd, start.constData(), std::size_t(start.size()), 0, reinterpret_cast<sockaddr*>(&address),
                 sizeof address);
        // Leaving with break instead of return still closes the socket and reports the samples
        // gathered so far.
        if (!WaitForByte(player.Pty().Master(), 2000)) {
            state.SkipWithError("no byte arrived");
            break;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        state.PauseTiming();
        (void)Http(player.Http(), "/api/stop");
        // MSG_DONTWAIT empties the waiting replies without blocking, so they do not pile up in the
        // socket's buffer across 200 iterations.
        char reply[512];
        while (::recv(fd, reply, sizeof reply, MSG_DONTWAIT) > 0) {
        }
        state.ResumeTiming();
    }
    ::close(fd);
    Percentiles(state, ms);
}

// Status pushes a second, over all subscribers, while the show plays.
void BM_PushesWithSubscribers(benchmark::State& state) {
    // The sockets live on the main thread and are served only while this function processes
    // events, either in the connect wait or in the one-second loops.
    PlayerThread& player = Player();
    const int subscribers = int(state.range(0));
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    int received = 0;
    int open = 0;
    for (int i = 0; i < subscribers; ++i) {
        auto socket = std::make_unique<QWebSocket>();
        QWebSocket* raw = socket.get();
        // Each connected subscriber first sends the token, then counts as open. Using raw as the
        // context ties the lambda's lifetime to its socket.
        QObject::connect(raw, &QWebSocket::connected, raw, [raw, &open] {
            raw->sendTextMessage(QStringLiteral("bench"));
            ++open;
        });
        QObject::connect(raw, &QWebSocket::textMessageReceived, raw,
                         [&received](const QString&) { ++received; });
        raw->open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(player.Http())));
        sockets.push_back(std::move(socket));
    }
    // Waits at most 5 s, processing events in slices of up to 50 ms.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (open < subscribers && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (open < subscribers) {
        state.SkipWithError("not every subscriber connected");
        return;
    }
    (void)Http(player.Http(), "/api/start");
    double seconds = 0;
    int pushes = 0;
    // Each iteration runs a local event loop for one second and counts the messages that arrive.
    // The elapsed time is measured rather than assumed to be 1 s.
    for (auto _ : state) {
        received = 0;
        const auto begin = Clock::now();
        QEventLoop wait;
        QTimer::singleShot(1000, &wait, &QEventLoop::quit);
        wait.exec();
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        pushes += received;
    }
    (void)Http(player.Http(), "/api/stop");
    // For example, 1,230 pushes over 3.01 s give about 408.6 pushes per second, which is about
    // 20.4 per subscriber with 20 subscribers.
    state.counters["pushes_per_s"] = pushes / seconds;
    state.counters["per_subscriber_per_s"] = pushes / seconds / subscribers;
}

} // namespace

BENCHMARK(BM_HttpStartToFirstByte)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OscStartToFirstByte)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushesWithSubscribers)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);

// The player is created once after flag parsing and is shared by all three benchmarks: same show,
// ports and pty.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto player = std::make_unique<PlayerThread>();
    g_player = player.get();
    benchmark::RunSpecifiedBenchmarks();
    // Reset quits and joins the player thread before Shutdown and before the application object is
    // destroyed.
    player.reset();
    benchmark::Shutdown();
    return 0;
}
