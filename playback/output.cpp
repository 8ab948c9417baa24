/*
 * Sends cues to a serial line, a connected UDP socket or a TCP connection, chosen by Open from the
 * address kind; each subclass supplies the writing and the hooks for hang-up, readiness,
 * reconnecting and waiting. The timing thread calls Send, which writes directly while the writer
 * thread holds nothing and the output is ready, and otherwise queues a Pending in a
 * single-producer ring. The writer thread empties that ring in order, finishing partial writes,
 * dropping overdue cues on outputs that drop late and reconnecting. Sent, lost and lateness
 * figures are kept apart for direct and later sends and summed by Figures.
 */
#include "output.h"

#include "serialline.h"
#include "wiretiming.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace playback {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// The system's text for an errno value, in the locale's encoding, for the German messages below.
QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// --- serial ---------------------------------------------------------------------------------------

class SerialOutput final : public Output {
public:
    // A serial output passes dropsLate false: Send and the writer never discard its cues for
    // lateness, so every byte still goes out, however late.
    SerialOutput(const QString& name, std::unique_ptr<SerialLine> line)
        : Output(name, false)
        , m_line(std::move(line)) {
        // The writer thread is started here, in the derived constructor, so that its calls to
        // WriteSome and the other overrides reach this class and its m_line.
        StartWriter();
    }
    // Close stops and joins the writer before m_line is destroyed; false skips Discard, so bytes
    // already handed to the line still go out.
    ~SerialOutput() override { Close(false); }

private:
    // A partial count is returned as is, and the writer resumes from Pending::done; EAGAIN gives
    // 0, so Send queues the whole cue and the writer waits with WaitWritable.
    int WriteSome(const std::uint8_t* data, int size, QString& error) override {
        for (;;) {
            const ssize_t n = ::write(m_line->Handle(), data, static_cast<std::size_t>(size));
            if (n >= 0)
                return static_cast<int>(n);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            error = QStringLiteral("Schreibfehler an der Schnittstelle %1 (%2).").arg(Name(), Reason(errno));
            return -1;
        }
    }
    bool HungUp(QString& error) const override { return m_line->HungUp(error); }
    // The poll result is ignored: the writer simply tries WriteSome again afterwards.
    void WaitWritable(int timeoutMs) const override {
        pollfd p{m_line->Handle(), POLLOUT, 0};
        ::poll(&p, 1, timeoutMs);
    }
    void Drain(const std::atomic<bool>& stop) const override { m_line->Drain(stop); }
    void Discard() const override { m_line->Discard(); }

    std::unique_ptr<SerialLine> m_line;
};

// --- network --------------------------------------------------------------------------------------

// The socket address of host:port, numeric or looked up; false with a German error.
bool Resolve(const OutputAddress& address, int type, sockaddr_storage& out, socklen_t& length,
             QString& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    addrinfo* found = nullptr;
    const QByteArray host = address.host.toUtf8();
    const QByteArray port = QByteArray::number(address.port);
    if (const int err = getaddrinfo(host.constData(), port.constData(), &hints, &found); err != 0 || !found) {
        error = QStringLiteral("Der Ausgang %1 ist nicht erreichbar: den Rechner %2 gibt es nicht (%3).")
                    .arg(address.text, address.host, QString::fromLocal8Bit(gai_strerror(err)));
        return false;
    }
    // Only the first address found is used, copied out before freeaddrinfo releases the list.
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

class UdpOutput final : public Output {
public:
    // A datagram output passes dropsLate true: cues more than LostAfter past their deadline are
    // lost in Send and in DropExpired.
    UdpOutput(const QString& name, int fd)
        : Output(name, true)
        , m_fd(fd) {
        StartWriter();
    }
    ~UdpOutput() override {
        Close(false);
        ::close(m_fd);
    }

private:
    int WriteSome(const std::uint8_t* data, int size, QString& error) override {
        for (;;) {
            const ssize_t n = ::send(m_fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                return n == size ? size : 0;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            error = QStringLiteral("Der Ausgang %1 hat einen Eintrag nicht gesendet (%2).")
                        .arg(Name(), Reason(errno));
            return -1;
        }
    }
    // A refused datagram (nobody listens yet) loses that cue only.
    bool Recoverable() override { return true; }
    void WaitWritable(int timeoutMs) const override {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, timeoutMs);
    }

    int m_fd;
};

// Connects a non-blocking stream socket to the address, waiting at most timeoutMs: the descriptor,
// or -1 with errno's reason in err.
int ConnectTcp(const sockaddr_storage& address, socklen_t length, int timeoutMs, int& err) {
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    // A non-blocking connect usually returns EINPROGRESS; the poll waits for writability, and
    // SO_ERROR then tells success from refusal.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) {
            err = errno;
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        int soError = 0;
        socklen_t soLength = sizeof soError;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength);
        if (ready <= 0 || soError != 0) {
            // A poll that timed out or failed is reported as ETIMEDOUT.
            err = ready <= 0 ? ETIMEDOUT : soError;
            ::close(fd);
            return -1;
        }
    }
    // Each cue leaves in a segment of its own at once, and a pulled cable shows within two seconds
    // of unacknowledged data instead of the system's quarter of an hour.
    const int one = 1;
    const unsigned int userTimeoutMs = 2000;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
    return fd;
}

