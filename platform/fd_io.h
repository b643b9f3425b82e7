// Internal to the platform layer: whole writes to a file descriptor.
#pragma once

#include <cstddef>

namespace platform::detail {

// Writes all n bytes, retrying partial writes and interruptions; false on error.
bool WriteAllFd(int fd, const void* data, size_t n);

}  // namespace platform::detail
