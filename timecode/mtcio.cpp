/*
 * Carries MIDI timecode over a byte-stream MIDI port in both directions. MidiPort holds either a
 * raw MIDI device opened as a non-blocking file or a serial line at MIDI's line settings, and
 * Read, Write and Handle pass through to whichever one is open. MtcReceiver polls the port, stamps
 * each read with the instant the poll returned, and feeds the bytes to a parser: full-frame
 * positions go to the chase's Locate and quarter frames go to its Frame. MtcSender reads the show
 * clock, writes a full-frame message on each start or epoch change, then writes quarter frames at
 * their instants on that clock. Both open the port in Open on the caller's thread, use it only in
 * Run, and drop it in Close.
 */
#include "mtcio.h"

#include "serialline.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace timecode {

namespace {

// Upper bound on each poll or sleep in the loops below, so the stop flag and the clock are checked
// at least this often.
constexpr int kPollMs = 20;

QString SystemError(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

} // namespace

// Decided by the path prefix alone; every other path goes through the serial layer.
bool MidiPort::IsRawMidi(const QString& path) {
    return path.startsWith(QStringLiteral("/dev/snd/midi"));
}

// On failure it returns null and sets error; m_fd stays -1 whenever the serial line is used.
std::unique_ptr<MidiPort> MidiPort::Open(const QString& path, bool forWriting, QString& error) {
    std::unique_ptr<MidiPort> port(new MidiPort);
    port->m_path = path;
    if (IsRawMidi(path)) {
        // A raw MIDI device takes no line parameters: the interface runs at MIDI's own rate.
        port->m_fd = ::open(path.toLocal8Bit().constData(),
                            (forWriting ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
        if (port->m_fd < 0) {
            error = QStringLiteral("MIDI-Port %1 lässt sich nicht öffnen: %2").arg(path, SystemError(errno));
            return nullptr;
        }
        return port;
    }
    // MIDI's wire format: 31250 baud, 8 data bits, no parity, 1 stop bit.
    wiretiming::LineParameters line;
    line.baud = 31250;
    line.dataBits = 8;
    line.parity = wiretiming::Parity::None;
    line.stopBits = 1;
    QString lineError;
    port->m_line = playback::SerialLine::Open(path, line, lineError);
    if (!port->m_line) {
        error = QStringLiteral("MIDI-Port: %1").arg(lineError);
        return nullptr;
    }
    return port;
}

// Only the raw descriptor is closed here; the serial line goes with its unique_ptr.
MidiPort::~MidiPort() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int MidiPort::Handle() const {
    return m_line ? m_line->Handle() : m_fd;
}

// The raw device is non-blocking, so EAGAIN (no data) and EINTR both count as 0 bytes; the caller
// tells end-of-device apart by the poll flags.
int MidiPort::Read(std::uint8_t* buffer, int size, QString& error) {
    if (m_line)
        return m_line->Read(buffer, size, error);
    const ssize_t n = ::read(m_fd, buffer, std::size_t(size));
    if (n >= 0)
        return int(n);
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    error = QStringLiteral("MIDI-Port %1: Lesefehler: %2").arg(m_path, SystemError(errno));
    return -1;
}

// Keeps writing until every byte is out or stop is set. A short write, a zero write or EAGAIN
// waits up to kPollMs for the port to become writable.
bool MidiPort::Write(const std::uint8_t* data, int size, const std::atomic<bool>& stop, QString& error) {
    if (m_line)
        return m_line->Write(data, size, stop, error);
    int done = 0;
    while (done < size && !stop.load(std::memory_order_relaxed)) {
        const ssize_t n = ::write(m_fd, data + done, std::size_t(size - done));
        if (n > 0) {
            done += int(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            error = QStringLiteral("MIDI-Port %1: Schreibfehler: %2").arg(m_path, SystemError(errno));
            return false;
        } else {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, kPollMs);
        }
    }
    // False with error left untouched when stop cut the write short, so callers fail only on a
    // non-empty error.
    return done == size;
}

MtcReceiver::MtcReceiver(ChaseClock& chase, QString port)
    : m_chase(chase)
    , m_portPath(std::move(port)) {}

// Joins the thread before the members it uses are destroyed.
MtcReceiver::~MtcReceiver() {
    Stop();
}

bool MtcReceiver::Open(QString& error) {
    m_port = MidiPort::Open(m_portPath, false, error);
    return m_port != nullptr;
}

void MtcReceiver::Run() {
    MtcParser parser;
    std::uint8_t buffer[256];
    while (!Stopping()) {
        pollfd p{m_port->Handle(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        // Taken before the read, so every byte of one read shares the instant the poll returned.
        const auto at = std::chrono::steady_clock::now();
        if (ready > 0) {
            QString error;
            const int n = m_port->Read(buffer, int(sizeof buffer), error);
            if (n < 0) {
                Fail(error);
                return;
            }
            // Zero bytes together with hangup or error means the device went away; zero alone is
            // just an empty non-blocking read.
            if (n == 0 && (p.revents & (POLLHUP | POLLERR))) {
                Fail(QStringLiteral("MIDI-Port %1: Verbindung beendet").arg(m_portPath));
                return;
            }
            for (int i = 0; i < n; ++i) {
                const auto pos = parser.Feed(buffer[i]);
                if (!pos)
                    continue;
                // A quarter-frame position carries quarters times a quarter of a frame as its
                // offset: at 25 fps, 3 × 40000 / 4 = 30000 µs.
                if (pos->kind == MtcPosition::Kind::FullFrame)
                    m_chase.Locate(pos->tc, pos->rate, at);
                else
                    m_chase.Frame(pos->tc, pos->rate, at, pos->quarters * FrameMicroseconds(pos->rate) / 4);
            }
        }
        // Runs on every pass, including poll timeouts, so the chase is ticked about every kPollMs
        // even without input.
        m_chase.Tick(std::chrono::steady_clock::now());
    }
}

void MtcReceiver::Close() {
    m_port.reset();
}

MtcSender::MtcSender(SendClock clock, QString port)
    : m_clock(std::move(clock))
    , m_portPath(std::move(port)) {}

MtcSender::~MtcSender() {
    Stop();
}

bool MtcSender::Open(QString& error) {
    m_port = MidiPort::Open(m_portPath, true, error);
    return m_port != nullptr;
}

// The rate is fixed for the whole run.
void MtcSender::Run() {
    const FrameRate rate = m_clock.rate;
    const double quarterUs = FrameMicroseconds(rate) / 4;
    std::uint64_t epoch = 0;
    bool running = false;
    std::int64_t next = 0; // the quarter frame sent next, counted from midnight
    // Show time of quarter q: the start of frame q/4, plus (q%4) quarter lengths, minus the
    // offset. At 25 fps, q = 9 gives 80000 + 10000 µs.
    const auto quarterShowUs = [&](std::int64_t q) {
        return double(FrameToMicroseconds(q / 4, rate)) + double(q % 4) * quarterUs -
               double(m_clock.offsetUs);
    };
    QString error;
    while (!Stopping()) {
        const playback::ClockReading r = m_clock.read();
        const auto now = std::chrono::steady_clock::now();
        // Clearing running makes the next start send a full frame again.
        if (!r.Sending()) {
            running = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // A new epoch in the reading restarts the sequence with a fresh full frame.
        if (!running || r.epoch != epoch) {
            running = true;
            epoch = r.epoch;
            // A full frame for where the show stands, then quarter frames from the next cycle,
            // which begins on an even frame.
            const double tcNow = double(r.PositionAt(now)) + double(m_clock.offsetUs);
            // Timecode time is show position plus offset, turned into the frame running now.
            const std::int64_t frame = MicrosecondsToFrame(std::int64_t(tcNow), rate);
            const auto full = FullFrameMessage(FromFrameCount(frame, rate), rate);
            // A failed write with an empty error means stop was requested, so the loop ends
            // without failing.
            if (!m_port->Write(full.data(), int(full.size()), StopFlag(), error)) {
                if (!error.isEmpty())
                    Fail(error);
                return;
            }
            // The smallest even frame after frame, in quarters: frame 6 or 7 gives 8, i.e. quarter
            // 32. The double modulo keeps this right for negative frames: -3 gives -2.
            next = (frame + 2 - (frame % 2 + 2) % 2) * 4;
        }
        const auto due = InstantOf(r, quarterShowUs(next));
        if (due > now) {
            // The sleep is capped so stop and clock changes are seen; the loop then re-reads the
            // clock.
            std::this_thread::sleep_until(std::min(due, now + std::chrono::milliseconds(kPollMs)));
            continue;
        }
        // Eight quarters span two frames, and every message in a cycle carries the cycle's even
        // first frame. For example, next = 35 gives frame 8, piece 3.
        const std::int64_t cycleFrame = (next / 8) * 2;
        const std::uint8_t message[2] = {
            0xF1, QuarterFrameData(FromFrameCount(cycleFrame, rate), rate, int(next % 8))};
        if (!m_port->Write(message, 2, StopFlag(), error)) {
            if (!error.isEmpty())
                Fail(error);
            return;
        }
        // Advances even when late, so after a stall the overdue quarters go out back to back until
        // one is due in the future.
        ++next;
    }
}

void MtcSender::Close() {
    m_port.reset();
}

} // namespace timecode
