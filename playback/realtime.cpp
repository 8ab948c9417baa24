#include "realtime.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace realtime {

namespace {

bool HasSysNice() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, _LINUX_CAPABILITY_U32S_3> data{};
    if (syscall(SYS_capget, &header, data.data()) != 0)
        return false;
    return (data[CAP_SYS_NICE / 32].effective & (1U << (CAP_SYS_NICE % 32))) != 0;
}

// RLIMIT_RTPRIO, 0 when unset or unreadable.
int RtprioLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? 99 : int(std::min<rlim_t>(limit.rlim_cur, 99));
}

std::size_t PageSize() {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? std::size_t(size) : 4096;
}

// Reads one byte of every page, so that the page is mapped before the first deadline.
void Touch(const Range& range) {
    const auto* bytes = static_cast<const volatile unsigned char*>(range.data);
    const std::size_t page = PageSize();
    for (std::size_t offset = 0; offset < range.size; offset += page)
        (void)bytes[offset];
    if (range.size > 0)
        (void)bytes[range.size - 1];
}

// Writes the LockedStack bytes below the caller's frame and locks them, so that the stack the
// thread grows into between deadlines is mapped and stays in memory; notes the range in locked.
[[gnu::noinline]] void LockStack(std::vector<Range>& locked) {
    std::array<unsigned char, LockedStack> stack;
    volatile unsigned char* bytes = stack.data();
    for (std::size_t offset = 0; offset < stack.size(); offset += 256)
        bytes[offset] = 0;
    if (mlock(stack.data(), stack.size()) == 0)
        locked.push_back({stack.data(), stack.size()});
}

} // namespace

bool Permitted() {
    return RtprioLimit() > 0 || HasSysNice();
}

ThreadScope::ThreadScope(bool wanted, std::span<const Range> memory) {
    m_locked.reserve(memory.size() + 1);
    for (const Range& range : memory) {
        if (range.size == 0)
            continue;
        // mlock faults every page in (writable ones for writing); over the limit touch them at least.
        if (mlock(range.data, range.size) == 0)
            m_locked.push_back(range);
        else
            Touch(range);
    }
    LockStack(m_locked);

    if (!wanted || !Permitted())
        return;
    sched_param old{};
    if (pthread_getschedparam(pthread_self(), &m_oldPolicy, &old) != 0)
        return;
    m_oldPriority = old.sched_priority;
    const int limit = HasSysNice() ? 99 : RtprioLimit();
    sched_param raised{};
    raised.sched_priority = std::min(TimingPriority, limit);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) != 0)
        return;
    m_active = true;
}

ThreadScope::~ThreadScope() {
    for (const Range& range : m_locked)
        munlock(range.data, range.size);
    if (!m_active)
        return;
    sched_param old{};
    old.sched_priority = m_oldPriority;
    pthread_setschedparam(pthread_self(), m_oldPolicy, &old);
}

std::int64_t ThreadPageFaults() {
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0)
        return 0;
    return std::int64_t(usage.ru_minflt) + usage.ru_majflt;
}

} // namespace realtime