class TcpOutput final : public Output {
public:
    // The reconnect wait starts at half a second and doubles after each failed attempt up to five
    // seconds: 0.5, 1, 2, 4, 5, 5 s.
    static constexpr milliseconds FirstBackOff{500};
    static constexpr milliseconds LastBackOff{5000};

    TcpOutput(const QString& name, int fd, const sockaddr_storage& address, socklen_t length)
        : Output(name, true)
        , m_fd(fd)
        , m_address(address)
        , m_length(length) {
        StartWriter();
    }
    ~TcpOutput() override {
        Close(false);
        if (m_fd >= 0)
            ::close(m_fd);
    }

private:
    int WriteSome(const std::uint8_t* data, int size, QString& error) override {
        // A peer that closed takes the first write after it without complaint and resets the
        // connection only then; looking first keeps that cue from vanishing unnoticed.
        if (HungUp(error))
            return -1;
        for (;;) {
            const ssize_t n = ::send(m_fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0)
                return static_cast<int>(n);
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return 0;
            error = Lost(errno);
            return -1;
        }
    }
    // Read by the timing thread in Send and Check, written in Reconnect and in Recoverable by
    // whichever thread calls it, hence the atomic.
    bool Ready() const override { return m_connected.load(std::memory_order_acquire); }
    // Every TCP error counts as recoverable: the output marks itself disconnected and schedules
    // the next attempt m_backOff from now, which the writer's Reconnect then waits for.
    bool Recoverable() override {
        m_retryAt = Clock::now() + m_backOff;
        m_connected.store(false, std::memory_order_release);
        return true;
    }
    // The peer closed or reset the connection: seen before a cue goes into a dead socket.
    bool HungUp(QString& error) const override {
        pollfd p{m_fd, POLLRDHUP, 0};
        // The zero timeout only looks: without an event the connection counts as alive.
        if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0)
            return false;
        int soError = 0;
        socklen_t soLength = sizeof soError;
        getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &soLength);
        // A hang-up without a pending socket error is reported as a reset.
        error = Lost(soError != 0 ? soError : ECONNRESET);
        return true;
    }
    void Reconnect(Clock::time_point until) override {
        const Clock::time_point now = Clock::now();
        // Before m_retryAt nothing is tried; the writer then waits up to 20 ms on the kick
        // semaphore and calls again.
        if (now < m_retryAt)
            return;
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        int err = 0;
        // The connect wait is the time left until the given limit, at least 1 ms and at most 1 s;
        // the writer passes a limit 50 ms ahead, so it waits 50 ms.
        const int wait = int(std::max<std::int64_t>(1, duration_cast<milliseconds>(until - now).count()));
        const int fd = ConnectTcp(m_address, m_length, std::min(wait, 1000), err);
        if (fd < 0) {
            Note(QStringLiteral("Der Ausgang %1 ist nicht erreichbar (%2); neuer Versuch in %3 s.")
                     .arg(Name(), Reason(err), QString::number(double(m_backOff.count()) / 1000.0, 'f', 1)));
            // The retry time takes the back-off before it doubles: 0.5 s after the first failure,
            // then 1 s, and so on.
            m_retryAt = Clock::now() + m_backOff;
            m_backOff = std::min(m_backOff * 2, LastBackOff);
            return;
        }
        m_fd = fd;
        m_backOff = FirstBackOff;
        // Only a successful connect resets the back-off; the release store lets the timing thread
        // write to m_fd once it sees the flag.
        m_connected.store(true, std::memory_order_release);
    }
    void WaitWritable(int timeoutMs) const override {
        pollfd p{m_fd, POLLOUT, 0};
        ::poll(&p, 1, timeoutMs);
    }
    [[nodiscard]] QString Lost(int err) const {
        return QStringLiteral("Die Verbindung zum Ausgang %1 ist unterbrochen (%2).")
            .arg(Name(), Reason(err));
    }

    int m_fd;
    sockaddr_storage m_address;
    socklen_t m_length;
    // Used by whichever thread owns the socket at the moment (see Output).
    milliseconds m_backOff = FirstBackOff;
    Clock::time_point m_retryAt{};
};

} // namespace

