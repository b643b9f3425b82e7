// Recursive removal on directory descriptors (openat/unlinkat), so that no path is
// looked up again once the walk has entered a folder: a folder swapped for a link
// mid-walk fails to open instead of being followed.
#include "platform/files/file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/files/host_files.h"

namespace platform {
namespace {

constexpr int kMaxTreeDepth = 256;
// Entries listed or removed between two asks of a removal's `stop`.
constexpr size_t kEntriesPerAsk = 256;
constexpr size_t kCopyChunk = 64 * 1024;

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int OpenFolderNoFollow(int parent, const char* name) {
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Asks `stop` once in kEntriesPerAsk calls.
class EntryAsk {
 public:
  explicit EntryAsk(const std::function<bool()>& stop) : stop_(stop) {}
  bool Stop() { return stop_ && ++entries_ % kEntriesPerAsk == 0 && stop_(); }

 private:
  const std::function<bool()>& stop_;
  size_t entries_ = 0;
};

// The entries of an open folder, each list sorted byte-wise; a link is never a
// folder here, whatever it points to.
bool ListNoFollow(int folder, std::vector<std::string>& folders, std::vector<std::string>& others,
                  EntryAsk& ask) {
  // fdopendir takes the descriptor it is given: hand it a copy.
  const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  // A duplicate shares the position: start from the first entry.
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (ask.Stop()) {
      ::closedir(dir);
      return false;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone since it was listed
      others.emplace_back(entry->d_name);
    } else if (S_ISDIR(st.st_mode)) {
      folders.emplace_back(entry->d_name);
    } else {
      others.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  std::sort(folders.begin(), folders.end());
  std::sort(others.begin(), others.end());
  return true;
}

bool RemoveContents(int folder, HiddenFiles hidden, int depth, EntryAsk& ask) {
  if (depth > kMaxTreeDepth) return false;
  std::vector<std::string> folders, others;
  if (!ListNoFollow(folder, folders, others, ask)) return false;
  for (const std::string& name : folders) {
    {
      const UniqueFd child(OpenFolderNoFollow(folder, name.c_str()));
      if (child.get() < 0 || !RemoveContents(child.get(), hidden, depth + 1, ask)) return false;
    }
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return false;
  }
  for (const std::string& name : others) {
    if (hidden == HiddenFiles::Keep && name[0] == '.') continue;
    if (ask.Stop() || ::unlinkat(folder, name.c_str(), 0) != 0) return false;
  }
  return true;
}

// The folder holding `hostPath`, opened, and the entry's name in it; the name is
// never followed here. -1 for a path without a removable last name.
int OpenParent(const std::string& hostPath, std::string& name) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.find_last_of('/');
  const std::string parentPath = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == ".." || name == "/") return -1;
  return ::open(parentPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A symbolic link whose target is a folder; the target is only looked at.
bool LinksToFolder(int parent, const char* name) {
  struct stat st {};
  return ::fstatat(parent, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool RemoveFileNoFollow(const std::string& hostPath) {
  std::string name;
  const UniqueFd parent(OpenParent(hostPath, name));
  if (parent.get() < 0) return false;
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && LinksToFolder(parent.get(), name.c_str())))
    return false;
  // unlinkat never follows the name, and refuses a folder swapped in meanwhile.
  return ::unlinkat(parent.get(), name.c_str(), 0) == 0;
}

bool RemoveTreeNoFollow(const std::string& hostFolder, HiddenFiles hidden,
                        const std::function<bool()>& stop) {
  std::string name;
  const UniqueFd parent(OpenParent(hostFolder, name));
  if (parent.get() < 0) return false;
  struct stat st {};
  if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    return LinksToFolder(parent.get(), name.c_str()) &&
           ::unlinkat(parent.get(), name.c_str(), 0) == 0;
  }
  {
    const UniqueFd folder(OpenFolderNoFollow(parent.get(), name.c_str()));
    EntryAsk ask(stop);
    if (folder.get() < 0 || !RemoveContents(folder.get(), hidden, 1, ask)) return false;
  }
  return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool CopyFileNoFollow(const std::string& source, const std::string& destination,
                      const std::function<bool()>& stop) {
  if (source.empty()) return false;
  // Non-blocking so that a FIFO cannot stall the open; only regular files are copied.
  const UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int flags = ::fcntl(in.get(), F_GETFL);
  if (flags >= 0) ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK);
  HostFile out;
  if (!out.CreateAtomic(destination)) return false;
  std::vector<char> chunk(kCopyChunk);
  for (;;) {
    if (stop && stop()) {
      out.Abandon();
      return false;
    }
    const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || !out.Write(chunk.data(), static_cast<size_t>(n))) {
      out.Abandon();
      return false;
    }
  }
  return out.Close();
}

bool ReadHostFileTimes(const std::string& hostPath, HostFileTimes& times) {
  times = HostFileTimes{};
  if (hostPath.empty()) return false;
  // Opened as a reader would be: a file that cannot be read has no times either.
  const UniqueFd fd(::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct statx sx {};
  if (::statx(fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 ||
      !S_ISREG(sx.stx_mode))
    return false;
  times.lastAccess = sx.stx_atime.tv_sec;
  times.lastWrite = sx.stx_mtime.tv_sec;
  if ((sx.stx_mask & STATX_BTIME) != 0) {
    times.creation = sx.stx_btime.tv_sec;
  } else {
    times.creation = std::min<int64_t>(sx.stx_mtime.tv_sec, sx.stx_ctime.tv_sec);
    times.creationEstimated = true;
  }
  return true;
}

}  // namespace platform
