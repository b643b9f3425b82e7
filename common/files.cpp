#include "common/files.h"

#include <algorithm>
#include <climits>
#include <new>

#include "common/path.h"
#include "platform/files/file_ops.h"

namespace common {
namespace {

std::string HostParent(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// After this process created or removed an entry, the resolver's cached listing
// of its folder is stale.
void Touched(const std::string& hostPath) {
  platform::Paths().Invalidate(HostParent(hostPath));
}

bool EndsWithSeparator(std::string_view path) {
  // "/" cannot be a trail byte, so only "\" needs the Shift-JIS scan.
  return path.back() == '/' || RemoveTrailingBackslash(path).size() != path.size();
}

// What a search on the name would find first. Wildcards search the folder; a
// plain name is resolved and looked at directly.
bool Lookup(std::string_view path, platform::FoundEntry& entry) {
  entry = platform::FoundEntry{};
  if (path.empty() || EndsWithSeparator(path)) return false;
  if (path.find_first_of("*?") != std::string_view::npos) {
    std::vector<platform::FoundEntry> entries;
    if (!platform::Paths().Find(path, entries) || entries.empty()) return false;
    entry = entries.front();
    return true;
  }
  std::string host;
  platform::HostEntryInfo info;
  if (!platform::Paths().Resolve(path, host) || !platform::StatHost(host, info)) return false;
  entry.name = GetFileNamePart(path);
  // "/" separates too, and is never a trail byte.
  if (const size_t slash = entry.name.find_last_of('/'); slash != std::string::npos) {
    entry.name.erase(0, slash + 1);
  }
  entry.kind = info.kind;
  entry.size = info.size;
  // From the name asked for: a link's target may be named otherwise.
  entry.hidden = !entry.name.empty() && entry.name[0] == '.';
  return true;
}

bool List(std::string_view folder, std::vector<std::string>& names, bool folders,
          const std::function<bool()>& stop) {
  names.clear();
  std::string prefix(folder);
  prefix.push_back('\\');
  std::vector<platform::FoundEntry> entries;
  if (!platform::Paths().Find(prefix + "*", entries)) return true;
  for (const platform::FoundEntry& e : entries) {
    if (stop && stop()) {
      names.clear();
      return false;
    }
    if (e.name == "." || e.name == "..") continue;
    // Looked up again by name so that links leading out of the allowed folders
    // are left out like missing entries.
    platform::FoundEntry found;
    if (!Lookup(prefix + e.name, found)) continue;
    if (folders) {
      if (found.kind == platform::EntryKind::Folder) names.push_back(e.name);
    } else if (found.kind == platform::EntryKind::File && !e.hidden && !e.system) {
      names.push_back(e.name);
    }
  }
  // std::string compares its bytes as unsigned char.
  std::sort(names.begin(), names.end());
  return true;
}

bool MakeFolder(std::string_view path) {
  std::string host;
  if (!platform::Paths().Resolve(path, host)) return false;
  const bool made = platform::MakeHostFolder(host);
  Touched(host);
  return made;
}

}  // namespace

bool CBinaryFile::Open(std::string_view path) {
  if (!Close()) return false;
  position = 0;
  size = 0;
  std::string host;
  if (!platform::Paths().Resolve(path, host) || !file_.OpenRead(host)) return false;
  // OpenRead refuses 4 GiB and more, so the size fits.
  size = static_cast<uint32_t>(file_.Size());
  return true;
}

bool CBinaryFile::Create(std::string_view path) {
  if (!Close()) return false;
  position = 0;
  size = kNoSize;
  std::string host;
  if (!platform::Paths().Resolve(path, host) || !MakeSaveFoldersFor(host) ||
      !file_.CreateAtomic(host))
    return false;
  hostPath_ = host;
  failed_ = false;
  return true;
}

bool CBinaryFile::Close() {
  if (!file_.IsOpen()) return true;
  const bool writing = file_.Writing();
  bool ok;
  if (writing && failed_) {
    file_.Abandon();
    ok = false;
  } else {
    ok = file_.Close();
  }
  failed_ = false;
  if (writing) Touched(hostPath_);
  hostPath_.clear();
  return ok;
}

bool CBinaryFile::Read(void* destination, uint32_t n) {
  if (!file_.IsOpen() || static_cast<uint64_t>(position) + n > size) return false;
  if (n == 0) return true;
  if (!file_.Read(destination, n)) return false;
  position += n;
  return true;
}

bool CBinaryFile::Read(void* destination, uint32_t n, const std::function<bool()>& stop) {
  if (!file_.IsOpen() || static_cast<uint64_t>(position) + n > size) return false;
  auto* into = static_cast<uint8_t*>(destination);
  for (uint32_t at = 0; at < n;) {
    const auto piece = static_cast<uint32_t>(std::min<uint64_t>(platform::kReadPiece, n - at));
    if ((at > 0 && stop && stop()) || !Read(into + at, piece)) return false;
    at += piece;
  }
  return true;
}

bool CBinaryFile::Read(ReadBytes& bytes, uint32_t n, const std::function<bool()>& stop) {
  bytes.Clear();
  if (!file_.IsOpen() || static_cast<uint64_t>(position) + n > size) return false;
  return ReadInPieces(
      bytes, n,
      [this](uint8_t* into, size_t piece) { return Read(into, static_cast<uint32_t>(piece)); },
      stop);
}

IMemory* ReadMemory(CBinaryFile& file, uint32_t n, const std::function<bool()>& stop) {
  ReadBytes bytes;
  if (n > static_cast<uint32_t>(INT32_MAX) || !file.Read(bytes, n, stop)) return nullptr;
  return new (std::nothrow) CIMemory(std::move(bytes));
}

bool CBinaryFile::ReadInt32(int32_t& value) {
  uint8_t b[4];
  if (!Read(b, 4)) return false;
  value =
      static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  return true;
}

bool CBinaryFile::ReadCString(std::string& result) {
  result.clear();
  for (;;) {
    char c;
    if (!Read(&c, 1)) return false;
    if (c == '\0') return true;
    result.push_back(c);
  }
}

bool CBinaryFile::ReadTag(std::string& result) {
  char tag[4];
  for (char& c : tag) {
    if (!Read(&c, 1)) return false;
  }
  result.assign(tag, std::find(tag, tag + 4, '\0'));
  return true;
}

bool CBinaryFile::WriteBytes(const void* source, size_t n) {
  if (!file_.IsOpen() || !file_.Writing()) return false;
  if (static_cast<uint64_t>(position) + n > platform::kMaxFileSize) {
    failed_ = true;  // the file could never be read back
    return false;
  }
  if (n > 0 && !file_.Write(source, n)) {
    failed_ = true;
    return false;
  }
  position += static_cast<uint32_t>(n);
  return true;
}

bool CBinaryFile::Write(const void* source, uint32_t n) {
  return WriteBytes(source, n);
}

bool CBinaryFile::WriteInt32(int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  return WriteBytes(b, 4);
}

bool CBinaryFile::WriteString(std::string_view text, bool withTerminator) {
  if (!text.empty() && !WriteBytes(text.data(), text.size())) return false;
  return !withTerminator || WriteBytes("", 1);
}

bool CBinaryFile::Seek(uint32_t offset) {
  if (!file_.IsOpen() || offset >= size) return false;
  if (!file_.Seek(offset)) return false;
  position = offset;
  return true;
}

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& bytes,
                   const std::function<bool()>& stop) {
  bytes.clear();
  std::string host;
  return platform::Paths().Resolve(path, host) && platform::ReadHostFile(host, bytes, stop);
}

bool ReadWholeFileUpTo(std::string_view path, uint32_t limit, std::vector<uint8_t>& bytes) {
  bytes.clear();
  CBinaryFile file;
  if (!file.Open(path)) return false;
  if (file.size > limit) {
    file.Close();
    return false;
  }
  bytes.resize(file.size);
  if (!bytes.empty() && !file.Read(bytes.data(), file.size)) {
    bytes.clear();
    file.Close();
    return false;
  }
  return file.Close();
}

bool MakeSaveFoldersFor(const std::string& hostPath) {
  if (!platform::Paths().InsideSaveFolder(hostPath)) return true;
  // Walks up to the first folder that exists (the save folder, as a rule), then makes
  // the missing ones top-down. A loop: the depth comes from the name.
  std::vector<std::string> missing;
  platform::HostEntryInfo info;
  for (std::string folder = HostParent(hostPath);
       folder.size() > 1 &&
       !(platform::StatHost(folder, info) && info.kind == platform::EntryKind::Folder);
       folder = HostParent(folder)) {
    missing.push_back(folder);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!platform::MakeHostFolder(*it)) return false;
    Touched(*it);
  }
  return true;
}

