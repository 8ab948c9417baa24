#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The two steps every file that must survive a crash takes on POSIX: all of its bytes written
// (write may take fewer, or be interrupted by a signal), and the folder made durable after a file
// was created, renamed or removed in it.
namespace durable {

// Writes all size bytes to fd; false with errno set when a write fails.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size);
// fsyncs the folder itself, so that a new name in it survives a power cut. Best effort: a folder
// that cannot be opened is left as it is.
void SyncFolder(const QString& folder);

} // namespace durable