// --- address --------------------------------------------------------------------------------------

std::optional<OutputAddress> OutputAddress::Parse(const QString& text, QString& error) {
    OutputAddress address;
    address.text = text;
    if (text.isEmpty()) {
        error = QStringLiteral("Es ist kein Ausgang angegeben.");
        return std::nullopt;
    }
    // Text without a tcp: or udp: prefix is returned unchecked, with only text set.
    const bool tcp = text.startsWith(QStringLiteral("tcp:"));
    const bool udp = text.startsWith(QStringLiteral("udp:"));
    if (!tcp && !udp)
        return address;
    address.kind = tcp ? Kind::Tcp : Kind::Udp;
    const QString rest = text.mid(4);
    // The third placeholder of the form message is left for the reason chosen below.
    const QString form = QStringLiteral("Der Ausgang \"%1\" hat nicht die Form %2:RECHNER:PORT (%3).")
                             .arg(text, tcp ? QStringLiteral("tcp") : QStringLiteral("udp"));
    QString host;
    QString port;
    // A bracketed host must be an IPv6 literal followed directly by a colon and the port:
    // tcp:[::1]:5000 gives host ::1 and port 5000.
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0 || close + 1 >= rest.size() || rest[close + 1] != u':') {
            error =
                form.arg(QStringLiteral("eine IPv6-Adresse steht in eckigen Klammern, dahinter \":PORT\""));
            return std::nullopt;
        }
        host = rest.mid(1, close - 1);
        port = rest.mid(close + 2);
        in6_addr parsed{};
        if (inet_pton(AF_INET6, host.toLatin1().constData(), &parsed) != 1) {
            error = form.arg(QStringLiteral("\"%1\" ist keine IPv6-Adresse").arg(host));
            return std::nullopt;
        }
    } else {
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0) {
            error = form.arg(QStringLiteral("es fehlt der Port"));
            return std::nullopt;
        }
        host = rest.left(colon);
        port = rest.mid(colon + 1);
        if (host.contains(u':')) {
            error = form.arg(QStringLiteral("eine IPv6-Adresse gehört in eckige Klammern"));
            return std::nullopt;
        }
    }
    if (host.isEmpty()) {
        error = form.arg(QStringLiteral("es fehlt der Rechner"));
        return std::nullopt;
    }
    bool ok = false;
    // The port must be decimal digits only and within 1 to 65535, so 0, 65536 and an empty port
    // are refused.
    const uint number = port.toUInt(&ok);
    if (!ok || number < 1 || number > 65535 ||
        !std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        error = form.arg(QStringLiteral("der Port \"%1\" ist keine Zahl von 1 bis 65535").arg(port));
        return std::nullopt;
    }
    address.host = host;
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

// Lists the /dev/serial/by-id links first, sorted by name, then each port from
// SerialLine::AvailablePorts whose resolved device none of those links names, so a device appears
// once, under its stable name where it has one.
QStringList SerialChoices() {
    QStringList choices;
    QStringList named; // the devices the stable names point to
    const QDir byId(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        choices += link.absoluteFilePath();
        named += link.canonicalFilePath();
    }
    for (const QString& port : SerialLine::AvailablePorts()) {
        if (!named.contains(QFileInfo(port).canonicalFilePath()))
            choices += port;
    }
    return choices;
}

// --- output ---------------------------------------------------------------------------------------

std::unique_ptr<Output> Output::Open(const OutputAddress& address, std::uint8_t settings, QString& error) {
    // Each case hands the opened line or descriptor to an output that owns it; on failure error
    // holds a German message and nothing is returned.
    switch (address.kind) {
    case OutputAddress::Kind::Serial: {
        std::unique_ptr<SerialLine> line =
            SerialLine::Open(address.text, wiretiming::Decode(settings), error);
        if (!line)
            return nullptr;
        return std::make_unique<SerialOutput>(address.text, std::move(line));
    }
    case OutputAddress::Kind::Udp: {
        sockaddr_storage target{};
        socklen_t length = 0;
        if (!Resolve(address, SOCK_DGRAM, target, length, error))
            return nullptr;
        // The datagram socket is connected so that a plain send reaches the target and a refusal
        // by the peer can come back as an error on a later send.
        const int fd = ::socket(target.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&target), length) != 0) {
            error = QStringLiteral("Der Ausgang %1 lässt sich nicht öffnen (%2).")
                        .arg(address.text, Reason(errno));
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        return std::make_unique<UdpOutput>(address.text, fd);
    }
    case OutputAddress::Kind::Tcp: {
        sockaddr_storage target{};
        socklen_t length = 0;
        if (!Resolve(address, SOCK_STREAM, target, length, error))
            return nullptr;
        int err = 0;
        // The first connect may wait two seconds; a refusal here fails the opening, while later
        // losses reconnect in the writer.
        const int fd = ConnectTcp(target, length, 2000, err);
        if (fd < 0) {
            error =
                QStringLiteral("Der Ausgang %1 ist nicht erreichbar (%2).").arg(address.text, Reason(err));
            return nullptr;
        }
        return std::make_unique<TcpOutput>(address.text, fd, target, length);
    }
    }
    return nullptr;
}

