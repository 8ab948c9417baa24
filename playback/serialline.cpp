/*
 * Opens a serial device for raw, exclusive use and moves bytes over it. Open checks rate and path,
 * opens without blocking, confirms a terminal with tcgetattr, and locks the device with flock and
 * TIOCEXCL. It then applies the line through customrate::ApplyRaw, compares what the driver
 * reports back, and flushes both directions. Read and Write use the non-blocking descriptor and
 * turn an empty result into a HungUp check; Drain waits for the output queue, and Discard drops
 * it.
 */
#include "serialline.h"

#include "customrate.h"

#include <QFile>
#include <QSerialPortInfo>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace playback {

namespace {

QString Reason(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Maps the errno of open, tcgetattr, flock or TIOCEXCL to a German message. EWOULDBLOCK is what a
// non-blocking flock gives while another holder has the lock, so it reads as busy.
QString OpenError(const QString& path, int err) {
    switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("Die Schnittstelle %1 gibt es nicht (%2).").arg(path, Reason(err));
    case EACCES:
    case EPERM:
        return QStringLiteral(
                   "Keine Berechtigung für die Schnittstelle %1 (%2). Der Benutzer muss zur Gruppe "
                   "\"dialout\" gehören.")
            .arg(path, Reason(err));
    case EBUSY:
    case EWOULDBLOCK:
        return QStringLiteral("Die Schnittstelle %1 ist belegt (%2).").arg(path, Reason(err));
    case ENOTTY:
        return QStringLiteral("%1 ist keine serielle Schnittstelle (%2).").arg(path, Reason(err));
    default:
        return QStringLiteral("Die Schnittstelle %1 lässt sich nicht öffnen (%2).").arg(path, Reason(err));
    }
}

// Rates that have their own termios constant. Any other rate gives B0, which Open takes as the
// sign to set a custom rate and to check it by the rate the driver reports.
speed_t StandardSpeed(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    default:
        return B0;
    }
}

// CLOCAL ignores the modem lines and CREAD turns the receiver on. For example, 7 data bits, even
// parity and 2 stop bits add CS7 | PARENB | CSTOPB to those.
tcflag_t ControlFlags(const wiretiming::LineParameters& line) {
    tcflag_t flags = CLOCAL | CREAD | (line.dataBits == 7 ? CS7 : CS8);
    if (line.parity != wiretiming::Parity::None)
        flags |= PARENB | (line.parity == wiretiming::Parity::Odd ? PARODD : 0);
    if (line.stopBits == 2)
        flags |= CSTOPB;
    return flags;
}

// The bits Open compares after applying the line. CRTSCTS is never among the wanted flags, so a
// driver that keeps hardware flow control on fails the check.
constexpr tcflag_t CheckedFlags = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;

// Unix98 pseudo-terminal slaves (majors 136-143). They frame nothing, and since Linux 6.0 they
// report CS8 without parity whatever was set.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

} // namespace

SerialLine::SerialLine(int fd, QString path, wiretiming::LineParameters line)
    : m_fd(fd)
    , m_path(std::move(path))
    , m_line(line) {}

SerialLine::~SerialLine() {
    ioctl(m_fd, TIOCNXCL);
    ::close(m_fd);
}

std::unique_ptr<SerialLine> SerialLine::Open(const QString& path, const wiretiming::LineParameters& line,
                                             QString& error) {
    if (!line.HasRate()) {
        error = QStringLiteral("Die Datei legt keine Baudrate fest; %1 wird nicht geöffnet.").arg(path);
        return nullptr;
    }
    if (path.isEmpty()) {
        error = QStringLiteral("Es ist keine Schnittstelle angegeben.");
        return nullptr;
    }
    // O_NONBLOCK keeps open from waiting on modem lines and makes every later read and write
    // non-blocking. O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OpenError(path, errno);
        return nullptr;
    }
    // From here the object owns fd and closes it on every way out.
    std::unique_ptr<SerialLine> port(new SerialLine(fd, path, line));
    // A file that is no terminal fails here (ENOTTY).
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        error = OpenError(path, errno);
        return nullptr;
    }
    // flock keeps out other programs that lock the device, also those running as root, whom
    // TIOCEXCL does not stop.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        error = OpenError(path, errno);
        return nullptr;
    }

    // Every run starts from the same known state, whatever an earlier user left in the device.
    const tcflag_t wanted = ControlFlags(line);
    const speed_t speed = StandardSpeed(line.baud);
    customrate::LineState back;
    if (const int err = customrate::ApplyRaw(fd, wanted, speed, line.baud, back); err != 0) {
        error =
            QStringLiteral("Die Schnittstelle %1 lässt sich nicht einstellen (%2).").arg(path, Reason(err));
        return nullptr;
    }
    // The ioctl succeeds when any part was taken: compare what the driver holds now.
    const tcflag_t checked = IsPseudoTerminal(fd) ? CheckedFlags & ~tcflag_t(CSIZE | PARENB) : CheckedFlags;
    if ((tcflag_t(back.controlFlags) & checked) != (wanted & checked)) {
        error = QStringLiteral("Die Schnittstelle %1 übernimmt Datenbits, Parität oder Stoppbits nicht.")
                    .arg(path);
        return nullptr;
    }
    // A standard rate must appear in CBAUD. A custom rate may be off by at most a fiftieth: for
    // 250000 baud, a reported 245000 passes (5000 × 50 is not more than 250000) but 244999 fails.
    if (speed != B0) {
        if ((tcflag_t(back.controlFlags) & CBAUD) != speed) {
            error = QStringLiteral("Die Schnittstelle %1 übernimmt %2 Baud nicht.").arg(path).arg(line.baud);
            return nullptr;
        }
    } else if (std::abs(back.outputRate - line.baud) * 50 > line.baud) {
        // A UART runs within about 2 % of the nominal rate; a driver that rounds further off
        // would garble every byte.
        error = QStringLiteral("Die Schnittstelle %1 kann %2 Baud nicht einstellen (sie stellt %3 Baud ein).")
                    .arg(path)
                    .arg(line.baud)
                    .arg(back.outputRate);
        return nullptr;
    }
    port->m_controlFlags = wanted;
    tcflush(fd, TCIOFLUSH);
    return port;
}

