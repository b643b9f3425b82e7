#include "platform/files/disk_space.h"

#include <sys/statvfs.h>

#include <limits>

namespace platform {

bool QueryFreeDiskSpace(const std::string& hostPath, uint64_t& freeBytes) {
  struct statvfs info {};
  if (hostPath.empty() || ::statvfs(hostPath.c_str(), &info) != 0) return false;
  const uint64_t blocks = info.f_bavail;
  const uint64_t blockSize = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  // Saturates instead of wrapping: a wrapped product could fall below the warning line.
  if (blockSize != 0 && blocks > std::numeric_limits<uint64_t>::max() / blockSize) {
    freeBytes = std::numeric_limits<uint64_t>::max();
  } else {
    freeBytes = blocks * blockSize;
  }
  return true;
}

}  // namespace platform
