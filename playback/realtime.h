#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Real-time scheduling for the timing threads of playback and recording.
//
// Under load (a build on every core) a normal thread's wake-up waits for the scheduler's next time
// slice: milliseconds late. When the system permits it (RLIMIT_RTPRIO above 0, as for members of an
// audio group, or CAP_SYS_NICE, as root has) a timing thread therefore runs under SCHED_FIFO at a
// modest priority: above every normal thread, well below the kernel's interrupt threads (50).
//
// Its memory is kept free of page faults between deadlines: the buffers it names (the cues to send,
// its counters) and a stretch of its stack are faulted in and locked with mlock for as long as it
// runs. Not mlockall: that is process-wide, and in the editor it would pin the whole document (a
// million cues) and every later allocation of the GUI thread. When the locked-memory limit refuses
// a buffer, its pages are still touched once and the thread keeps its priority.
//
// The memory is faulted in and locked whatever the priority: a thread of normal priority is late when
// it waits for a page, too. A thread that is not permitted, or asked not to, runs with the normal
// policy.
namespace realtime {

// The SCHED_FIFO priority of a timing thread (1-99), or RLIMIT_RTPRIO when that is lower.
constexpr int TimingPriority = 10;
// The stack a timing thread may use between deadlines, faulted in and locked up front.
constexpr std::size_t LockedStack = std::size_t{64} * 1024;

// Memory that a timing thread reads or writes between deadlines.
struct Range {
    const void* data = nullptr;
    std::size_t size = 0;
};

// Whether this process may run a thread under SCHED_FIFO: RLIMIT_RTPRIO above 0 or CAP_SYS_NICE.
[[nodiscard]] bool Permitted();

// Raises the calling thread to SCHED_FIFO for the scope's life, when wanted and permitted, and
// locks the given memory and the thread's stack. The destructor unlocks the memory and returns the
// thread to its former policy. Constructed at a timing thread's start, before its first deadline.
class ThreadScope {
public:
    ThreadScope(bool wanted, std::span<const Range> memory);
    ~ThreadScope();
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;

    // True when the thread runs under SCHED_FIFO.
    [[nodiscard]] bool Active() const { return m_active; }

private:
    bool m_active = false;
    int m_oldPolicy = 0;
    int m_oldPriority = 0;
    std::vector<Range> m_locked; // what mlock took, for munlock
};

// The page faults (minor and major) the calling thread has taken so far: a timing thread compares
// two readings to show that it waited for no page between them.
[[nodiscard]] std::int64_t ThreadPageFaults();

} // namespace realtime
