#pragma once

#include "chase.h"
#include "showfile.h"
#include "timecode.h"
#include "timecodeio.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Following timecode and giving it, as one object without widgets that the windows, `v24 play`,
// `v24 show play` and `v24 serve` share: what is asked for (read from text by one function), the
// source and senders of one run, the clock the show follows and the state for display.

// A timecode source or target: "ltc[:DEVICE]", "mtc:PORT", "artnet[:ADDRESS[:PORT]]".
struct TTimecodePoint {
    enum class TKind { Ltc, Mtc, ArtNet };
    TKind kind = TKind::Ltc;
    QString device;       // LTC: the ALSA device ("default" when none is named); MTC: the port
    QHostAddress address; // Art-Net: where to listen or send
    quint16 port = 6454;  // Art-Net's UDP port
    QString text;         // as written, for messages and the status
    // "ltc", "mtc" or "artnet".
    [[nodiscard]] QString KindName() const;
};

// Reads a source to chase; Art-Net without an address listens on every IPv4 address. Null when
// the text is none of the forms.
[[nodiscard]] std::optional<TTimecodePoint> ReadChaseSource(const QString& text);
// Reads a target to send to; Art-Net needs an address here. Null when the text is none of the forms.
[[nodiscard]] std::optional<TTimecodePoint> ReadSendTarget(const QString& text);

// The timecode settings as a person writes them: the options of `v24`, the fields of a window.
// An empty text is a setting not given.
struct TTimecodeTexts {
    QString chase;    // ltc[:DEVICE], mtc:PORT, artnet[:ADDRESS]; empty: not chasing
    QString tcOffset; // HH:MM:SS:FF
    QString freewheel;
    QString fps;
    QStringList sendTc; // mtc:PORT, artnet:ADDRESS, ltc[:DEVICE]
};

// How the messages of TTimecodeRequest::Read name each setting: the options for `v24`, a window
// its labels.
struct TTimecodeLabels {
    QString chase = QStringLiteral("--chase");
    QString tcOffset = QStringLiteral("--tc-offset");
    QString freewheel = QStringLiteral("--freewheel");
    QString fps = QStringLiteral("--fps");
    QString sendTc = QStringLiteral("--send-tc");
};

// What a run is asked to follow and to give.
struct TTimecodeRequest {
    std::optional<TTimecodePoint> chaseSource; // set: the show follows this source
    timecode::ChaseSettings settings;          // freewheel frames and the offset
    std::optional<timecode::FrameRate> fps;    // as given; null: LTC's rate recognised, 25 to send
    std::vector<TTimecodePoint> sendTargets;

    [[nodiscard]] bool Chasing() const { return chaseSource.has_value(); }
    [[nodiscard]] bool Active() const { return Chasing() || !sendTargets.empty(); }
    // The rate timecode text is read at (the offset, a show entry's tc_start): fps, or 25.
    [[nodiscard]] timecode::FrameRate TextRate() const { return fps.value_or(timecode::FrameRate::Fps25); }
    // The rate sent: fps, or 25.
    [[nodiscard]] timecode::FrameRate SendRate() const { return fps.value_or(timecode::FrameRate::Fps25); }

    // Reads and checks the settings: a source or target of a known form, a rate of the four, a
    // freewheel of 0 to 10000 frames, an offset only when chasing and with frames only at a given
    // rate. False with a German reason naming the setting as labels name it.
    static bool Read(const TTimecodeTexts& texts, TTimecodeRequest& request, QString& error,
                     const TTimecodeLabels& labels = {});
};

// Following timecode, each list's time 0 falls at its entry's tc_start: adds tc_start (at the
// request's text rate) to every entry's offset. False with a German reason naming the entry's
// tc_start when it is no label at that rate (and the rate's setting) or lands beyond the largest
// offset; the show is then unchanged.
bool PlaceAtTimecodeStart(showfile::Show& show, const TTimecodeRequest& request, QString& error,
                          const TTimecodeLabels& labels = {});

// "Wartet auf Zeitcode", "Synchron", "Freilauf", "Angehalten".
[[nodiscard]] QString TimecodeStateText(playback::ClockReading::State state);
// "waiting", "locked", "freewheel", "stopped": the names of the remote's status.
[[nodiscard]] QString TimecodeStateName(playback::ClockReading::State state);

// The chase as it stands, for a window, the progress line and the remote's status; a copy.
struct TTimecodeStatus {
    bool chasing = false; // false: nothing below is set
    playback::ClockReading::State state = playback::ClockReading::State::Waiting;
    std::optional<timecode::Timecode> lastTimecode; // the last label heard
    std::optional<timecode::FrameRate> rate;        // the rate followed, once a frame came
    QString source;                                 // the source as written
    [[nodiscard]] QString StateText() const { return TimecodeStateText(state); }
    // "01:00:02:13", empty before the first frame.
    [[nodiscard]] QString TimecodeText() const;
    // "25", "29.97 DF"; empty before the first frame.
    [[nodiscard]] QString RateText() const;
};

// The source and senders of one run: started before the show, stopped after it. Make one per
// start: its chase begins waiting.
class TTimecodeRun {
public:
    explicit TTimecodeRun(const TTimecodeRequest& request);
    ~TTimecodeRun(); // stops
    TTimecodeRun(const TTimecodeRun&) = delete;
    TTimecodeRun& operator=(const TTimecodeRun&) = delete;

    // Starts the source (when chasing) and the senders, which follow positionUs (the show's
    // position, null while nothing plays; called on the senders' threads). False with a German
    // error naming the device; what had started is stopped again.
    bool Start(std::function<std::optional<std::int64_t>()> positionUs, QString& error);
    // Stops the source and the senders and waits for them. Safe to call twice.
    void Stop();
    // The clock for playback::TransportOptions when chasing, else null. Outlives the transport
    // only while this object does: stop the show first.
    [[nodiscard]] playback::ExternalClock* Clock() { return m_request.Chasing() ? &m_clock : nullptr; }
    [[nodiscard]] const TTimecodeRequest& Request() const { return m_request; }
    [[nodiscard]] TTimecodeStatus Status() const;
    // "Zeitcode: Synchron 01:00:02:13 (25 B/s)" when chasing, else empty.
    [[nodiscard]] QString StatusText() const;
    // A source or sender that failed while running: its German error, else empty.
    [[nodiscard]] QString Failure() const;

private:
    TTimecodeRequest m_request;
    timecode::ChaseClock m_clock;
    std::unique_ptr<timecode::TimecodeWorker> m_source;
    std::vector<std::unique_ptr<timecode::TimecodeWorker>> m_senders;
};
