// Host file-system access by host path (UTF-8, "/" separators). Engine code never
// calls this directly with names from data: it goes through PathResolver first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Files of 4 GiB or more are refused: every format of the engine has 32-bit sizes.
inline constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;
// The longest name of one path component (NAME_MAX of Linux file systems) and of a
// whole path (PATH_MAX less its NUL), in bytes of the host (UTF-8) form.
inline constexpr size_t kMaxHostNameBytes = 255;
inline constexpr size_t kMaxHostPathBytes = 4095;

enum class EntryKind { None, File, Folder, Other };

struct HostEntryInfo {
  EntryKind kind = EntryKind::None;
  bool hidden = false;   // the name starts with "."
  bool symlink = false;  // the entry itself is a symbolic link (kind is its target's)
  uint64_t size = 0;
};

// Whether a committed write waits for the disk (saves) or not (scratch output).
enum class Durability { kSynced, kUnsynced };

// One open host file. Read mode reads an existing file. Write mode never touches
// the target until Close: bytes go to a temporary file in the same folder, which
// is flushed and renamed over the target, so a crash or a full disk keeps the old
// file whole. Temporary files that a killed writer left in that folder (our own
// name pattern, a regular file, its writer's pid gone, a minute old) are removed
// when the next one is made there. The rename replaces the name `hostPath` itself
// and never follows it: a symbolic link there is replaced by the new file and its
// target is left as it was. Engine names that lead through a link reach here as
// the resolved target, which PathResolver has kept inside the allowed folders.
class HostFile {
 public:
  HostFile() = default;
  ~HostFile();  // closes (and commits an unfailed write) when still open
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;

  bool OpenRead(const std::string& hostPath);  // false for folders and files >= 4 GiB
  // kUnsynced skips the flushes to the disk at Close: the replacement is still
  // atomic to readers, but may be lost in a crash (a picture rewritten every frame).
  bool CreateAtomic(const std::string& hostPath, Durability durability = Durability::kSynced);
  bool IsOpen() const { return fd_ >= 0; }
  bool Writing() const { return writing_; }
  uint64_t Size() const { return size_; }  // size when opened for reading

  bool Read(void* dst, size_t n);  // exactly n bytes or false
  bool Write(const void* src, size_t n);
  bool Seek(uint64_t offset);
  // Read mode: closes. Write mode: commits (flush, rename) unless a write failed,
  // in which case the temporary file is removed and the result is false.
  bool Close();
  // Write mode: drops the temporary file; the target keeps its old contents.
  void Abandon();

 private:
  int fd_ = -1;
  bool writing_ = false;
  bool failed_ = false;
  bool synced_ = true;
  uint64_t size_ = 0;
  std::string target_;
  std::string temp_;
};

// Why a host call failed, for the few messages that tell the cases apart.
enum class HostFailure { kNone, kMissing, kDenied, kOther };

// A whole file's bytes, read a piece (kReadPiece) at a time: `stop`, when given, is
// asked between pieces, and answering true gives the read up (false, `bytes` empty),
// so a file of gigabytes holds no end; a file of one piece never asks.
inline constexpr size_t kReadPiece = size_t{1} << 20;
bool ReadHostFile(const std::string& hostPath, std::vector<uint8_t>& bytes,
                  const std::function<bool()>& stop = {});
bool WriteHostFileAtomic(const std::string& hostPath, const void* data, size_t size,
                         Durability durability = Durability::kSynced);

// Follows links. kMissing only when no such entry exists (not for a file on the way).
bool StatHost(const std::string& hostPath, HostEntryInfo& info, HostFailure* failure = nullptr);
bool ListHostFolder(const std::string& hostPath, std::vector<std::string>& names);  // no "." ".."
// One level; true when it exists afterwards. On failure `why`, when given, says
// what stood in the way.
bool MakeHostFolder(const std::string& hostPath, std::string* why = nullptr);
// Every folder of an absolute path that is missing, outermost first; the same answer.
bool MakeHostFolders(const std::string& hostPath, std::string* why = nullptr);
bool RemoveHostFile(const std::string& hostPath);
bool RemoveHostFolder(const std::string& hostPath);  // empty folders only
// The canonical path with every link resolved; false when it does not exist.
bool CanonicalHostPath(const std::string& hostPath, std::string& canonical);
// The same for the part that exists, and the rest made plain (no ".", ".."); false
// when the host cannot say.
bool WeaklyCanonicalHostPath(const std::string& hostPath, std::string& canonical);
// True when `hostPath`, so resolved, lies strictly inside the folder `folderHostPath`.
bool HostPathInside(const std::string& hostPath, const std::string& folderHostPath);
// Whether the file opens for reading; nothing is read. Only a regular file does, as
// for OpenRead: a FIFO, a device or a folder is no file (kOther), and the look never
// waits for a FIFO's writer.
bool CanOpenHostFile(const std::string& hostPath, HostFailure* failure = nullptr);

std::string HostCurrentFolder();
bool SetHostCurrentFolder(const std::string& hostPath, HostFailure* failure = nullptr);
std::string HostExecutablePath();
std::string HostHomeFolder();
std::string HostDocumentsFolder();  // $XDG_DOCUMENTS_DIR or ~/Documents
std::string HostDataFolder();       // $XDG_DATA_HOME or ~/.local/share
std::string HostCacheFolder();      // $XDG_CACHE_HOME or ~/.cache
std::string HostTempFolder();       // $TMPDIR when it is a folder, or /tmp

}  // namespace platform
