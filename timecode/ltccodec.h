#pragma once

#include "timecode.h"

#include <cstdint>
#include <optional>
#include <vector>

struct LTCDecoder;
struct LTCEncoder;

// Linear timecode (audio) through libltc: the decoder reads 16-bit mono samples, the encoder writes them.
namespace timecode {

// One decoded frame and where it lay in the sample stream.
struct LtcFrame {
    Timecode tc;
    bool dropFrame = false;
    // Sample positions (counted from the first sample written) of the frame's first and last bit.
    // The label names the frame that began at startSample: the decoder knows it only after
    // endSample, one frame later plus what the capture buffer holds, so a reader maps startSample
    // to the clock rather than the moment Read() returned it.
    std::int64_t startSample = 0;
    std::int64_t endSample = 0;
    bool reverse = false;
};

class LtcDecoder {
public:
    // fpsHint: the rate expected first (the decoder adapts to the signal either way).
    explicit LtcDecoder(int sampleRate, int fpsHint = 25);
    ~LtcDecoder();
    LtcDecoder(const LtcDecoder&) = delete;
    LtcDecoder& operator=(const LtcDecoder&) = delete;

    void Write(const std::int16_t* samples, int count);
    // The next decoded frame, if any.
    std::optional<LtcFrame> Read();
    [[nodiscard]] std::int64_t SamplesWritten() const { return m_written; }
    [[nodiscard]] int SampleRate() const { return m_sampleRate; }

private:
    LTCDecoder* m_decoder;
    int m_sampleRate;
    std::int64_t m_written = 0;
};

// LTC carries only the drop-frame bit, not the rate: the rate is inferred from the samples one frame
// takes (24, 25 or 30 frames a second, then 29.97 with the drop-frame bit). 29.97 frames a second
// without drop-frame counting reads as 30 (0.1 % apart, inside what a frame's length in samples
// tells); set such a rate by hand.
class LtcRateDetector {
public:
    explicit LtcRateDetector(int sampleRate)
        : m_sampleRate(sampleRate) {}
    // The rate once two frames in a row agree on it; null before and while they disagree.
    std::optional<FrameRate> Feed(const LtcFrame& frame);

private:
    int m_sampleRate;
    std::optional<FrameRate> m_last;
    int m_agreeing = 0;
};

class LtcEncoder {
public:
    LtcEncoder(double sampleRate, FrameRate rate);
    ~LtcEncoder();
    LtcEncoder(const LtcEncoder&) = delete;
    LtcEncoder& operator=(const LtcEncoder&) = delete;

    // The label the next EncodeFrame() writes.
    void SetTimecode(const Timecode& tc);
    [[nodiscard]] Timecode NextTimecode() const;
    // Appends the next frame's samples and moves on one frame. The number of samples follows the
    // sample rate set last (fractional rates spread the remainder over the frames).
    void EncodeFrame(std::vector<std::int16_t>& out);
    // Encodes at another sample rate from the next frame on: a sender whose sound card runs fast or
    // slow against the monotonic clock writes more or fewer samples per frame to stay in step.
    void SetSampleRate(double sampleRate);
    [[nodiscard]] double SampleRateInUse() const { return m_sampleRate; }

private:
    LTCEncoder* m_encoder;
    FrameRate m_rate;
    double m_sampleRate;
};

} // namespace timecode
