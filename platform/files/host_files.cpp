// Host file-system access (POSIX). Whole-file writes go through a temporary file in
// the target's folder that is flushed and renamed over the target.
#include "platform/files/host_files.h"
#include "platform/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string_view>

#include "platform/end_deadline.h"

namespace platform {
namespace {

// Past the end's deadline only a save under way (and the deadline's own writes) may
// make or commit a file: any other writer waits there for the process to end, its
// target as it was.
void WaitUnlessWriteMayGoOn() {
  if (EndDeadlinePassed() && !InSaveUnderWay()) WaitForProcessEnd();
}

// False, with the reason when asked for.
bool Fail(HostFailure* failure, int error) {
  if (failure != nullptr) {
    *failure = error == ENOENT   ? HostFailure::kMissing
               : error == EACCES ? HostFailure::kDenied
                                 : HostFailure::kOther;
  }
  return false;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's umask without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 022;
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
  ::close(fd);
  if (n <= 0) return 022;
  buf[n] = '\0';
  const char* p = std::strstr(buf, "\nUmask:");
  if (!p) return 022;
  return static_cast<mode_t>(std::strtoul(p + 7, nullptr, 8)) & 0777;
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Temporary files are "<target>.tmp-<pid>-XXXXXX" (before the pid was added:
// "<target>.tmp-XXXXXX"); XXXXXX is what mkostemp fills in.
constexpr char kTempMark[] = ".tmp-";
constexpr size_t kTempSuffix = 6;
// A writer that has not touched its file for this long is not writing any more
// (a writer in another pid namespace sharing the folder is the case this guards).
constexpr time_t kStaleTempSeconds = 60;

bool IsTempSuffix(std::string_view text) {
  return text.size() == kTempSuffix && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
         });
}

// The writer's pid (0 for the old form without one); false for any other name.
bool ParseTempName(std::string_view name, pid_t& writer) {
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view rest = name.substr(mark + std::strlen(kTempMark));
  writer = 0;
  const size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    const std::string_view digits = rest.substr(0, dash);
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    writer = static_cast<pid_t>(std::strtol(std::string(digits).c_str(), nullptr, 10));
    rest = rest.substr(dash + 1);
  }
  return IsTempSuffix(rest);
}

// Removes the temporary files a killed writer left in `folder`: only our exact
// pattern, only regular files, only when the writer named in the name is no live
// process and the file is older than kStaleTempSeconds. A live writer (this process
// included) never loses its file.
void RemoveStaleTemps(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int fd = ::dirfd(dir);
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    pid_t writer = 0;
    if (!ParseTempName(entry->d_name, writer)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        now - st.st_mtime < kStaleTempSeconds)
      continue;
    if (writer != 0 && (writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH)) continue;
    ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

HostFile::~HostFile() {
  if (fd_ >= 0) Close();
}

bool HostFile::OpenRead(const std::string& hostPath) {
  if (fd_ >= 0 || hostPath.empty()) return false;
  // Non-blocking so a FIFO cannot stall the open; only regular files are accepted.
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
    ::close(fd);
    return false;
  }
  // O_NONBLOCK stays: reads of a regular file ignore it.
  fd_ = fd;
  writing_ = false;
  failed_ = false;
  size_ = static_cast<uint64_t>(st.st_size);
  target_ = hostPath;
  temp_.clear();
  return true;
}

bool HostFile::CreateAtomic(const std::string& hostPath, Durability durability) {
  if (fd_ >= 0 || hostPath.empty() || hostPath.back() == '/') return false;
  std::string folder = FolderOf(hostPath);
  std::string name = BaseNameOf(hostPath);
  if (name.empty() || name == "." || name == "..") return false;
  struct stat old {};
  bool exists = ::stat(hostPath.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return false;

  RemoveStaleTemps(folder);
  std::string templ = (folder == "/" ? std::string() : folder) + "/" + name + kTempMark +
                      std::to_string(::getpid()) + "-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  WaitUnlessWriteMayGoOn();
  int fd = -1;
  {
    // Made and known at once: the deadline never misses one it should remove.
    LiveTemps live;
    fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) live.Add(buf.data());
  }
  if (fd < 0) return false;
  // mkostemp creates 0600; give the file the target's mode, or the usual one.
  mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  ::fchmod(fd, mode);
  fd_ = fd;
  writing_ = true;
  failed_ = false;
  synced_ = durability == Durability::kSynced;
  size_ = 0;
  target_ = hostPath;
  temp_.assign(buf.data());
  return true;
}

bool HostFile::Read(void* dst, size_t n) {
  if (fd_ < 0 || writing_) return false;
  auto* p = static_cast<char*>(dst);
  while (n > 0) {
    ssize_t r = ::read(fd_, p, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return false;  // end of file before n bytes
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool HostFile::Write(const void* src, size_t n) {
  if (fd_ < 0 || !writing_ || failed_) return false;
  if (!detail::WriteAllFd(fd_, src, n)) failed_ = true;
  return !failed_;
}

bool HostFile::Seek(uint64_t offset) {
  if (fd_ < 0) return false;
  if (!writing_ && offset >= size_) return false;
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool HostFile::Close() {
  if (fd_ < 0) return false;
  if (!writing_) {
    CloseFd(fd_);
    return true;
  }
  bool ok = !failed_;
  if (ok && synced_ && ::fsync(fd_) != 0) ok = false;
  if (::close(fd_) != 0) ok = false;
  fd_ = -1;
  writing_ = false;
  if (ok) WaitUnlessWriteMayGoOn();
  {
    LiveTemps live;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp_.c_str());
    live.Remove(temp_);
  }
  if (ok && synced_) SyncFolder(FolderOf(target_));
  temp_.clear();
  failed_ = false;
  return ok;
}

void HostFile::Abandon() {
  if (fd_ < 0) return;
  CloseFd(fd_);
  if (writing_) {
    LiveTemps live;
    ::unlink(temp_.c_str());
    live.Remove(temp_);
  }
  writing_ = false;
  failed_ = false;
  temp_.clear();
}

bool ReadHostFile(const std::string& hostPath, std::vector<uint8_t>& bytes,
                  const std::function<bool()>& stop) {
  bytes.clear();
  HostFile f;
  if (!f.OpenRead(hostPath)) return false;
  const auto size = static_cast<size_t>(f.Size());
  bool read = true;
  try {
    for (size_t at = 0; read && at < size; at += kReadPiece) {
      const size_t piece = std::min(kReadPiece, size - at);
      // Grown as it is read, never past the size OpenRead took: a read given up early
      // holds (and frees) little.
      if (bytes.capacity() < at + piece)
        bytes.reserve(std::min(size, std::max(at + piece, 2 * bytes.capacity())));
      bytes.resize(at + piece);
      read = !(at > 0 && stop && stop()) && f.Read(bytes.data() + at, piece);
    }
  } catch (const std::bad_alloc&) {
    read = false;
  }
  if (!read) {
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  return f.Close();
}

bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size,
                         Durability durability) {
  HostFile f;
  if (!f.CreateAtomic(hostPath, durability)) return false;
  if (size > 0 && !f.Write(data, size)) {
    f.Abandon();
    return false;
  }
  return f.Close();
}

bool StatHost(const std::string& hostPath, HostEntryInfo& info, HostFailure* failure) {
  info = HostEntryInfo{};
  if (failure != nullptr) *failure = HostFailure::kNone;
  if (hostPath.empty()) return Fail(failure, ENOENT);
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return Fail(failure, errno);
  struct stat lst {};
  info.symlink = ::lstat(hostPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  if (S_ISREG(st.st_mode)) {
    info.kind = EntryKind::File;
    info.size = static_cast<uint64_t>(st.st_size);
  } else if (S_ISDIR(st.st_mode)) {
    info.kind = EntryKind::Folder;
  } else {
    info.kind = EntryKind::Other;
  }
  std::string name = BaseNameOf(hostPath);
  info.hidden = !name.empty() && name[0] == '.' && name != "." && name != "..";
  return true;
}

bool ListHostFolder(const std::string& hostPath, std::vector<std::string>& names) {
  names.clear();
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  while (struct dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

bool MakeHostFolder(const std::string& hostPath, std::string* why) {
  const auto fail = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  if (hostPath.empty()) return fail("no name");
  if (::mkdir(hostPath.c_str(), 0777) == 0) return true;
  if (errno != EEXIST) return fail(std::strerror(errno));
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  return fail("something that is not a folder has its name");
}

bool MakeHostFolders(const std::string& hostPath, std::string* why) {
  if (hostPath.empty() || hostPath[0] != '/') {
    if (why != nullptr) *why = "not an absolute path";
    return false;
  }
  for (size_t slash = hostPath.find('/', 1); slash != std::string::npos;
       slash = hostPath.find('/', slash + 1))
    if (!MakeHostFolder(hostPath.substr(0, slash), why)) return false;
  return hostPath.back() == '/' || MakeHostFolder(hostPath, why);
}

bool RemoveHostFile(const std::string& hostPath) {
  return !hostPath.empty() && ::unlink(hostPath.c_str()) == 0;
}

bool RemoveHostFolder(const std::string& hostPath) {
  return !hostPath.empty() && ::rmdir(hostPath.c_str()) == 0;
}

bool CanonicalHostPath(const std::string& hostPath, std::string& canonical) {
  if (hostPath.empty()) return false;
  char* r = ::realpath(hostPath.c_str(), nullptr);
  if (!r) return false;
  canonical.assign(r);
  ::free(r);
  return true;
}

std::string HostCurrentFolder() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool SetHostCurrentFolder(const std::string& hostPath, HostFailure* failure) {
  if (failure != nullptr) *failure = HostFailure::kNone;
  if (hostPath.empty()) return Fail(failure, ENOENT);
  return ::chdir(hostPath.c_str()) == 0 || Fail(failure, errno);
}

bool CanOpenHostFile(const std::string& hostPath, HostFailure* failure) {
  if (failure != nullptr) *failure = HostFailure::kNone;
  // Non-blocking, as OpenRead: the open of a FIFO nobody writes would wait for a
  // writer past any end (the end signal's handler restarts it).
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail(failure, errno);
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return regular || Fail(failure, EINVAL);
}

bool WeaklyCanonicalHostPath(const std::string& hostPath, std::string& canonical) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(hostPath, error);
  if (error) return false;
  canonical = path.string();
  return true;
}

bool HostPathInside(const std::string& hostPath, const std::string& folderHostPath) {
  std::error_code error;
  const std::filesystem::path file = std::filesystem::weakly_canonical(hostPath, error);
  if (error) return false;
  const std::filesystem::path folder = std::filesystem::weakly_canonical(folderHostPath, error);
  if (error) return false;
  // Inside: the folder's components are a proper prefix of the file's.
  auto f = file.begin();
  for (auto r = folder.begin(); r != folder.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *r) return false;
  }
  return f != file.end();
}

std::string HostExecutablePath() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string HostHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
      result->pw_dir) {
    return result->pw_dir;
  }
  return "/";
}

namespace {
std::string EnvFolderOr(const char* var, const std::string& fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;  // relative values are ignored, as XDG says
  return fallback;
}

std::string UnderHome(const char* rest) {
  std::string home = HostHomeFolder();
  if (!home.empty() && home.back() == '/') home.pop_back();
  return home + rest;
}
}  // namespace

std::string HostDocumentsFolder() {
  return EnvFolderOr("XDG_DOCUMENTS_DIR", UnderHome("/Documents"));
}

std::string HostDataFolder() {
  return EnvFolderOr("XDG_DATA_HOME", UnderHome("/.local/share"));
}

std::string HostCacheFolder() {
  return EnvFolderOr("XDG_CACHE_HOME", UnderHome("/.cache"));
}

// A TMPDIR not made yet holds no temporary files: what they take is measured where
// they go instead.
std::string HostTempFolder() {
  const std::string named = EnvFolderOr("TMPDIR", "/tmp");
  struct stat st {};
  return ::stat(named.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? named : "/tmp";
}

}  // namespace platform
