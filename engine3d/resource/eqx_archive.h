// The 3D data archive ("Data\3DData.red"): an index of Shift-JIS names, each entry
// stored as it is or packed in one zlib chunk. Names are found by their key, the
// name with ASCII letters lower-cased (common::ToLowerSJIS).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/memory_buffer.h"

namespace harroengine {

struct EQXIndexEntry {
  uint32_t offset = 0;
  uint32_t size = 0;
  uint32_t kind = 0;  // 0 packed chunk, 1 stored; others stay listed but never read
};

inline constexpr uint32_t kEQXPacked = 0;
inline constexpr uint32_t kEQXStored = 1;

class CEQXArchive {
 public:
  CEQXArchive() = default;
  ~CEQXArchive();
  CEQXArchive(const CEQXArchive&) = delete;
  CEQXArchive& operator=(const CEQXArchive&) = delete;

  // Closes, then reads the index. A missing file (or a folder of that name) opens
  // empty and succeeds: the game simply has no archive. Refusals name their reason
  // through common::Refuse.
  bool Open(std::string_view path);
  void Close();
  bool Contains(std::string_view name);
  // A new reference holding the entry's bytes, or null.
  IMemory* Read(std::string_view name);

  // For listings (zorna-tool): the index by name key. Main thread only, like Open.
  const std::map<std::string, EQXIndexEntry>& Index() const { return index_; }
  const std::string& Path() const { return path_; }

 private:
  std::mutex lock_;  // guards the lookups of reads from any thread
  std::string path_;
  std::string hostPath_;  // resolved once, at Open
  std::map<std::string, EQXIndexEntry> index_;
};

}  // namespace harroengine
