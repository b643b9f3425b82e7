// The game and save folders, the version text and the start-up warning about
// free disk space. Folder texts are in engine form (Shift-JIS, "\" separators)
// and end with a backslash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/main_system.h"

namespace trov0 {

// The modes of "SaveFolderSetting.ini".
inline constexpr int32_t kSaveFolderDocuments = 0;
inline constexpr int32_t kSaveFolderAppData = 1;
inline constexpr int32_t kSaveFolderGame = 2;

// Below this many free bytes on the temporary folder's file system, start-up warns.
inline constexpr uint64_t kLowDiskSpaceLimit = 536870912;  // 512 MiB

class CZududPath final : public IZududPath {
 public:
  const char* GetGameFolder() override { return gameFolder.c_str(); }
  const char* GetGameFolder2() override { return gameFolder2.c_str(); }
  const char* GetSaveFolder() override { return saveFolder.c_str(); }

  std::string gameFolder;
  std::string gameFolder2;
  std::string saveFolder;
};

// A start-up file value (GameName, SaveFolder) made into one path component:
// separators, control characters and a broken two-byte character become "_", and
// so does every dot of a ".." run. Whole Shift-JIS pairs are kept, also those
// whose second byte is 0x5C. An empty name stays empty.
std::string SanitizeFolderName(std::string_view name);

// A sanitised name made to fit one host path component (platform::kMaxHostNameBytes
// bytes in the form the host names it). A name that fits is kept as it is, so the
// folders made before are found again; a longer one is cut on a character boundary
// and ends in "~" and 16 hex digits of a hash of the whole name, so that names
// differing only past the cut stay apart. reserveBytes leaves room for what the caller
// appends to the name (a date, an extension).
std::string FitFolderName(std::string_view name, size_t reserveBytes = 0);

// Fills all three folders: the game folder from `gameDirectory` (engine form of
// the host game folder), the save folder from ChooseSaveFolder. A save folder
// outside the game folder becomes an allowed root of platform::Paths().
void InitPaths(std::string_view gameDirectory, std::string_view gameName, CZududPath& paths);

// The save folder for `gameFolder` (with its trailing backslash): the game folder
// itself in mode 2; otherwise "<documents or application data>\RozevUzor\<name>\",
// created when missing, with the name sanitised and fitted. A folder that cannot be
// made is logged once, and names inside it are refused with that reason; one made (or
// the game folder) becomes platform::Paths()'s save folder, whose missing folders
// every write into it makes first (common::MakeSaveFoldersFor).
std::string ChooseSaveFolder(std::string_view gameFolder, std::string_view gameName);

// A missing file (or a folder in its place) gives mode 0 and true. A readable file
// must hold "SFSF", version 0 and a mode of 0, 1 or 2; otherwise false and `mode`
// is left alone.
bool ReadSaveFolderSetting(std::string_view path, int32_t& mode);

// The save-data folder of the settings files: the save folder, the sanitised and
// fitted SaveFolder value and a backslash; the save folder itself when the value is empty.
std::string MakeSettingsFolder(std::string_view saveFolder, std::string_view saveFolderValue);
// Where screenshots go when no folder was chosen yet.
std::string DefaultScreenshotFolder(std::string_view saveFolder);

// "Version.txt" of the game folder when it holds 1 to 255 bytes, up to its first
// NUL; otherwise empty.
std::string ReadVersionText(std::string_view gameFolder);
// The version text, or else `version` (times 100) as "1.23".
std::string FormatGameVersion(std::string_view gameFolder, int32_t version);
// The Help menu's version box: caption, a blank line, "Version " and the text.
void ShowVersionBox(std::string_view caption, std::string_view versionText);

// Answers the free bytes of the file system holding a host folder; false on failure.
using FreeSpaceQuery = std::function<bool(const std::string& hostFolder, uint64_t& freeBytes)>;
// Warns (one message box) when the temporary folder's file system has less than
// kLowDiskSpaceLimit free or cannot be asked; true when it warned. Never fails
// start-up.
bool CheckFreeDiskSpace(const FreeSpaceQuery& query);
bool CheckFreeDiskSpace();  // asks the real file system

}  // namespace trov0
