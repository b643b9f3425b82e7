// Lock files under a folder only this user can write, opened without following
// links, so another user cannot pre-create or redirect them.
#include "platform/process/instance_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {

namespace {

// The lock file of a held lock: its folder (device, inode) and its name.
using LockKey = std::tuple<dev_t, ino_t, std::string>;

}  // namespace

struct InstanceLock {
  int fd = -1;
  LockKey key;
};

namespace {

// Record locks belong to the process, so a second acquire here would succeed, and
// closing any descriptor of the file would drop the lock: the process keeps its own
// list of held files and never opens one of them a second time.
std::mutex g_heldMutex;
std::set<LockKey> g_held;
pid_t g_heldBy = 0;  // a forked child inherits the list but none of the locks

// A lock that cannot be taken must not stop the game as if it were held elsewhere.
InstanceLock* Unavailable(LockStatus* status, const std::string& why) {
  DebugOutput(Utf8ToSjisLossy("instance lock: " + why + "; starting without it"));
  if (status != nullptr) *status = LockStatus::kUnavailable;
  return new InstanceLock{};
}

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

int OpenLockFolder(std::string* path = nullptr) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::string folder = std::string(runtime) + "/zornarun";
    const int fd = OpenPrivateFolder(folder);
    if (fd >= 0) {
      if (path != nullptr) *path = std::move(folder);
      return fd;
    }
  }
  std::string folder = "/tmp/zornarun-" + std::to_string(::geteuid());
  const int fd = OpenPrivateFolder(folder);
  if (fd >= 0 && path != nullptr) *path = std::move(folder);
  return fd;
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

InstanceLock* AcquireInstanceLock(std::string_view name, LockStatus* status) {
  const int folder = OpenLockFolder();
  if (folder < 0) return Unavailable(status, "no private lock folder");
  struct stat folderStat {};
  if (::fstat(folder, &folderStat) != 0) {
    ::close(folder);
    return Unavailable(status, "the lock folder cannot be read");
  }
  const std::string file = LockFileName(name);
  LockKey key{folderStat.st_dev, folderStat.st_ino, file};
  std::lock_guard<std::mutex> guard(g_heldMutex);
  if (g_heldBy != ::getpid()) {
    g_held.clear();
    g_heldBy = ::getpid();
  }
  if (g_held.count(key) != 0) {
    ::close(folder);
    if (status != nullptr) *status = LockStatus::kHeld;
    return nullptr;
  }
  const int fd = ::openat(folder, file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  const int openError = errno;
  ::close(folder);
  if (fd < 0) return Unavailable(status, "cannot open " + file + ": " + std::strerror(openError));
  struct flock region {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;  // start 0, length 0: the whole file
  if (::fcntl(fd, F_SETLK, &region) != 0) {
    const int lockError = errno;
    ::close(fd);
    if (lockError == EAGAIN || lockError == EACCES) {
      if (status != nullptr) *status = LockStatus::kHeld;
      return nullptr;
    }
    return Unavailable(status, "cannot lock " + file + ": " + std::strerror(lockError));
  }
  g_held.insert(key);
  if (status != nullptr) *status = LockStatus::kAcquired;
  return new InstanceLock{fd, std::move(key)};
}

std::string PrivateRuntimeFolder() {
  std::string path;
  const int fd = OpenLockFolder(&path);
  if (fd < 0) return {};
  ::close(fd);
  return path;
}

void ReleaseInstanceLock(InstanceLock* lock) {
  if (lock == nullptr) return;
  std::lock_guard<std::mutex> guard(g_heldMutex);
  if (lock->fd >= 0) {
    ::close(lock->fd);  // the only descriptor of the file: the record lock goes with it
    g_held.erase(lock->key);
  }
  delete lock;
}

}  // namespace platform
