#pragma once

#include "mtc.h"
#include "timecodeio.h"

#include <memory>

namespace playback {
class SerialLine;
}

namespace timecode {

// A MIDI port that is a byte stream: a serial port (or pseudo-terminal) at 31250 baud, 8N1, through
// the serial layer, or an ALSA raw MIDI device (/dev/snd/midiC*D*), opened as a plain file.
class MidiPort {
public:
    // Null with a German error naming the port and the reason.
    static std::unique_ptr<MidiPort> Open(const QString& path, bool forWriting, QString& error);
    ~MidiPort();
    MidiPort(const MidiPort&) = delete;
    MidiPort& operator=(const MidiPort&) = delete;

    [[nodiscard]] int Handle() const;
    [[nodiscard]] const QString& Path() const { return m_path; }
    // What the port holds now, without waiting: the bytes read, 0 for none, -1 with a German error.
    int Read(std::uint8_t* buffer, int size, QString& error);
    bool Write(const std::uint8_t* data, int size, const std::atomic<bool>& stop, QString& error);
    // Whether a path names a raw MIDI device rather than a serial port.
    static bool IsRawMidi(const QString& path);

private:
    MidiPort() = default;
    QString m_path;
    std::unique_ptr<playback::SerialLine> m_line;
    int m_fd = -1; // a raw MIDI device
};

// MIDI timecode from a MIDI port: quarter frames and full-frame messages into the chase, each
// position at the instant its bytes were read. (A 2-byte quarter frame takes 0.64 ms on the wire.)
class MtcReceiver : public TimecodeWorker {
public:
    MtcReceiver(ChaseClock& chase, QString port);
    ~MtcReceiver() override;

protected:
    bool Open(QString& error) override;
    void Run() override;
    void Close() override;

private:
    ChaseClock& m_chase;
    QString m_portPath;
    std::unique_ptr<MidiPort> m_port;
};

// MIDI timecode to a MIDI port: a full-frame message when the show starts and after a relocation,
// then quarter frames, four a frame, each at its instant on the show's clock.
class MtcSender : public TimecodeWorker {
public:
    MtcSender(SendClock clock, QString port);
    ~MtcSender() override;

protected:
    bool Open(QString& error) override;
    void Run() override;
    void Close() override;

private:
    SendClock m_clock;
    QString m_portPath;
    std::unique_ptr<MidiPort> m_port;
};

} // namespace timecode
