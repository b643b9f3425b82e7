// Files by engine name (Shift-JIS, Windows form), through the process-wide
// PathResolver: names that are refused there fail here like missing files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/memory_buffer.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"

namespace common {

// A file opened for reading or writing. Numbers are little-endian. A file opened
// with Create replaces its target only when closed without a failed write; reads
// never go past the size taken at Open, and no file reaches 4 GiB.
class CBinaryFile {
 public:
  static constexpr uint32_t kNoSize = 0xFFFFFFFFu;

  bool Open(std::string_view path);
  bool Create(std::string_view path);
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }

  bool Read(void* destination, uint32_t n);
  // The same a piece (platform::kReadPiece) at a time, asking `stop` between pieces:
  // a read of gigabytes gives up (false) once it answers true.
  bool Read(void* destination, uint32_t n, const std::function<bool()>& stop);
  // `n` bytes from the position into `bytes`, which grow as the pieces come
  // (common::ReadInPieces), once they are known to lie in the file. False, `bytes`
  // empty, when they do not, cannot be held, or the read fails or is given up.
  bool Read(ReadBytes& bytes, uint32_t n, const std::function<bool()>& stop);
  bool ReadInt32(int32_t& value);
  bool ReadCString(std::string& result);
  bool ReadTag(std::string& result);
  bool Write(const void* source, uint32_t n);
  bool WriteInt32(int32_t value);
  bool WriteString(std::string_view text, bool withTerminator);
  bool Seek(uint32_t offset);

  uint32_t position = 0;
  uint32_t size = 0;

 private:
  bool WriteBytes(const void* source, size_t n);

  platform::HostFile file_;
  std::string hostPath_;  // of a file being written, to refresh its folder's listing
  bool failed_ = false;   // a write failed: Close drops the new contents
};

// `n` bytes from the file's position in a new buffer (one reference, the caller's),
// read as into ReadBytes; null on the same failures.
IMemory* ReadMemory(CBinaryFile& file, uint32_t n, const std::function<bool()>& stop);

// An empty file gives true and an empty vector; on failure the vector is empty.
// `stop`, when given, is asked between the pieces read (platform::ReadHostFile):
// answering true gives the read up, as a failed one.
bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& bytes,
                   const std::function<bool()>& stop = {});
// The same for a file whose format keeps it small: one over `limit` bytes is not
// read (false, an empty vector), so a huge file in its place costs nothing.
bool ReadWholeFileUpTo(std::string_view path, uint32_t limit, std::vector<uint8_t>& bytes);
// The limit for the shell's and the debuggers' settings files (".sav"): each is a few
// dozen bytes, a remembered folder path a few hundred.
inline constexpr uint32_t kSettingsFileMaxBytes = 64 * 1024;
// The one place that makes the save folder (platform::PathResolver::SetSaveFolder):
// a host file path inside it gets the folders it lacks first, the save folder itself
// included, so that a fresh account's first write of any kind finds its folder.
// WriteWholeFile and CBinaryFile::Create ask it for every file they write; a writer
// of its own (a file copy) asks it too. Paths elsewhere are left as they are (true).
bool MakeSaveFoldersFor(const std::string& hostPath);
// Atomic: the previous file stays whole when anything fails. A name that is a
// symbolic link is written through only to a target inside the allowed folders
// (the link stays, as a save shared by two names); a link leading out, to nothing
// or in a loop is refused and left as it is. The same holds for CBinaryFile::Create.
bool WriteWholeFile(const std::vector<uint8_t>& bytes, std::string_view path);
uint32_t GetFileSizeByPath(std::string_view path);

// A wildcard in the last component tests its first match; a name that ends with a
// separator, and an empty name, are never found. Hidden = a host dot-name; Linux
// has no system files.
bool PathExists(std::string_view path);
bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
bool IsSystemFile(std::string_view path);

// A folder search; the first entry comes from First, the rest from Next.
class CFindFile {
 public:
  bool First(std::string_view pattern, std::string& name);
  bool Next(std::string& name);
  bool Close();

 private:
  std::vector<platform::FoundEntry> entries_;
  size_t next_ = 0;
  bool open_ = false;
};

// Names (not paths) in a folder given without a trailing separator, sorted
// byte-wise. ListFiles leaves out hidden files; ListFolders keeps hidden folders.
// `stop`, when given, is asked before each entry is looked up (each lookup reads the
// folder's listing again); answering true ends the listing, false, names empty.
bool ListFiles(std::string_view folder, std::vector<std::string>& names,
               const std::function<bool()>& stop = {});
bool ListFolders(std::string_view folder, std::vector<std::string>& names,
                 const std::function<bool()>& stop = {});
// Creates the folder and its missing parents; true when it exists afterwards.
bool CreateFolderPath(std::string_view path);
// Removes the name, never what it points to: a symbolic link goes as a link,
// wherever it leads (the folder it lives in must be allowed). A folder, or a link
// to one, is not a file and stays (false).
bool DeleteFileByPath(std::string_view path);

}  // namespace common
