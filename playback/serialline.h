#pragma once

#include "wiretiming.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>

namespace playback {

// One serial device opened for sending or receiving, with the line parameters of a cue file.
//
// A plain file descriptor with termios rather than a QSerialPort: QSerialPort buffers writes in user
// space and hands them to the kernel from its thread's event loop, so a write at a deadline would
// wait for that loop. The player's timing thread has no event loop; it writes with write(2) on this
// descriptor and the bytes reach the driver at once. (QSerialPort 6.4 would set 31250 baud the same
// way, through termios2 with BOTHER; its lock error on a busy port reads as a permission error,
// which would send the user after the wrong cause.) Opening and configuring happen in the caller's
// thread; afterwards only one thread at a time may use the object.
class SerialLine {
public:
    // Opens path exclusively (flock and TIOCEXCL), raw, with the rate, data bits, parity and stop
    // bits of line, no flow control, and checks that the device took them. Returns null and a German
    // message naming the port and the system's reason when the port is missing, busy, not allowed,
    // not a serial device, or refuses a parameter (31250 baud included).
    static std::unique_ptr<SerialLine> Open(const QString& path, const wiretiming::LineParameters& line,
                                            QString& error);
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    [[nodiscard]] const QString& Path() const { return m_path; }
    [[nodiscard]] int Handle() const { return m_fd; }
    // The termios c_cflag this line asked for (a pseudo-terminal keeps only part of it).
    [[nodiscard]] unsigned RequestedControlFlags() const { return m_controlFlags; }

    // Writes all bytes, waiting for room in the driver's buffer in short steps so that stop can end
    // the wait. False with a German error when the device fails (EIO after it went away, …); false
    // without an error when stop was set first.
    bool Write(const std::uint8_t* data, int size, const std::atomic<bool>& stop, QString& error);
    // Reads what the driver holds without waiting: the number of bytes (0 when nothing is there), or
    // -1 with a German error when the device fails or has hung up. For a reader that waits in
    // poll(2) on Handle() and calls this when the descriptor is readable: a hung-up line reads as
    // nothing, so a 0 after POLLIN/POLLHUP is checked with HungUp.
    int Read(std::uint8_t* buffer, int size, QString& error);
    // True (with a German error) when the device has hung up, for instance a USB adapter pulled out
    // or the other side of a pseudo-terminal closed. Does not block.
    bool HungUp(QString& error) const;
    // Waits until the driver has sent what it holds, at most as long as that takes at the line's rate
    // plus a second, or until stop is set.
    void Drain(const std::atomic<bool>& stop) const;
    // Drops what the driver has not sent yet.
    void Discard() const;

    // The serial ports the system lists, by device path (pseudo-terminals are not among them).
    static QStringList AvailablePorts();

private:
    SerialLine(int fd, QString path, wiretiming::LineParameters line);

    int m_fd;
    QString m_path;
    wiretiming::LineParameters m_line;
    unsigned m_controlFlags = 0;
};

} // namespace playback
