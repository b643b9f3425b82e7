// The ".DebugV" file beside a code image: in which source folder each global is
// declared. Little-endian: "JDG3", int32 version 1, int32 record count, then per
// record the global's name and its source path (NUL-terminated Shift-JIS) and 16
// bytes this reader skips. The variable viewer groups its globals by these folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace dpvariable {

struct DebugVRecord {
  std::string name;  // the global's name
  std::string path;  // its source file, backslash-separated
};

// False (common::LastRefusal says why) for fewer than 12 bytes, another magic or
// another version. A count promising more records than the bytes hold is no error:
// the records read before the data ran out are the file's records.
bool ParseDebugVFile(const uint8_t* bytes, size_t size, std::vector<DebugVRecord>& records);
bool LoadDebugVFile(std::string_view path, std::vector<DebugVRecord>& records);
// The whole file; the 16 trailing bytes of each record are zero.
std::vector<uint8_t> WriteDebugVFile(const std::vector<DebugVRecord>& records);

// The code image's name with ".DebugV" in place of its extension (an engine path).
std::string DebugVPathFor(std::string_view codeName);

// The folder of a source path: the text between its first and second backslash
// (Shift-JIS aware), or "ルート" when the path has fewer than two.
std::string FolderOfPath(std::string_view path);

// Folders in order of appearance after "System" (0) and "ルート" (1), with a
// shown-flag each (all 1 at the start), and each named global's folder.
struct FolderTable {
  std::vector<std::string> names;
  std::vector<int32_t> flags;
  std::map<std::string, int32_t, std::less<>> folderOf;  // a later record wins

  static FolderTable Build(const std::vector<DebugVRecord>& records);
  // -1 for a global the file does not name.
  int32_t FolderOf(std::string_view global) const;
  // Named, and its folder's flag is set.
  bool Shows(std::string_view global) const;
};

}  // namespace dpvariable