// The cue ring holds RingSize pending cues, allocated once here.
Output::Output(QString name, bool dropsLate)
    : m_name(std::move(name))
    , m_dropsLate(dropsLate)
    , m_ring(RingSize) {}

Output::~Output() = default;

void Output::StartWriter() {
    m_writer = std::thread([this] { Writer(); });
}

// Sets m_stop and releases m_kick so the writer leaves its wait and join returns within one pass;
// with discard set, Discard is called afterwards.
void Output::Close(bool discard) {
    m_stop.store(true, std::memory_order_release);
    m_kick.release();
    if (m_writer.joinable())
        m_writer.join();
    if (discard)
        Discard();
}

// m_error keeps only the latest message; the mutex guards it against Figures on another thread.
void Output::Note(const QString& error) {
    std::lock_guard lock(m_errorMutex);
    m_error = error;
}

// After Fail, Send counts every cue as lost and the writer empties the ring into the lost count.
void Output::Fail(const QString& error) {
    Note(error);
    m_failed.store(true, std::memory_order_release);
}

// Ring positions only grow and are reduced modulo the size on access, so tail minus head is the
// fill even after wrapping; releasing m_kick wakes the writer.
bool Output::Push(const Pending& pending) {
    const std::size_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail - m_head.load(std::memory_order_acquire) >= m_ring.size())
        return false;
    m_ring[tail % m_ring.size()] = pending;
    m_tail.store(tail + 1, std::memory_order_release);
    m_kick.release();
    return true;
}

