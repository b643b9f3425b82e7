#include "vm/program/debug_info.h"

#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "platform/end_signal.h"

namespace trov3vm {

namespace {

constexpr int32_t kDebugInfoVersion = 3;

}  // namespace

bool ParseDebugInfo(const uint8_t* bytes, size_t size, DebugInfo& info) {
  info.loaded = false;
  auto cursor = common::FileImageCursor::Over(bytes, size);
  std::string tag;
  int32_t version = 0;
  std::string keyTag;
  uint32_t key = 0;
  // The tags are fixed fields cut at their first NUL, so "TDB\0" is not "TDBG".
  if (!cursor.ReadFixedString(4, tag) || tag != "TDBG") return false;
  if (!cursor.ReadInt32(version) || version != kDebugInfoVersion) return false;
  if (!cursor.ReadFixedString(4, keyTag) || keyTag != "KEYC") return false;
  if (!cursor.ReadUInt32(key)) return false;
  info.key = static_cast<int32_t>(key);
  info.loaded = true;
  return true;
}

bool LoadDebugInfoFile(std::string_view path, DebugInfo& info) {
  info.loaded = false;
  if (!common::PathExists(path) || common::FolderExists(path)) return true;
  std::vector<uint8_t> bytes;
  // Read at the start, which gives up for the game's end.
  if (!common::ReadWholeFile(path, bytes, [] { return platform::Ending(); }) || bytes.empty())
    return false;
  return ParseDebugInfo(bytes.data(), bytes.size(), info);
}

}  // namespace trov3vm
