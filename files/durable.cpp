/*
 * Wraps the POSIX write and fsync calls that storing a file durably needs.
 */
#include "durable.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace durable {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A write interrupted by a signal is retried; any other error ends the loop with errno
            // set.
            if (errno == EINTR)
                continue;
            return false;
        }
        // After a partial write the pointer moves past what was written, and the loop sends the
        // rest.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace durable
