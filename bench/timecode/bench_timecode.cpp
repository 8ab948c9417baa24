// Following timecode: lock time, send-time error and relocation time per source, on an injected
// clock and, for LTC, an injected sample clock (libltc encodes in-process; the sample positions are
// the truth). The machine's load is modelled as the reader's wake-up latency: 0-2 ms on every read
// and 6 ms on one read in a hundred, as a busy two-core machine gives a normal-priority thread.
#include "artnet.h"
#include "chase.h"
#include "ltcaudio.h"
#include "mtc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace timecode;
using TimePoint = std::chrono::steady_clock::time_point;

namespace {

const TimePoint kT0{std::chrono::hours(1000)};
constexpr FrameRate kRate = FrameRate::Fps25;
constexpr double kFrameUs = 40000;
// The source starts at 01:00:00:00; show time 0 is 01:00:05:00, so cues lie after the lock.
const std::int64_t kStartTcUs = 3600LL * 1000000;
const std::int64_t kOffsetUs = kStartTcUs + std::int64_t(5) * 1000000;

TimePoint At(double us) {
    return kT0 + std::chrono::nanoseconds(std::int64_t(us * 1000));
}

double Us(TimePoint t) {
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(t - kT0).count()) / 1000.0;
}

// A reader's wake-up latency on a loaded machine.
class Latency {
public:
    explicit Latency(unsigned seed)
        : m_random(seed) {}
    double operator()() {
        const double base = std::uniform_real_distribution<double>(0, 2000)(m_random);
        return std::uniform_int_distribution<int>(0, 99)(m_random) == 0 ? base + 6000 : base;
    }

private:
    std::mt19937 m_random;
};

// A timecode source in time order: when its next delivery happens, and the delivery.
class Source {
public:
    virtual ~Source() = default;
    [[nodiscard]] virtual double NextUs() const = 0;
    virtual void Step(ChaseClock& chase) = 0;
    // The instant (µs after kT0) the source's timecode reaches tcUs.
    [[nodiscard]] virtual double TruthUs(double tcUs) const { return tcUs - double(m_startTcUs); }
    // From source time jumpAtUs on, the timecode stands shiftUs further.
    void JumpAt(double atUs, double shiftUs) {
        m_jumpAtUs = atUs;
        m_pendingShiftUs = shiftUs;
    }

protected:
    // The source's timecode at real time tUs.
    [[nodiscard]] double TcAt(double tUs) {
        if (m_pendingShiftUs != 0 && tUs >= m_jumpAtUs) {
            m_startTcUs += std::int64_t(m_pendingShiftUs);
            m_pendingShiftUs = 0;
        }
        return double(m_startTcUs) + tUs;
    }
    std::int64_t m_startTcUs = kStartTcUs;
    double m_jumpAtUs = 1e300;
    double m_pendingShiftUs = 0;
};

// Art-Net: a datagram at each frame's start, read after the reader's latency.
class ArtNetSource : public Source {
public:
    explicit ArtNetSource(unsigned seed)
        : m_latency(seed) {
        Plan();
    }
    [[nodiscard]] double NextUs() const override { return m_arrivalUs; }
    void Step(ChaseClock& chase) override {
        const QByteArray d = EncodeArtNetTimecode(FromFrameCount(m_frame, kRate), kRate);
        const auto p = ParseArtNetTimecode(d);
        chase.Frame(p->tc, p->rate, At(m_arrivalUs));
        chase.Tick(At(m_arrivalUs));
        ++m_index;
        Plan();
    }

private:
    void Plan() {
        const double sentUs = m_index * kFrameUs;
        m_frame = MicrosecondsToFrame(std::int64_t(TcAt(sentUs)), kRate);
        m_arrivalUs = sentUs + m_latency();
    }
    Latency m_latency;
    std::int64_t m_index = 0;
    std::int64_t m_frame = 0;
    double m_arrivalUs = 0;
};

