/*
 * Wraps libltc for 16-bit mono audio. LtcDecoder passes samples to libltc along with a running
 * sample count, so each frame read back carries absolute start and end positions. LtcRateDetector
 * infers the frame rate from those positions. LtcEncoder takes libltc's unsigned 8-bit samples and
 * converts them to signed 16-bit. After each frame it sets the next label itself using the
 * Timecode frame-count helpers, and patches the drop-frame bit and parity into every frame.
 */
#include "ltccodec.h"

#include <ltc.h>

#include <cmath>
#include <cstdlib>

namespace timecode {

namespace {

// 29.97 drop-frame and 30 both map to the 525/60 standard; the return after the switch covers
// values outside the enum.
LTC_TV_STANDARD StandardOf(FrameRate rate) {
    switch (rate) {
    case FrameRate::Fps24:
        return LTC_TV_FILM_24;
    case FrameRate::Fps25:
        return LTC_TV_625_50;
    case FrameRate::Fps2997Drop:
    case FrameRate::Fps30:
        return LTC_TV_525_60;
    }
    return LTC_TV_625_50;
}

double FpsOf(FrameRate rate) {
    // Drop-frame runs at 30000/1001 ≈ 29.97 frames a second; every other rate runs at its nominal
    // count.
    return rate == FrameRate::Fps2997Drop ? 30000.0 / 1001.0 : double(NominalFps(rate));
}

// Room for the longest frame: the slowest rate at a sample rate a little above the nominal one.
constexpr double kSlack = 1.01;

} // namespace

LtcDecoder::LtcDecoder(int sampleRate, int fpsHint)
    : m_decoder(ltc_decoder_create(sampleRate / (fpsHint > 0 ? fpsHint : 25), 32))
    , m_sampleRate(sampleRate) {
    if (!m_decoder)
        std::abort(); // only fails when out of memory
}

LtcDecoder::~LtcDecoder() {
    ltc_decoder_free(m_decoder);
}

void LtcDecoder::Write(const std::int16_t* samples, int count) {
    // libltc takes a non-const pointer but only reads.
    ltc_decoder_write_s16(m_decoder, const_cast<short*>(samples), std::size_t(count), m_written);
    m_written += count;
}

std::optional<LtcFrame> LtcDecoder::Read() {
    LTCFrameExt ext{};
    if (ltc_decoder_read(m_decoder, &ext) == 0)
        return std::nullopt;
    SMPTETimecode st{};
    // Flags 0: only the label digits are taken, no date from the user bits.
    ltc_frame_to_time(&st, &ext.ltc, 0);
    LtcFrame f;
    f.tc = Timecode{st.hours, st.mins, st.secs, st.frame};
    f.dropFrame = ext.ltc.dfbit != 0;
    f.startSample = ext.off_start;
    f.endSample = ext.off_end;
    f.reverse = ext.reverse != 0;
    return f;
}

std::optional<FrameRate> LtcRateDetector::Feed(const LtcFrame& frame) {
    // Inclusive length: start 0 and end 1919 give 1920 samples, which is 25 fps at 48000 Hz.
    const double samples = double(frame.endSample - frame.startSample + 1);
    std::optional<FrameRate> rate;
    // The loop keeps the last rate in range. 24.5 fps lies within 3 % of both 24 and 25, so it
    // ends as 25.
    if (samples > 0) {
        const double fps = double(m_sampleRate) / samples;
        // Nearest of 24, 25 and 30, within 3 % (24 and 25 are 4 % apart).
        for (const FrameRate r : {FrameRate::Fps24, FrameRate::Fps25, FrameRate::Fps30})
            if (std::abs(fps - NominalFps(r)) < 0.03 * NominalFps(r))
                rate = r;
    }
    // A 30 fps length with the drop-frame bit set means 29.97 drop-frame.
    if (rate == FrameRate::Fps30 && frame.dropFrame)
        rate = FrameRate::Fps2997Drop;
    // Rejects a rate the label cannot exist at, such as frame 27 at 25 fps.
    if (rate && !IsValid(frame.tc, *rate))
        rate.reset();
    // A frame with no rate sets the count to 0, a changed rate to 1, and an agreeing one adds 1.
    m_agreeing = (rate && rate == m_last) ? m_agreeing + 1 : (rate ? 1 : 0);
    m_last = rate;
    // Keeps returning the rate while frames agree; a single disagreeing frame returns null at
    // once.
    if (m_agreeing >= 2)
        return m_last;
    return std::nullopt;
}

LtcEncoder::LtcEncoder(double sampleRate, FrameRate rate)
    : m_encoder(ltc_encoder_create(sampleRate, FpsOf(rate), StandardOf(rate), 0))
    , m_rate(rate)
    , m_sampleRate(sampleRate) {
    if (!m_encoder)
        std::abort(); // only fails when out of memory
    // The buffer is sized for the longest frame: 24 fps with the rate 1 % high, about 48480 / 24 =
    // 2020 samples.
    ltc_encoder_set_buffersize(m_encoder, sampleRate * kSlack, FpsOf(FrameRate::Fps24));
    // Starts at the zero label, with the drop-frame bit and parity already set.
    SetTimecode(Timecode{});
}

LtcEncoder::~LtcEncoder() {
    ltc_encoder_free(m_encoder);
}

void LtcEncoder::SetTimecode(const Timecode& tc) {
    SMPTETimecode st{};
    st.timezone[0] = '+';
    st.timezone[1] = st.timezone[2] = st.timezone[3] = st.timezone[4] = '0';
    st.hours = static_cast<unsigned char>(tc.hours);
    st.mins = static_cast<unsigned char>(tc.minutes);
    st.secs = static_cast<unsigned char>(tc.seconds);
    st.frame = static_cast<unsigned char>(tc.frames);
    ltc_encoder_set_timecode(m_encoder, &st);
    LTCFrame f{};
    ltc_encoder_get_frame(m_encoder, &f);
    // Parity is recomputed after the drop-frame bit is changed, then the patched frame is handed
    // back to libltc.
    f.dfbit = IsDropFrame(m_rate) ? 1 : 0;
    ltc_frame_set_parity(&f, StandardOf(m_rate));
    ltc_encoder_set_frame(m_encoder, &f);
}

Timecode LtcEncoder::NextTimecode() const {
    SMPTETimecode st{};
    ltc_encoder_get_timecode(m_encoder, &st);
    return Timecode{st.hours, st.mins, st.secs, st.frame};
}

void LtcEncoder::EncodeFrame(std::vector<std::int16_t>& out) {
    ltc_encoder_encode_frame(m_encoder);
    ltcsnd_sample_t* buf = nullptr;
    // The final 1 flushes the buffer, so each call returns only this frame's samples.
    const int n = ltc_encoder_get_bufferptr(m_encoder, &buf, 1);
    out.reserve(out.size() + std::size_t(n));
    // libltc's samples centre on 128: 128 maps to 0, 255 to 32512, and 0 to -32768.
    for (int i = 0; i < n; ++i)
        out.push_back(std::int16_t((int(buf[i]) - 128) * 256));
    // Frame counting (drop-frame labels included) is the value type's, not libltc's.
    SetTimecode(FromFrameCount(ToFrameCount(NextTimecode(), m_rate) + 1, m_rate));
}

void LtcEncoder::SetSampleRate(double sampleRate) {
    // Same rate: the encoder is left untouched.
    if (sampleRate == m_sampleRate)
        return;
    // The next label is saved so it can be set again after reinitialising.
    const Timecode next = NextTimecode();
    m_sampleRate = sampleRate;
    ltc_encoder_set_buffersize(m_encoder, sampleRate * kSlack, FpsOf(FrameRate::Fps24));
    ltc_encoder_reinit(m_encoder, sampleRate, FpsOf(m_rate), StandardOf(m_rate), 0);
    SetTimecode(next);
}

} // namespace timecode
