#pragma once

#include "ltccodec.h"
#include "timecodeio.h"

#include <array>
#include <chrono>
#include <optional>
#include <vector>

namespace timecode {

// LTC samples into the chase, without the sound card: decoded frames with their rate, and each
// frame's start mapped from its sample position to the monotonic clock.
//
// A frame is known only after its last bit, plus what the capture buffer held: the decode moment
// is a frame and a buffer late. The mapping instead dates the frame's first sample. The capture
// gives, for each block of samples read, the instant it was read and how many samples still waited
// in the buffer; the instant of sample 0 follows from each block, late by however long the thread
// slept past the block. The earliest of the last second's estimates is the one least late, and the
// window follows a sound card whose clock drifts against the monotonic one.
class LtcInput {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // fixedRate: set by hand (`--fps`); otherwise the rate is inferred (LtcRateDetector).
    LtcInput(ChaseClock& chase, int sampleRate, std::optional<FrameRate> fixedRate = std::nullopt);

    // A block of samples read at instant readAt, with buffered samples still waiting behind it.
    void Samples(const std::int16_t* samples, int count, TimePoint readAt, std::int64_t buffered = 0);
    [[nodiscard]] std::optional<FrameRate> Rate() const { return m_rate; }
    [[nodiscard]] std::int64_t FramesDecoded() const { return m_frames; }
    // The instant of a sample position by the current mapping.
    [[nodiscard]] TimePoint InstantOfSample(std::int64_t sample) const;

private:
    ChaseClock& m_chase;
    int m_sampleRate;
    std::optional<FrameRate> m_fixedRate;
    std::optional<FrameRate> m_rate;
    LtcDecoder m_decoder;
    LtcRateDetector m_detector;
    std::int64_t m_frames = 0;
    // Estimates of sample 0's instant (ns since the clock's epoch), one per block, over about a second.
    std::vector<std::int64_t> m_origins;
    std::size_t m_originNext = 0;
    std::int64_t m_origin = 0;
};

// LTC from an ALSA capture device (16-bit mono at 48 kHz, 5 ms periods).
class LtcReceiver : public TimecodeWorker {
public:
    LtcReceiver(ChaseClock& chase, QString device = QStringLiteral("default"),
                std::optional<FrameRate> fixedRate = std::nullopt, int sampleRate = 48000);
    ~LtcReceiver() override;
    [[nodiscard]] std::optional<FrameRate> Rate() const;

protected:
    bool Open(QString& error) override;
    void Run() override;
    void Close() override;

private:
    ChaseClock& m_chase;
    QString m_device;
    std::optional<FrameRate> m_fixedRate;
    int m_sampleRate;
    void* m_pcm = nullptr; // snd_pcm_t
    std::atomic<int> m_rate{-1};
};

// LTC to an ALSA playback device, at the rate of the show's timecode, following the monotonic
// clock: the sound card's sample clock drifts against it (a tenth of a second an hour is common),
// so before each frame the sender compares where the card will play the next sample with where
// the frame belongs and adds or drops a sample (at most one a frame; 48 per second at 48 kHz) so
// that timecode and cues never part. A jump of the show, or a card more than a frame off,
// starts the stream afresh at the next frame.
class LtcSender : public TimecodeWorker {
public:
    LtcSender(SendClock clock, QString device = QStringLiteral("default"), int sampleRate = 48000);
    ~LtcSender() override;

protected:
    bool Open(QString& error) override;
    void Run() override;
    void Close() override;

private:
    SendClock m_clock;
    QString m_device;
    int m_sampleRate;
    void* m_pcm = nullptr; // snd_pcm_t
};

} // namespace timecode
