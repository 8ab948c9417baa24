#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

// Busy threads at normal priority, one per core, while it lives: the "both cores busy" condition
// of the playback benchmarks.
class Burners {
public:
    explicit Burners(bool on) {
        const unsigned count = on ? std::max(1U, std::thread::hardware_concurrency()) : 0;
        for (unsigned i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
        }
    }
    ~Burners() {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    Burners(const Burners&) = delete;
    Burners& operator=(const Burners&) = delete;
    [[nodiscard]] int Count() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
