// Free space of the file system that holds a host path.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Bytes an unprivileged caller may still write there (reserved blocks left out);
// false when the file system cannot be asked.
bool QueryFreeDiskSpace(const std::string& hostPath, uint64_t& freeBytes);

}  // namespace platform
