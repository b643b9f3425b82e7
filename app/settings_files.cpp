#include "app/settings_files.h"

#include <algorithm>

#include "app/message_texts.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"

namespace trov0 {

using namespace messages::app;

namespace {

constexpr char kWindowSettingTag[] = "ZWV";
constexpr char kScreenshotFolderTag[] = "SSF";
constexpr char kScreenshotTypeTag[] = "SST";

std::string PathIn(std::string_view folder, std::string_view name) {
  return SettingsFilePath(folder, name);
}

// The settings readers' common start. A missing file, or a folder in its place,
// is `missing` and no error; a failed read, an empty file or one past the size
// bound shows the read message.
enum class ReadResult { kMissing, kFailed, kRead };

ReadResult ReadSettingsFile(const std::string& path, std::vector<uint8_t>& bytes) {
  if (!common::FileExists(path)) return ReadResult::kMissing;
  if (!common::ReadWholeFileUpTo(path, common::kSettingsFileMaxBytes, bytes) || bytes.empty()) {
    common::ShowMessageBox(kSaveFileReadFailed, common::ShownPath(path).c_str());
    return ReadResult::kFailed;
  }
  return ReadResult::kRead;
}

// An image the writer could not finish (out of memory) is empty; it must not
// replace a good file.
std::vector<uint8_t> Finish(fileimage::CFileImageMaker& maker) {
  if (maker.failed) return {};
  return std::move(maker.bytes);
}

bool WriteImage(const std::vector<uint8_t>& bytes, const std::string& path) {
  return !bytes.empty() && common::WriteWholeFile(bytes, path);
}

bool WriteSettingsFile(const std::vector<uint8_t>& bytes, const std::string& path) {
  if (WriteImage(bytes, path)) return true;
  common::ShowMessageBox(kSaveFileWriteFailed, common::ShownPath(path).c_str());
  return false;
}

bool ReadTag(common::FileImageCursor& cursor, std::string_view tag) {
  std::string text;
  return cursor.ReadCString(text) && text == tag;
}

// Tag, then a version that must be at most `highest` (unsigned, so a negative one
// fails too).
bool ReadHeader(common::FileImageCursor& cursor, std::string_view tag, uint32_t highest,
                uint32_t& version) {
  return ReadTag(cursor, tag) && cursor.ReadUInt32(version) && version <= highest;
}

bool ReadFlag32(common::FileImageCursor& cursor, bool& flag) {
  int32_t value = 0;
  if (!cursor.ReadInt32(value)) return false;
  flag = value != 0;
  return true;
}

// A silent whole-file read for the screenshot files.
bool ReadQuietly(const std::string& path, std::vector<uint8_t>& bytes) {
  return common::FileExists(path) &&
         common::ReadWholeFileUpTo(path, common::kSettingsFileMaxBytes, bytes);
}

}  // namespace

std::string SettingsFilePath(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += name;
  return path;
}

// ---------------------------------------------------------------------------
// "WindowSetting.sav"

std::vector<uint8_t> SerializeWindowSetting(const WindowSetting& setting) {
  fileimage::CFileImageMaker maker;
  maker.WriteCString(kWindowSettingTag);
  maker.WriteInt32(kWindowSettingVersion);
  maker.WriteInt32(setting.keepDesktop ? 1 : 0);
  maker.WriteInt32(setting.presentFilter);
  maker.WriteInt32(setting.vsync ? 1 : 0);
  maker.WriteInt32(setting.restorePlacement ? 1 : 0);
  maker.WriteInt32(setting.minimizeOnDeactivate ? 1 : 0);
  maker.WriteBool(setting.confirmReset);
  maker.WriteBool(setting.confirmExit);
  maker.WriteInt32(setting.startInFullScreen ? 1 : 0);
  maker.WriteInt32(setting.windowX);
  maker.WriteInt32(setting.windowY);
  maker.WriteInt32(setting.clientWidth);
  maker.WriteInt32(setting.clientHeight);
  return Finish(maker);
}

bool ParseWindowSetting(std::span<const uint8_t> bytes, WindowSetting& setting) {
  auto cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  uint32_t version = 0;
  if (!ReadHeader(cursor, kWindowSettingTag, kWindowSettingVersion, version)) return false;
  // Each version appended fields in the middle; the ones an older file lacks take
  // their defaults in file order, so a later failure leaves them set.
  const WindowSetting defaults;
  if (!ReadFlag32(cursor, setting.keepDesktop)) return false;
  if (!cursor.ReadInt32(setting.presentFilter)) return false;
  setting.vsync = defaults.vsync;
  if (version >= 1 && !ReadFlag32(cursor, setting.vsync)) return false;
  setting.restorePlacement = defaults.restorePlacement;
  if (version >= 2 && !ReadFlag32(cursor, setting.restorePlacement)) return false;
  setting.minimizeOnDeactivate = defaults.minimizeOnDeactivate;
  if (version >= 3 && !ReadFlag32(cursor, setting.minimizeOnDeactivate)) return false;
  setting.confirmReset = defaults.confirmReset;
  setting.confirmExit = defaults.confirmExit;
  if (version >= 4) {
    // One byte each, true only for 1.
    if (!cursor.ReadBool(setting.confirmReset)) return false;
    if (!cursor.ReadBool(setting.confirmExit)) return false;
  }
  if (!ReadFlag32(cursor, setting.startInFullScreen)) return false;
  if (!cursor.ReadInt32(setting.windowX)) return false;
  if (!cursor.ReadInt32(setting.windowY)) return false;
  if (!cursor.ReadInt32(setting.clientWidth)) return false;
  return cursor.ReadInt32(setting.clientHeight);
}

bool LoadWindowSetting(std::string_view folder, WindowSetting& setting, bool* found) {
  if (found != nullptr) *found = false;
  const std::string path = PathIn(folder, kWindowSettingFile);
  std::vector<uint8_t> bytes;
  switch (ReadSettingsFile(path, bytes)) {
    case ReadResult::kMissing:
      return true;
    case ReadResult::kFailed:
      return false;
    case ReadResult::kRead:
      break;
  }
  if (!ParseWindowSetting(bytes, setting)) return false;
  if (found != nullptr) *found = true;
  return true;
}

bool SaveWindowSetting(std::string_view folder, const WindowSetting& setting) {
  return WriteSettingsFile(SerializeWindowSetting(setting), PathIn(folder, kWindowSettingFile));
}

bool DeleteWindowSetting(std::string_view folder) {
  const std::string path = PathIn(folder, kWindowSettingFile);
  if (!common::FileExists(path)) return true;
  return common::DeleteFileByPath(path);
}

// ---------------------------------------------------------------------------
// "Volume.sav"

std::vector<uint8_t> SerializeVolumeFile(std::span<const VolumeFileEntry> entries) {
  const size_t n = std::min(entries.size(), kVolumeFileMaxEntries);
  std::vector<uint8_t> bytes;
  bytes.reserve(2 + 3 * n);
  bytes.push_back(0);
  bytes.push_back(static_cast<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) {
    bytes.push_back(static_cast<uint8_t>(entries[i].volume));
    bytes.push_back(entries[i].mute ? 1 : 0);
    bytes.push_back(0);
  }
  return bytes;
}

bool ParseVolumeFile(std::span<const uint8_t> bytes, std::vector<VolumeFileEntry>& entries) {
  entries.clear();
  auto cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  uint8_t ignored = 0;
  uint8_t count = 0;
  if (!cursor.ReadByte(ignored) || !cursor.ReadByte(count)) return false;
  for (size_t i = 0; i < count; ++i) {
    uint8_t entry[3];
    if (!cursor.ReadBytes(entry, sizeof entry)) return false;
    if (i >= kVolumeFileMaxEntries) continue;
    entries.push_back({std::min<int32_t>(entry[0], 100), entry[1] != 0});
  }
  return true;
}

bool LoadVolumeFile(std::string_view folder, std::vector<VolumeFileEntry>& entries) {
  entries.clear();
  const std::string path = PathIn(folder, kVolumeFile);
  std::vector<uint8_t> bytes;
  switch (ReadSettingsFile(path, bytes)) {
    case ReadResult::kMissing:
      return true;
    case ReadResult::kFailed:
      return false;
    case ReadResult::kRead:
      break;
  }
  if (ParseVolumeFile(bytes, entries)) return true;
  common::ShowMessageBox(kSaveFileParseFailed, common::ShownPath(path).c_str());
  return false;
}

bool SaveVolumeFile(std::string_view folder, std::span<const VolumeFileEntry> entries) {
  return WriteSettingsFile(SerializeVolumeFile(entries), PathIn(folder, kVolumeFile));
}

// ---------------------------------------------------------------------------
// Screenshot settings

std::vector<uint8_t> SerializeScreenshotFolder(std::string_view path) {
  fileimage::CFileImageMaker maker;
  maker.WriteCString(kScreenshotFolderTag);
  maker.WriteInt32(0);
  maker.WriteCString(path);
  return Finish(maker);
}

bool ParseScreenshotFolder(std::span<const uint8_t> bytes, std::string& path) {
  path.clear();
  auto cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  uint32_t version = 0;
  std::string text;
  if (!ReadHeader(cursor, kScreenshotFolderTag, 0, version)) return false;
  if (!cursor.ReadCString(text)) return false;
  path = std::move(text);
  return true;
}

std::vector<uint8_t> SerializeScreenshotType(int32_t type) {
  fileimage::CFileImageMaker maker;
  maker.WriteCString(kScreenshotTypeTag);
  maker.WriteInt32(0);
  maker.WriteInt32(type);
  return Finish(maker);
}

bool ParseScreenshotType(std::span<const uint8_t> bytes, int32_t& type) {
  auto cursor = common::FileImageCursor::Over(bytes.data(), bytes.size());
  uint32_t version = 0;
  int32_t value = 0;
  if (!ReadHeader(cursor, kScreenshotTypeTag, 0, version)) return false;
  if (!cursor.ReadInt32(value)) return false;
  if (value != kScreenshotTypeBmp && value != kScreenshotTypeJpeg) return false;
  type = value;
  return true;
}

bool LoadScreenshotFolder(std::string_view folder, std::string& path) {
  path.clear();
  std::vector<uint8_t> bytes;
  return ReadQuietly(PathIn(folder, kScreenshotFolderFile), bytes) &&
         ParseScreenshotFolder(bytes, path);
}

bool SaveScreenshotFolder(std::string_view folder, std::string_view path) {
  return WriteImage(SerializeScreenshotFolder(path), PathIn(folder, kScreenshotFolderFile));
}

bool LoadScreenshotType(std::string_view folder, int32_t& type) {
  std::vector<uint8_t> bytes;
  return ReadQuietly(PathIn(folder, kScreenshotTypeFile), bytes) &&
         ParseScreenshotType(bytes, type);
}

bool SaveScreenshotType(std::string_view folder, int32_t type) {
  return WriteImage(SerializeScreenshotType(type), PathIn(folder, kScreenshotTypeFile));
}

}  // namespace trov0