// MIDI timecode: quarter frames at their instants, each read after the reader's latency (a byte
// pair at a time, as a poll on a serial port wakes).
class MtcSource : public Source {
public:
    explicit MtcSource(unsigned seed)
        : m_latency(seed) {
        Plan();
    }
    [[nodiscard]] double NextUs() const override { return m_arrivalUs; }
    void Step(ChaseClock& chase) override {
        for (const std::uint8_t b : m_bytes) {
            if (const auto p = m_parser.Feed(b)) {
                if (p->kind == MtcPosition::Kind::FullFrame)
                    chase.Locate(p->tc, p->rate, At(m_arrivalUs));
                else
                    chase.Frame(p->tc, p->rate, At(m_arrivalUs), p->quarters * kFrameUs / 4);
            }
        }
        chase.Tick(At(m_arrivalUs));
        ++m_quarter;
        Plan();
    }

private:
    void Plan() {
        const double sentUs = m_quarter * kFrameUs / 4;
        // The sender's quarter frame: cycles on even frames of its timecode.
        const double tc = TcAt(sentUs);
        const std::int64_t q = std::llround(tc / (kFrameUs / 4));
        const std::int64_t cycleFrame = (q / 8) * 2;
        m_bytes = {0xF1, QuarterFrameData(FromFrameCount(cycleFrame, kRate), kRate, int(q % 8))};
        const double late = m_latency();
        // A byte read late never overtakes the one before.
        m_arrivalUs = std::max(sentUs + late, m_arrivalUs);
    }
    Latency m_latency;
    MtcParser m_parser;
    std::int64_t m_quarter = 0;
    std::vector<std::uint8_t> m_bytes;
    double m_arrivalUs = 0;
};

// LTC: libltc encodes the frames at 48 kHz; the sound card's clock runs 28 ppm fast against the
// monotonic clock (a tenth of a second an hour); blocks of 5 ms are read after the reader's latency,
// with what still waits in the buffer told as the capture does.
class LtcSource : public Source {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr double kDrift = 28e-6;
    static constexpr int kBlock = 240;

    explicit LtcSource(unsigned seed)
        : m_latency(seed)
        , m_encoder(kSampleRate, kRate) {
        m_encoder.SetTimecode(FromFrameCount(MicrosecondsToFrame(m_startTcUs, kRate), kRate));
        Plan();
    }
    [[nodiscard]] double NextUs() const override { return m_readUs; }
    void Step(ChaseClock& chase) override {
        if (!m_input)
            m_input = std::make_unique<LtcInput>(chase, kSampleRate);
        while (std::int64_t(m_samples.size()) < m_blockEnd - m_base) {
            // The sample clock carries the timecode: frame k of the signal begins at sample
            // k * 1920, whatever the monotonic clock says (a jump moves the labels on).
            const std::int64_t sample = m_base + std::int64_t(m_samples.size());
            const std::int64_t k = sample / 1920;
            const std::int64_t frame =
                MicrosecondsToFrame(std::int64_t(TcAt(SampleUs(sample)) - SampleUs(sample)), kRate) + k;
            if (frame != m_nextFrame)
                m_encoder.SetTimecode(FromFrameCount(frame, kRate));
            m_encoder.EncodeFrame(m_samples);
            m_nextFrame = frame + 1;
        }
        const std::int64_t blockStart = m_blockEnd - kBlock;
        m_input->Samples(m_samples.data() + (blockStart - m_base), kBlock, At(m_readUs), m_waiting);
        // Drop what was handed over.
        const std::int64_t used = m_blockEnd - m_base;
        m_samples.erase(m_samples.begin(), m_samples.begin() + used);
        m_base = m_blockEnd;
        Plan();
    }
    // The sample clock is the truth: the timecode reaches tcUs when its sample is captured.
    [[nodiscard]] double TruthUs(double tcUs) const override {
        return (tcUs - double(m_startTcUs)) / (1 + kDrift);
    }

private:
    [[nodiscard]] static double SampleUs(std::int64_t sample) {
        return double(sample) * 1e6 / (kSampleRate * (1 + kDrift));
    }
    void Plan() {
        m_blockEnd += kBlock;
        // The read wakes late; what came in meanwhile waits in the buffer behind the block.
        const double ready = SampleUs(m_blockEnd);
        const double read = std::max(ready + m_latency(), m_readUs);
        m_waiting = std::int64_t((read - ready) * kSampleRate * (1 + kDrift) / 1e6);
        m_readUs = read;
    }
    Latency m_latency;
    LtcEncoder m_encoder;
    std::unique_ptr<LtcInput> m_input;
    std::vector<std::int16_t> m_samples;
    std::int64_t m_base = 0;
    std::int64_t m_blockEnd = 0;
    std::int64_t m_nextFrame = -1;
    std::int64_t m_waiting = 0;
    double m_readUs = 0;
};

