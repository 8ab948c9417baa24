#pragma once

#include "player.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>

namespace playback {

// One bucket per microsecond up to 10 ms, and above four significant digits per decade up to
// 1000 s (later values count in the last bucket; the maximum is kept exactly). Written by the timing
// thread alone (a load and a store, no read-modify-write), read by any thread: O(1) per cue, a pass
// over the buckets per percentile, no allocation and no lock.
class LatencyHistogram {
public:
    static constexpr int Exact = 10000;
    static constexpr int PerDecade = 9000;
    static constexpr int Decades = 5;
    static constexpr int Buckets = Exact + PerDecade * Decades;

    void Add(std::int64_t us) {
        us = std::max<std::int64_t>(us, 0);
        auto& bucket = m_counts[static_cast<std::size_t>(BucketOf(us))];
        bucket.store(bucket.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (us > m_max.load(std::memory_order_relaxed))
            m_max.store(us, std::memory_order_relaxed);
    }

    // Reads the live counters without a copy: a cue counted while this runs can shift a percentile
    // by that one sample, never make it wrong otherwise. With other, the figures of both together
    // (an output's cues handed off at their time and those its writer sent later).
    [[nodiscard]] Lateness Read(const LatencyHistogram* other = nullptr) const {
        const auto count = [&](int b) {
            const auto at = static_cast<std::size_t>(b);
            std::int64_t n = m_counts[at].load(std::memory_order_relaxed);
            if (other != nullptr)
                n += other->m_counts[at].load(std::memory_order_relaxed);
            return n;
        };
        Lateness figures;
        for (int b = 0; b < Buckets; ++b)
            figures.count += count(b);
        figures.maxUs = m_max.load(std::memory_order_relaxed);
        if (other != nullptr)
            figures.maxUs = std::max(figures.maxUs, other->m_max.load(std::memory_order_relaxed));
        if (figures.count == 0)
            return figures;
        const std::int64_t medianRank = Rank(figures.count, 500);
        const std::int64_t p99Rank = Rank(figures.count, 990);
        std::int64_t seen = 0;
        bool median = false;
        figures.p99Us = ValueOf(Buckets - 1);
        for (int b = 0; b < Buckets; ++b) {
            seen += count(b);
            if (!median && seen >= medianRank) {
                median = true;
                figures.medianUs = ValueOf(b);
            }
            if (seen >= p99Rank) {
                figures.p99Us = ValueOf(b);
                break;
            }
        }
        if (!median)
            figures.medianUs = figures.p99Us;
        figures.p99Us = std::min(figures.maxUs, figures.p99Us);
        figures.medianUs = std::min(figures.medianUs, figures.p99Us);
        return figures;
    }

private:
    static int BucketOf(std::int64_t us) {
        if (us < Exact)
            return int(us);
        std::int64_t step = 10;
        for (int decade = 0; decade < Decades; ++decade, step *= 10) {
            if (us < step * 10000)
                return Exact + decade * PerDecade + int(us / step - 1000);
        }
        return Buckets - 1;
    }
    // The smallest value of a bucket.
    static std::int64_t ValueOf(int bucket) {
        if (bucket < Exact)
            return bucket;
        std::int64_t step = 10;
        for (int decade = (bucket - Exact) / PerDecade; decade > 0; --decade)
            step *= 10;
        return (std::int64_t((bucket - Exact) % PerDecade) + 1000) * step;
    }
    // Nearest rank: the smallest value that at least permille / 1000 of the samples do not exceed.
    static std::int64_t Rank(std::int64_t count, int permille) {
        return std::max<std::int64_t>(1, (count * permille + 999) / 1000);
    }

    std::array<std::atomic<std::uint32_t>, Buckets> m_counts{};
    std::atomic<std::int64_t> m_max{0};
};

// CPU time the calling thread has used, in microseconds.
inline std::int64_t ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace playback
