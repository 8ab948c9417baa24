#pragma once

#include "latencyhistogram.h"
#include "player.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

namespace playback {

// Where a show's entry sends its cues: "tcp:HOST:PORT", "udp:HOST:PORT" (an IPv6 host in brackets,
// "tcp:[::1]:4001"), anything else a serial device's path.
struct OutputAddress {
    enum class Kind { Serial, Tcp, Udp };
    Kind kind = Kind::Serial;
    QString text; // as given
    QString host; // without brackets
    std::uint16_t port = 0;

    // Nothing, with a German reason naming the address, when a network address is malformed.
    static std::optional<OutputAddress> Parse(const QString& text, QString& error);
    [[nodiscard]] bool IsNetwork() const { return kind != Kind::Serial; }
};

// The serial ports to offer for an output: the stable /dev/serial/by-id/… names first (a USB
// adapter's /dev/ttyUSBn changes with the order in which adapters are found at boot), then every
// port the system lists that none of them names.
[[nodiscard]] QStringList SerialChoices();

// What an output did so far; a consistent enough copy for a window or the command line.
struct OutputFigures {
    QString name;          // the address as given
    std::int64_t sent = 0; // cues handed to the device or the network
    std::int64_t lost = 0; // cues that could not leave in time (network) or after a failure
    Lateness lateness;     // of the cues sent
    QString error;         // German, the latest fault; empty while there was none
    bool failed = false;   // the output has given up (a serial device gone); the others go on
    bool connected = true; // a TCP output between losing and regaining its connection: false
};

// One output of a show: a serial line, a TCP connection or a UDP socket.
//
// The show's timing thread calls Send at each cue's deadline. Send writes without blocking; what
// cannot leave at once (a full driver buffer, a TCP connection that is down or backed up) goes to
// the output's own writer thread through a lock-free ring, so one slow or blocked output never
// holds up the timing thread or another output. A cue the writer sends counts as late by the time
// it really left. Network outputs give up on a cue that cannot leave within LostAfter of its
// deadline and count it lost: a device acting on a stale cue late in a burst is worse than a gap.
// A serial line, like the single-list player, sends every cue however late.
//
// Exactly one thread calls Send and Check (the timing thread serving this output); Figures may be
// called from any thread.
class Output {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds LostAfter{100};
    // Cues waiting for the writer at most; one more is counted lost.
    static constexpr std::size_t RingSize = 4096;

    // Opens the output in the calling thread: a serial line with the line parameters of settings, a
    // TCP connection (refused when the device cannot be reached), a UDP socket. Null with a German
    // error naming the output and the system's reason.
    static std::unique_ptr<Output> Open(const OutputAddress& address, std::uint8_t settings, QString& error);

    virtual ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    [[nodiscard]] const QString& Name() const { return m_name; }
    // Sends one cue due at deadline. data stays valid until the output is closed.
    void Send(const std::uint8_t* data, int size, Clock::time_point deadline);
    // Looks for a device that went away between cues; called while the timing thread waits.
    void Check();
    [[nodiscard]] bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    // At the end of a show: waits until the writer has sent what it holds and the device has sent
    // what the driver holds, at most about a second beyond the wire time, or until stop is set.
    void Finish(const std::atomic<bool>& stop);
    // Ends the writer; with discard, drops what the driver has not sent yet.
    void Close(bool discard);
    [[nodiscard]] OutputFigures Figures() const;

protected:
    explicit Output(QString name, bool dropsLate);

    // Writes as much as goes at once: the count written (0 when it would block), or -1 with a German
    // error when the output failed.
    virtual int WriteSome(const std::uint8_t* data, int size, QString& error) = 0;
    // Whether the timing thread may write now (a TCP output that is connected).
    [[nodiscard]] virtual bool Ready() const { return true; }
    // After a failed write: true when the output goes on (a TCP output reconnects, a UDP datagram
    // is only lost), false when it has failed for good.
    virtual bool Recoverable() { return false; }
    // Called on the writer thread while not Ready(): one step of reconnecting, waiting at most
    // until `until`.
    virtual void Reconnect(Clock::time_point until) { (void)until; }
    // Hung up between cues: true with a German error.
    virtual bool HungUp(QString& error) const {
        (void)error;
        return false;
    }
    // Waits until the device can take more bytes, at most timeoutMs.
    virtual void WaitWritable(int timeoutMs) const = 0;
    // Waits until the driver sent what it holds (serial), or until stop.
    virtual void Drain(const std::atomic<bool>& stop) const { (void)stop; }
    virtual void Discard() const {}
    // Records a fault without giving up.
    void Note(const QString& error);
    // Starts the writer thread; the constructor of a kind calls it once its descriptor is open.
    void StartWriter();
    // Wakes the writer (a TCP output that lost its connection).
    void Kick() { m_kick.release(); }

private:
    struct Pending {
        const std::uint8_t* data = nullptr;
        int size = 0;
        int done = 0;
        Clock::time_point deadline;
    };

    void Writer();
    void Fail(const QString& error);
    [[nodiscard]] bool Push(const Pending& pending);
    void DropExpired(Clock::time_point now);

    QString m_name;
    bool m_dropsLate;
    std::vector<Pending> m_ring;        // single producer (Send), single consumer (Writer)
    std::atomic<std::size_t> m_head{0}; // next to take, written by the writer
    std::atomic<std::size_t> m_tail{0}; // next free, written by Send
    std::counting_semaphore<> m_kick{0};
    std::atomic<bool> m_stop{false};
    std::thread m_writer;
    std::atomic<bool> m_failed{false};
    std::atomic<std::int64_t> m_sentDirect{0};
    std::atomic<std::int64_t> m_sentLater{0};
    std::atomic<std::int64_t> m_lostDirect{0};
    std::atomic<std::int64_t> m_lostLater{0};
    LatencyHistogram m_latenessDirect; // written by the timing thread
    LatencyHistogram m_latenessLater;  // written by the writer
    mutable std::mutex m_errorMutex;   // held only to copy or replace the text
    QString m_error;

protected:
    std::atomic<bool> m_connected{true};
};

} // namespace playback