struct Figures {
    std::vector<double> errorsUs; // send instant minus due instant, per cue
    double lockFrames = -1;
    double relocateFrames = -1;
};

// The transport's rule on the chase's readings, exactly: between two deliveries the reading stands,
// a cue goes out at the instant the reading reaches it (or at once when it already has).
Figures Run(Source& source, double seconds, std::optional<double> jumpAtUs = {}) {
    ChaseSettings settings;
    settings.offsetUs = kOffsetUs;
    ChaseClock chase(settings);
    std::vector<std::int64_t> cues;
    for (std::int64_t c = 0; c < std::int64_t(seconds * 100); ++c)
        cues.push_back(c * 10000);
    Figures f;
    std::size_t next = 0;
    std::uint64_t epoch = 0;
    bool sending = false;
    playback::ClockReading r = chase.Read();
    double lastUs = 0;
    double firstFrameUs = -1;
    const double endUs = (seconds + 5) * 1e6;
    while (source.NextUs() < endUs) {
        const double nowUs = source.NextUs();
        // Cues due before this delivery, on the reading that stood.
        while (sending && next < cues.size()) {
            const double due = Us(InstantOf(r, double(cues[next])));
            if (due > nowUs)
                break;
            const double sent = std::max(due, lastUs);
            if (!jumpAtUs)
                f.errorsUs.push_back(sent - source.TruthUs(double(cues[next] + kOffsetUs)));
            ++next;
        }
        source.Step(chase);
        lastUs = nowUs;
        const playback::ClockReading now = chase.Read();
        if (firstFrameUs < 0 && chase.CurrentStatus().lastTimecode)
            firstFrameUs = nowUs;
        if (f.lockFrames < 0 && now.state == playback::ClockReading::State::Locked)
            f.lockFrames = std::round((nowUs - firstFrameUs) / kFrameUs) + 1;
        if (jumpAtUs && f.relocateFrames < 0 && now.epoch > 1 &&
            now.state == playback::ClockReading::State::Locked)
            f.relocateFrames = std::round((nowUs - *jumpAtUs) / kFrameUs);
        if (now.epoch != epoch) {
            epoch = now.epoch;
            next = std::size_t(std::lower_bound(cues.begin(), cues.end(), now.positionUs) - cues.begin());
        } else if (now.Sending() && !sending) {
            next = std::max(
                next, std::size_t(std::lower_bound(cues.begin(), cues.end(), now.positionUs) - cues.begin()));
        }
        sending = now.Sending();
        r = now;
    }
    return f;
}

double Quantile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

template <typename S> void SendError(benchmark::State& state) {
    Figures f;
    for (auto _ : state) {
        S source(7);
        f = Run(source, double(state.range(0)));
        benchmark::DoNotOptimize(f.errorsUs.data());
    }
    double sum = 0;
    for (const double e : f.errorsUs)
        sum += e;
    state.counters["cues"] = double(f.errorsUs.size());
    state.counters["lock_frames"] = f.lockFrames;
    state.counters["median_us"] = Quantile(f.errorsUs, 0.5);
    state.counters["p99_us"] = Quantile(f.errorsUs, 0.99);
    state.counters["max_us"] =
        f.errorsUs.empty() ? 0 : *std::max_element(f.errorsUs.begin(), f.errorsUs.end());
    state.counters["min_us"] =
        f.errorsUs.empty() ? 0 : *std::min_element(f.errorsUs.begin(), f.errorsUs.end());
    state.counters["mean_us"] = f.errorsUs.empty() ? 0 : sum / double(f.errorsUs.size());
}

template <typename S> void Relocation(benchmark::State& state) {
    Figures f;
    for (auto _ : state) {
        S source(11);
        // Ten seconds in, the source jumps a minute ahead.
        source.JumpAt(10e6, 60e6);
        f = Run(source, double(state.range(0)), 10e6);
    }
    state.counters["relocate_frames"] = f.relocateFrames;
}

} // namespace

BENCHMARK(SendError<ArtNetSource>)
    ->Name("SendError/artnet")
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SendError<MtcSource>)
    ->Name("SendError/mtc")
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SendError<LtcSource>)
    ->Name("SendError/ltc")
    ->Arg(60)
    ->Arg(600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Relocation<ArtNetSource>)
    ->Name("Relocation/artnet")
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Relocation<MtcSource>)
    ->Name("Relocation/mtc")
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Relocation<LtcSource>)
    ->Name("Relocation/ltc")
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