bool WriteWholeFile(const std::vector<uint8_t>& bytes, std::string_view path) {
  std::string host;
  if (!platform::Paths().Resolve(path, host) || !MakeSaveFoldersFor(host)) return false;
  const bool written = platform::WriteHostFileAtomic(host, bytes.data(), bytes.size());
  Touched(host);
  return written;
}

uint32_t GetFileSizeByPath(std::string_view path) {
  CBinaryFile file;
  return file.Open(path) ? file.size : 0;
}

bool PathExists(std::string_view path) {
  platform::FoundEntry e;
  return Lookup(path, e);
}

bool FileExists(std::string_view path) {
  platform::FoundEntry e;
  return Lookup(path, e) && e.kind != platform::EntryKind::Folder;
}

bool FolderExists(std::string_view path) {
  platform::FoundEntry e;
  return Lookup(path, e) && e.kind == platform::EntryKind::Folder;
}

bool IsSystemFile(std::string_view path) {
  platform::FoundEntry e;
  return Lookup(path, e) && e.system;
}

bool CFindFile::First(std::string_view pattern, std::string& name) {
  if (!Close()) return false;
  if (!platform::Paths().Find(pattern, entries_) || entries_.empty()) return false;
  open_ = true;
  next_ = 1;
  name = entries_.front().name;
  return true;
}

bool CFindFile::Next(std::string& name) {
  if (!open_ || next_ >= entries_.size()) return false;
  name = entries_[next_++].name;
  return true;
}

bool CFindFile::Close() {
  entries_.clear();
  next_ = 0;
  open_ = false;
  return true;
}

bool ListFiles(std::string_view folder, std::vector<std::string>& names,
               const std::function<bool()>& stop) {
  return List(folder, names, false, stop);
}

bool ListFolders(std::string_view folder, std::vector<std::string>& names,
                 const std::function<bool()>& stop) {
  return List(folder, names, true, stop);
}

bool CreateFolderPath(std::string_view path) {
  // Walks up to the first folder that exists (a drive root counts as one), then
  // creates the missing ones top-down. A loop, not recursion: the depth comes
  // from the data.
  if (path.empty()) return false;
  std::vector<std::string> missing;
  std::string current(path);
  while (!IsDriveRoot(current) && !FolderExists(current)) {
    missing.push_back(current);
    std::string parent = RemoveTrailingBackslash(GetDirectoryPart(current));
    if (parent.empty()) break;
    current = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!MakeFolder(*it)) return false;
  }
  return true;
}

bool DeleteFileByPath(std::string_view path) {
  std::string host;
  if (!platform::Paths().ResolveName(path, host)) return false;
  const bool removed = platform::RemoveFileNoFollow(host);
  Touched(host);
  return removed;
}

}  // namespace common