// Called on the timing thread for a cue due at deadline. The cue is lost at once when the output
// failed, when it drops late and is more than LostAfter overdue, when a direct write fails beyond
// recovery or loses a datagram, or when the ring is full; otherwise it is written directly or
// queued.
void Output::Send(const std::uint8_t* data, int size, Clock::time_point deadline) {
    if (m_failed.load(std::memory_order_acquire)) {
        m_lostDirect.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const Clock::time_point now = Clock::now();
    if (m_dropsLate && now > deadline + LostAfter) {
        m_lostDirect.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    int done = 0;
    // The socket or line is the timing thread's only while the writer holds nothing and the output
    // is connected; otherwise the cue queues behind what the writer holds, keeping the order.
    if (m_head.load(std::memory_order_acquire) == m_tail.load(std::memory_order_relaxed) && Ready()) {
        QString error;
        done = WriteSome(data, size, error);
        if (done == size) {
            m_latenessDirect.Add(duration_cast<microseconds>(Clock::now() - deadline).count());
            m_sentDirect.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (done < 0) {
            if (!Recoverable()) {
                Fail(error);
                m_lostDirect.fetch_add(1, std::memory_order_relaxed);
                return;
            }
            Note(error);
            done = 0;
            if (Ready()) { // a datagram: that one is lost, the socket goes on
                m_lostDirect.fetch_add(1, std::memory_order_relaxed);
                return;
            }
        }
    }
    // done tells the writer where to resume: 4 of 10 bytes written directly leave 6 for the
    // writer.
    if (!Push(Pending{data, size, done, deadline}))
        m_lostDirect.fetch_add(1, std::memory_order_relaxed);
}

// Looks for a peer's hang-up only when the ring is empty and the output ready, so the timing
// thread owns the socket; a recoverable loss is noted and Kick is called so the writer reconnects.
void Output::Check() {
    if (m_failed.load(std::memory_order_acquire) ||
        m_head.load(std::memory_order_acquire) != m_tail.load(std::memory_order_relaxed) || !Ready())
        return;
    QString error;
    if (!HungUp(error))
        return;
    if (!Recoverable()) {
        Fail(error);
        return;
    }
    Note(error);
    Kick();
}

// Runs on the writer thread, the ring's consumer; it stops at the first cue begun or still within
// LostAfter, so the cues behind it keep their order.
void Output::DropExpired(Clock::time_point now) {
    // Cues not begun whose time is more than LostAfter past.
    std::size_t head = m_head.load(std::memory_order_relaxed);
    const std::size_t tail = m_tail.load(std::memory_order_acquire);
    while (head != tail) {
        const Pending& p = m_ring[head % m_ring.size()];
        if (p.done > 0 || now <= p.deadline + LostAfter)
            break;
        m_lostLater.fetch_add(1, std::memory_order_relaxed);
        m_head.store(++head, std::memory_order_release);
    }
}

// The writer thread's loop: each pass takes one step and waits on m_kick for at most 20 or 100 ms,
// so a pushed cue or Close wakes it early.
void Output::Writer() {
    while (!m_stop.load(std::memory_order_acquire)) {
        const Clock::time_point now = Clock::now();
        if (m_failed.load(std::memory_order_acquire)) {
            // Nothing more leaves; what waits is lost.
            const std::size_t tail = m_tail.load(std::memory_order_acquire);
            const std::size_t head = m_head.load(std::memory_order_relaxed);
            // Everything between head and tail counts as lost in one step.
            m_lostLater.fetch_add(std::int64_t(tail - head), std::memory_order_relaxed);
            m_head.store(tail, std::memory_order_release);
            (void)m_kick.try_acquire_for(milliseconds(100));
            continue;
        }
        if (!Ready()) {
            if (m_dropsLate)
                DropExpired(now);
            // The limit 50 ms ahead bounds the connect wait, keeping the loop quick to notice
            // m_stop.
            Reconnect(now + milliseconds(50));
            if (!Ready())
                (void)m_kick.try_acquire_for(milliseconds(20));
            continue;
        }
        const std::size_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire)) {
            (void)m_kick.try_acquire_for(milliseconds(100));
            continue;
        }
        if (m_dropsLate) {
            DropExpired(now);
            // When expired cues were dropped, the loop starts over with a fresh time instead of
            // writing the next cue.
            if (m_head.load(std::memory_order_relaxed) != head)
                continue;
        }
        Pending& p = m_ring[head % m_ring.size()];
        QString error;
        const int n = WriteSome(p.data + p.done, p.size - p.done, error);
        if (n < 0) {
            // Disconnected or failed first, and only then the ring shortened: the timing thread must
            // not find it empty while the socket still counts as connected.
            const bool goesOn = Recoverable();
            if (goesOn)
                Note(error);
            else
                Fail(error);
            // A cue begun and broken off cannot be finished on a new connection; a datagram that
            // was refused is lost alone.
            if (p.done > 0 || (goesOn && Ready())) {
                m_lostLater.fetch_add(1, std::memory_order_relaxed);
                m_head.store(head + 1, std::memory_order_release);
            }
            continue;
        }
        // A partial write keeps the cue at the head; WaitWritable then waits up to 20 ms before
        // the rest is tried.
        p.done += n;
        if (p.done == p.size) {
            // Lateness counts from the cue's deadline to the moment its last byte was accepted.
            m_latenessLater.Add(duration_cast<microseconds>(Clock::now() - p.deadline).count());
            m_sentLater.fetch_add(1, std::memory_order_relaxed);
            m_head.store(head + 1, std::memory_order_release);
            continue;
        }
        WaitWritable(20);
    }
}

// Waits in 2 ms steps until the writer has emptied the ring, stop is set or the output failed;
// outputs that drop late give up after one second. Unless failed, it then calls Drain.
void Output::Finish(const std::atomic<bool>& stop) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(1);
    while (!stop.load(std::memory_order_relaxed) && !Failed() &&
           m_head.load(std::memory_order_acquire) != m_tail.load(std::memory_order_acquire)) {
        // A serial line's writer may need the wire time of what it holds; a network one gives up
        // on each cue after LostAfter anyway.
        if (m_dropsLate && Clock::now() > limit)
            break;
        std::this_thread::sleep_for(milliseconds(2));
    }
    if (!Failed())
        Drain(stop);
}

// Sums the direct and later counters and both lateness histograms; the error text is read under
// the mutex last.
OutputFigures Output::Figures() const {
    OutputFigures f;
    f.name = m_name;
    f.sent = m_sentDirect.load(std::memory_order_relaxed) + m_sentLater.load(std::memory_order_relaxed);
    f.lost = m_lostDirect.load(std::memory_order_relaxed) + m_lostLater.load(std::memory_order_relaxed);
    f.lateness = m_latenessDirect.Read(&m_latenessLater);
    f.failed = Failed();
    f.connected = m_connected.load(std::memory_order_acquire);
    std::lock_guard lock(m_errorMutex);
    f.error = m_error;
    return f;
}

} // namespace playback
