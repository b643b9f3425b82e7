// Lock files under a folder only this user can write, opened without following
// links, so another user cannot pre-create or redirect them.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {

struct InstanceLock {
  int fd = -1;
};

namespace {

// Opens `path` as a folder that is ours, not a link and not writable by others;
// creates it (0700) when missing. -1 when it cannot be used.
int OpenPrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 022) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int OpenLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const int fd = OpenPrivateFolder(std::string(runtime) + "/zornarun");
    if (fd >= 0) return fd;
  }
  return OpenPrivateFolder("/tmp/zornarun-" + std::to_string(::geteuid()));
}

// One path component, whatever bytes the name holds.
std::string LockFileName(std::string_view name) {
  std::string utf8;
  if (!SjisToUtf8(name, utf8)) utf8 = SjisToUtf8Lossy(name);
  for (char& c : utf8)
    if (c == '/' || c == '\0') c = '_';
  return utf8 + ".lock";
}

}  // namespace

InstanceLock* AcquireInstanceLock(std::string_view name) {
  const int folder = OpenLockFolder();
  if (folder < 0) {
    DebugOutput("instance lock: no private lock folder");
    return nullptr;
  }
  const std::string file = LockFileName(name);
  const int fd = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  ::close(folder);
  if (fd < 0) {
    DebugOutput(Utf8ToSjisLossy("instance lock: cannot open " + file));
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  return new InstanceLock{fd};
}

void ReleaseInstanceLock(InstanceLock* lock) {
  if (lock == nullptr) return;
  ::close(lock->fd);  // closing the only descriptor drops the flock
  delete lock;
}

}  // namespace platform
