// The shell's own settings files in the save-data folder S (engine form, ending
// with a backslash): the window settings, the sound-volume groups and the
// screenshot command's folder and file type. Each format has a pure parser and
// writer over bytes, and load/save wrappers that take S.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trov0 {

inline constexpr char kWindowSettingFile[] = "WindowSetting.sav";
inline constexpr char kVolumeFile[] = "Volume.sav";
inline constexpr char kScreenshotFolderFile[] = "ScreenshotFolderPath.sav";
inline constexpr char kScreenshotTypeFile[] = "ScreenshotSaveType.sav";

// The path of the settings file `name` in the folder S.
std::string SettingsFilePath(std::string_view folder, std::string_view name);

// ---------------------------------------------------------------------------
// "WindowSetting.sav"

// ORDER: the first seven fields are IWindowSetting's types 0 to 6.
struct WindowSetting {
  bool keepDesktop = true;
  int32_t presentFilter = 0;
  bool vsync = false;
  bool restorePlacement = false;
  bool minimizeOnDeactivate = true;
  bool confirmReset = true;
  bool confirmExit = true;
  bool startInFullScreen = false;
  int32_t windowX = -1;
  int32_t windowY = -1;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;

  bool operator==(const WindowSetting&) const = default;
};

inline constexpr int32_t kWindowSettingVersion = 4;
inline constexpr size_t kWindowSettingSize = 50;

std::vector<uint8_t> SerializeWindowSetting(const WindowSetting& setting);
// Fields an older version lacks get their defaults. On a failed read or check the
// fields read before it keep their new values and the rest their old ones.
bool ParseWindowSetting(std::span<const uint8_t> bytes, WindowSetting& setting);

// No file (or a folder in its place): true, `setting` untouched. A failed read, an
// empty file or one over the bound shows the read message; a bad file answers false
// silently. `found`, when given, is set when a file was read whole into `setting`.
bool LoadWindowSetting(std::string_view folder, WindowSetting& setting, bool* found = nullptr);
// Shows the save message on failure.
bool SaveWindowSetting(std::string_view folder, const WindowSetting& setting);
// True when there is no file to delete.
bool DeleteWindowSetting(std::string_view folder);

// ---------------------------------------------------------------------------
// "Volume.sav": no tag; 0, N, then N times (volume, mute, 0).

struct VolumeFileEntry {
  int32_t volume = 100;  // 0 to 100
  bool mute = false;

  bool operator==(const VolumeFileEntry&) const = default;
};

// Entries past this index are read over but not kept.
inline constexpr size_t kVolumeFileMaxEntries = 64;

// At most kVolumeFileMaxEntries entries are written.
std::vector<uint8_t> SerializeVolumeFile(std::span<const VolumeFileEntry> entries);
// False for a file shorter than its count says; `entries` then holds the entries
// complete before the shortfall, so they can still be applied.
bool ParseVolumeFile(std::span<const uint8_t> bytes, std::vector<VolumeFileEntry>& entries);

// No file: true and no entries. Failures (a file over the bound is a failed read)
// show the read or parse message.
bool LoadVolumeFile(std::string_view folder, std::vector<VolumeFileEntry>& entries);
// Creates S and its missing parents first; shows the save message on failure.
bool SaveVolumeFile(std::string_view folder, std::span<const VolumeFileEntry> entries);

// ---------------------------------------------------------------------------
// "ScreenshotFolderPath.sav" and "ScreenshotSaveType.sav". Their failures are
// silent: the screenshot command falls back to its defaults.

inline constexpr int32_t kScreenshotTypeBmp = 0;
inline constexpr int32_t kScreenshotTypeJpeg = 1;

std::vector<uint8_t> SerializeScreenshotFolder(std::string_view path);
bool ParseScreenshotFolder(std::span<const uint8_t> bytes, std::string& path);
std::vector<uint8_t> SerializeScreenshotType(int32_t type);
// Accepts only BMP and JPEG; `type` is untouched otherwise.
bool ParseScreenshotType(std::span<const uint8_t> bytes, int32_t& type);

// `path` is the remembered folder without its trailing backslash; it is left
// empty on any failure.
bool LoadScreenshotFolder(std::string_view folder, std::string& path);
bool SaveScreenshotFolder(std::string_view folder, std::string_view path);
bool LoadScreenshotType(std::string_view folder, int32_t& type);
bool SaveScreenshotType(std::string_view folder, int32_t type);

}  // namespace trov0
