/*
 * Drives ALSA capture and playback of linear timecode. LtcReceiver's Run loop reads one 5 ms block
 * at a time and hands each block to an LtcInput, together with the instant it was read and the
 * samples still buffered. LtcInput decodes frames from these blocks and keeps a windowed minimum
 * estimate of when sample 0 was captured. It passes each frame whose label is valid at the known
 * rate, with its first sample's instant, to the chase clock. LtcSender's Run loop reads the send
 * clock and works out when the next frame is due. It writes silence once to align the stream, then
 * one encoded frame per pass, adding or dropping a sample when the smoothed timing error passes
 * one sample. Run works on the handle Open stored, and Close releases it.
 */
#include "ltcaudio.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

namespace timecode {

namespace {

// Period length: at 48000 Hz one period is 48000 × 5 / 1000 = 240 samples, which is also the
// receiver's read block.
constexpr int kPeriodMs = 5;
// Periods in the ALSA buffer: 4 × 5 ms = 20 ms requested as latency, and counted again in the
// sender's lead.
constexpr int kPeriods = 4;
// Estimates of sample 0's instant kept: about a second of 5 ms blocks.
constexpr std::size_t kOriginWindow = 200;

// The unit of the origin estimates: nanoseconds since the steady clock's epoch.
std::int64_t Nanos(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

QString AlsaError(int err) {
    return QString::fromLocal8Bit(snd_strerror(err));
}

// The classes store the handle as void*; this casts it back.
snd_pcm_t* Pcm(void* p) {
    return static_cast<snd_pcm_t*>(p);
}

// 16-bit mono at sampleRate, 5 ms periods. Null with a German error naming the device.
snd_pcm_t* OpenPcm(const QString& device, snd_pcm_stream_t stream, int sampleRate, QString& error) {
    const QString what =
        stream == SND_PCM_STREAM_CAPTURE ? QStringLiteral("Audio-Eingang") : QStringLiteral("Audio-Ausgang");
    snd_pcm_t* pcm = nullptr;
    int err = snd_pcm_open(&pcm, device.toLocal8Bit().constData(), stream, 0);
    if (err < 0) {
        error = QStringLiteral("%1 %2 lässt sich nicht öffnen: %3").arg(what, device, AlsaError(err));
        return nullptr;
    }
    // The latency argument below is in microseconds: 240 × 4 × 1000000 / 48000 = 20000 µs.
    const unsigned period = unsigned(sampleRate * kPeriodMs / 1000);
    // Interleaved signed 16-bit little-endian, one channel; the 1 after the rate allows ALSA to
    // resample.
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                             unsigned(sampleRate), 1, period * kPeriods * 1000000u / unsigned(sampleRate));
    if (err < 0) {
        error = QStringLiteral("%1 %2 nimmt 16 Bit mono mit %3 Hz nicht an: %4")
                    .arg(what, device)
                    .arg(sampleRate)
                    .arg(AlsaError(err));
        // Close the handle so that a failed configuration leaves nothing open.
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

} // namespace

// --- LtcInput -------------------------------------------------------------------------------------

LtcInput::LtcInput(ChaseClock& chase, int sampleRate, std::optional<FrameRate> fixedRate)
    : m_chase(chase)
    , m_sampleRate(sampleRate)
    , m_fixedRate(fixedRate)
    , m_rate(fixedRate)
    , m_decoder(sampleRate, fixedRate ? NominalFps(*fixedRate) : 25)
    , m_detector(sampleRate) {
    // The full window is reserved once, so filling it never reallocates.
    m_origins.reserve(kOriginWindow);
}

// Adds the sample's offset in nanoseconds to the origin: at 48000 Hz, sample 48000 lies exactly
// one second after m_origin.
LtcInput::TimePoint LtcInput::InstantOfSample(std::int64_t sample) const {
    return TimePoint(std::chrono::nanoseconds(m_origin + sample * 1000000000 / m_sampleRate));
}

void LtcInput::Samples(const std::int16_t* samples, int count, TimePoint readAt, std::int64_t buffered) {
    // The block is written first so that SamplesWritten includes it before the origin is
    // estimated.
    m_decoder.Write(samples, count);
    // Every sample captured up to readAt: those written so far plus those still waiting in the
    // buffer.
    const std::int64_t end = m_decoder.SamplesWritten() + buffered;
    // Sample 0's instant if readAt were exact: readAt at 10 s with 480000 samples captured at
    // 48000 Hz gives 0 s. Any lateness of the read makes this estimate later by the same amount.
    const std::int64_t origin = Nanos(readAt) - end * 1000000000 / m_sampleRate;
    // The window fills first; after that each estimate overwrites the oldest in ring order, so an
    // estimate leaves after 200 further blocks.
    if (m_origins.size() < kOriginWindow) {
        m_origins.push_back(origin);
    } else {
        m_origins[m_originNext] = origin;
        m_originNext = (m_originNext + 1) % kOriginWindow;
    }
    // The whole window is scanned on every block.
    m_origin = *std::min_element(m_origins.begin(), m_origins.end());
    // Drain every frame the block completed; skipped frames are still counted in FramesDecoded.
    while (const auto frame = m_decoder.Read()) {
        ++m_frames;
        if (frame->reverse)
            continue; // timecode played backwards is not followed
        // A null from the detector keeps the last rate found; only a reported rate replaces it.
        if (!m_fixedRate)
            if (const auto rate = m_detector.Feed(*frame))
                m_rate = rate;
        // Until a rate is known, every frame is dropped, as is any label that cannot exist at the
        // current rate.
        if (!m_rate || !IsValid(frame->tc, *m_rate))
            continue;
        // The frame is dated by its first sample through the origin just updated, not by the
        // moment of decoding.
        m_chase.Frame(frame->tc, *m_rate, InstantOfSample(frame->startSample));
    }
    // Ticks the chase on every block, whether or not a frame was completed.
    m_chase.Tick(readAt);
}

// --- LtcReceiver ----------------------------------------------------------------------------------

LtcReceiver::LtcReceiver(ChaseClock& chase, QString device, std::optional<FrameRate> fixedRate,
                         int sampleRate)
    : m_chase(chase)
    , m_device(std::move(device))
    , m_fixedRate(fixedRate)
    , m_sampleRate(sampleRate) {}

LtcReceiver::~LtcReceiver() {
    Stop();
}

std::optional<FrameRate> LtcReceiver::Rate() const {
    // -1 stands for no rate yet; Run stores int(rate), and RateFromCode turns it back.
    const int r = m_rate.load(std::memory_order_relaxed);
    return r < 0 ? std::nullopt : RateFromCode(r);
}

bool LtcReceiver::Open(QString& error) {
    // On failure m_pcm is null and error holds OpenPcm's message.
    m_pcm = OpenPcm(m_device, SND_PCM_STREAM_CAPTURE, m_sampleRate, error);
    return m_pcm != nullptr;
}

void LtcReceiver::Run() {
    snd_pcm_t* pcm = Pcm(m_pcm);
    // The input lives on Run's stack, so decoding state and origin estimates start afresh on each
    // Run.
    LtcInput input(m_chase, m_sampleRate, m_fixedRate);
    std::vector<std::int16_t> block(std::size_t(m_sampleRate * kPeriodMs / 1000));
    snd_pcm_start(pcm);
    while (!Stopping()) {
        // Waits up to 20 ms. 0 means a timeout; a negative value is handled with the overrun case
        // below.
        const int ready = snd_pcm_wait(pcm, 20);
        if (ready == 0) {
            // Even without a block, the chase is ticked with the current time.
            m_chase.Tick(std::chrono::steady_clock::now());
            continue;
        }
        // n is the number of frames read, or a negative error code.
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm, block.data(), block.size());
        // The read is stamped straight after it returns; any further lateness only makes this
        // block's origin estimate later.
        const auto at = std::chrono::steady_clock::now();
        // The recovery uses the read's error if the read failed, otherwise the wait's. Capture is
        // started again after recovering.
        if (n == -EPIPE || n == -ESTRPIPE || ready < 0) {
            // An overrun lost samples: recover; the frames around the gap are lost, not misplaced.
            if (snd_pcm_recover(pcm, int(n < 0 ? n : ready), 1) < 0 || snd_pcm_start(pcm) < 0) {
                Fail(QStringLiteral("Audio-Eingang %1: Aufnahme abgebrochen").arg(m_device));
                return;
            }
            continue;
        }
        if (n < 0) {
            // Nothing to read yet: try again.
            if (n == -EAGAIN)
                continue;
            Fail(QStringLiteral("Audio-Eingang %1: %2").arg(m_device, AlsaError(int(n))));
            return;
        }
        // Samples still waiting after this read; a negative error value counts as 0.
        snd_pcm_sframes_t waiting = snd_pcm_avail_update(pcm);
        input.Samples(block.data(), int(n), at, std::max<snd_pcm_sframes_t>(waiting, 0));
        // The rate is published for Rate(), which may be read from another thread.
        if (input.Rate())
            m_rate.store(int(*input.Rate()), std::memory_order_relaxed);
    }
}

void LtcReceiver::Close() {
    // The handle is nulled afterwards, so a second call does nothing.
    if (m_pcm)
        snd_pcm_close(Pcm(m_pcm));
    m_pcm = nullptr;
}

// --- LtcSender ------------------------------------------------------------------------------------

LtcSender::LtcSender(SendClock clock, QString device, int sampleRate)
    : m_clock(std::move(clock))
    , m_device(std::move(device))
    , m_sampleRate(sampleRate) {}

LtcSender::~LtcSender() {
    Stop();
}

bool LtcSender::Open(QString& error) {
    m_pcm = OpenPcm(m_device, SND_PCM_STREAM_PLAYBACK, m_sampleRate, error);
    return m_pcm != nullptr;
}

void LtcSender::Run() {
    snd_pcm_t* pcm = Pcm(m_pcm);
    const FrameRate rate = m_clock.rate;
    const double frameUs = FrameMicroseconds(rate);
    // At 48000 Hz and 25 fps: 48000 × 40000 / 1e6 = 1920 samples, the unit of the restart limit
    // below.
    const double samplesPerFrame = m_sampleRate * frameUs / 1e6;
    // Frames are written this far ahead of their instant: the card's buffer and a margin.
    const auto lead = std::chrono::microseconds(std::int64_t(kPeriods * kPeriodMs * 1000 + frameUs));
    LtcEncoder encoder(m_sampleRate, rate);
    std::vector<std::int16_t> samples;
    // The epoch the stream was started for; a new epoch from the clock means the show jumped.
    std::uint64_t epoch = 0;
    bool running = false;
    bool restart = false;
    bool sync = true;         // silence first, up to the next frame's instant
    double smoothedError = 0; // samples the next frame lies behind where the card will play it
    // Frame count of the frame to write next.
    std::int64_t next = 0;
    while (!Stopping()) {
        const playback::ClockReading r = m_clock.read();
        const auto now = std::chrono::steady_clock::now();
        // Not sending: drop whatever is queued and poll every 5 ms.
        if (!r.Sending()) {
            if (running)
                snd_pcm_drop(pcm);
            running = false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // Restart on the first sending pass, on a new epoch, or after a stall or an underrun.
        if (!running || r.epoch != epoch || restart) {
            if (running)
                snd_pcm_drop(pcm);
            // After a drop, the PCM is prepared again before it takes writes.
            snd_pcm_prepare(pcm);
            running = true;
            restart = false;
            sync = true;
            epoch = r.epoch;
            // The timecode position at now + lead, with the configured offset added; the frame
            // after it is the first one due at least lead from now.
            const double tcAhead = double(r.PositionAt(now + lead)) + double(m_clock.offsetUs);
            next = MicrosecondsToFrame(std::int64_t(tcAhead), rate) + 1;
            encoder.SetTimecode(FromFrameCount(next, rate));
            smoothedError = 0;
        }
        // The monotonic instant the frame's label belongs at, with the offset taken off again.
        const auto due = InstantOf(r, double(FrameToMicroseconds(next, rate) - m_clock.offsetUs));
        // Too early: sleep until lead before due, but at most 20 ms, so that a stop or a jump is
        // noticed.
        if (now < due - lead) {
            std::this_thread::sleep_until(std::min(due - lead, now + std::chrono::milliseconds(20)));
            continue;
        }
        // Frames still queued in the card; an error counts as an empty queue.
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm, &delay) < 0)
            delay = 0;
        // When a sample written now will play: 480 queued frames at 48000 Hz put it 10 ms ahead.
        const auto playAt = std::chrono::steady_clock::now() +
                            std::chrono::nanoseconds(std::int64_t(delay) * 1000000000 / m_sampleRate);
        // In samples, positive when the frame is due after playAt: 2 ms later at 48000 Hz gives
        // 96.
        const double error =
            double(std::chrono::duration_cast<std::chrono::nanoseconds>(due - playAt).count()) *
            m_sampleRate / 1e9;
        samples.clear();
        // The first frame after a restart is aligned by silence alone; later frames are aligned by
        // the smoothed error.
        if (sync) {
            // Silence up to the frame's instant.
            samples.assign(std::size_t(std::max(0.0, std::round(error))), 0);
            sync = false;
        } else if (std::abs(error) > 2 * samplesPerFrame) {
            restart = true; // the card stalled or ran away: start afresh
            continue;
        } else {
            // Exponential average with weight 0.05, so one jittery delay reading moves it by a
            // twentieth of its deviation.
            smoothedError += 0.05 * (error - smoothedError);
        }
        // The label is set on every frame, so next decides it rather than the encoder's own
        // advance.
        encoder.SetTimecode(FromFrameCount(next, rate));
        encoder.EncodeFrame(samples);
        // Add or drop one sample at the end of the frame, in its last bit's steady level.
        if (smoothedError > 1) {
            samples.push_back(samples.back());
            // At most one sample per frame is corrected; the remainder carries over to later
            // frames.
            smoothedError -= 1;
        } else if (smoothedError < -1 && !samples.empty()) {
            samples.pop_back();
            smoothedError += 1;
        }
        // writei may take fewer frames than given, so writing loops until the frame is fully
        // queued.
        std::size_t done = 0;
        while (done < samples.size() && !Stopping()) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
            // Underrun: recover, then realign from a fresh frame on the next pass.
            if (n == -EPIPE || n == -ESTRPIPE) {
                if (snd_pcm_recover(pcm, int(n), 1) < 0) {
                    Fail(QStringLiteral("Audio-Ausgang %1: Wiedergabe abgebrochen").arg(m_device));
                    return;
                }
                restart = true;
                break;
            }
            if (n < 0) {
                Fail(QStringLiteral("Audio-Ausgang %1: %2").arg(m_device, AlsaError(int(n))));
                return;
            }
            done += std::size_t(n);
        }

        // Advances even when the write broke off for a restart; the restart recomputes next
        // anyway.
        ++next;
    }
    // Discard anything still queued once stopping.
    snd_pcm_drop(pcm);
}

void LtcSender::Close() {
    if (m_pcm)
        snd_pcm_close(Pcm(m_pcm));
    m_pcm = nullptr;
}

} // namespace timecode