// True only when all size bytes went out. False when stop is set, with error left untouched, or on
// a write error or hang-up, with error set. A write that returns 0 bytes is treated as EIO.
bool SerialLine::Write(const std::uint8_t* data, int size, const std::atomic<bool>& stop, QString& error) {
    int done = 0;
    while (done < size) {
        if (stop.load(std::memory_order_relaxed))
            return false;
        const ssize_t n = ::write(m_fd, data + done, static_cast<std::size_t>(size - done));
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        const int err = n < 0 ? errno : EIO;
        if (err == EINTR)
            continue;
        if (err != EAGAIN) {
            error = QStringLiteral("Schreibfehler an der Schnittstelle %1 (%2).").arg(m_path, Reason(err));
            return false;
        }
        // The driver's buffer is full: wait for room in short steps, so that Stop is not held up.
        pollfd p{m_fd, POLLOUT, 0};
        // Only an error or hang-up with no room to write ends the loop. A timeout or POLLOUT goes
        // back to write, which checks stop first.
        if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (p.revents & POLLOUT) == 0) {
            HungUp(error);
            return false;
        }
    }
    return true;
}

// Returns the number of bytes read, 0 when nothing waits, or -1 with error set. Both empty cases
// ask HungUp, because a device that went away also reads as empty.
int SerialLine::Read(std::uint8_t* buffer, int size, QString& error) {
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, static_cast<std::size_t>(size));
        if (n > 0)
            return static_cast<int>(n);
        // Raw with VMIN and VTIME 0, an empty driver buffer reads as 0 bytes; so does a hung-up line.
        if (n == 0)
            return HungUp(error) ? -1 : 0;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return HungUp(error) ? -1 : 0;
        error = QStringLiteral("Lesefehler an der Schnittstelle %1 (%2).").arg(m_path, Reason(errno));
        return -1;
    }
}

bool SerialLine::HungUp(QString& error) const {
    // poll reports POLLERR, POLLHUP and POLLNVAL even with no events asked for, and the zero
    // timeout means this check never waits.
    pollfd p{m_fd, 0, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0)
        return false;
    error = QStringLiteral("Die Verbindung zur Schnittstelle %1 ist unterbrochen (das Gerät wurde getrennt).")
                .arg(m_path);
    return true;
}

// Polls TIOCOUTQ every 2 ms until the queue is empty, stop is set, or the limit passes. The limit
// is one second plus the send time of the bytes queued at the start. Returns at once when the
// ioctl fails or nothing is queued.
void SerialLine::Drain(const std::atomic<bool>& stop) const {
    using namespace std::chrono;
    int pending = 0;
    if (ioctl(m_fd, TIOCOUTQ, &pending) != 0 || pending <= 0)
        return;
    const auto limit = steady_clock::now() + seconds(1) +
                       microseconds(wiretiming::SendTime(pending, m_line).MicrosecondsCeil());
    while (!stop.load(std::memory_order_relaxed) && steady_clock::now() < limit) {
        if (ioctl(m_fd, TIOCOUTQ, &pending) != 0 || pending <= 0)
            return;
        ::usleep(2000);
    }
}

void SerialLine::Discard() const {
    tcflush(m_fd, TCOFLUSH);
}

QStringList SerialLine::AvailablePorts() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports += info.systemLocation();
    return ports;
}

} // namespace playback
