#pragma once

#include "byteruns.h"
#include "ptypair.h"

#include <QString>
#include <QStringList>
#include <QTest>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

// CLOCK_MONOTONIC in ns: the clock the recorder stamps each arrival with.
inline std::int64_t MonotonicClockNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Writes each "T:bytes" item (bytes as byteruns.h writes them) on the master T ms after startNs, in
// one write, and returns when each was written on the monotonic clock.
inline std::vector<std::int64_t> WriteAt(PtyPair& pty, std::int64_t startNs, const QString& schedule) {
    std::vector<std::int64_t> written;
    for (const QString& item : schedule.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(u':');
        const std::int64_t at = startNs + parts[0].toLongLong() * 1'000'000;
        const timespec ts{static_cast<time_t>(at / 1'000'000'000), static_cast<long>(at % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
        const QByteArray bytes = RunBytes(parts[1]);
        written.push_back(MonotonicClockNs());
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::write(pty.Master(), bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                QTest::qSleep(1);
        }
    }
    return written;
}

// All bytes of such a schedule, in order.
inline QByteArray ScheduledBytes(const QString& schedule) {
    QByteArray all;
    for (const QString& item : schedule.split(u' ', Qt::SkipEmptyParts))
        all += RunBytes(item.section(u':', 1));
    return all;
}
