// Internal to the platform layer: whole reads and writes of a file descriptor.
#pragma once

#include <cstddef>

namespace platform::detail {

// Writes all n bytes, retrying partial writes and interruptions; false on error.
bool WriteAllFd(int fd, const void* data, size_t n);
// Reads exactly n bytes, retrying partial reads and interruptions; false on error or
// an end of file before them.
bool ReadAllFd(int fd, void* data, size_t n);

}  // namespace platform::detail
