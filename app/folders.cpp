#include "app/folders.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/message_texts.h"
#include "common/file_image.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "platform/debug_output.h"
#include "platform/files/disk_space.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"
#include "platform/ui/message_box.h"

namespace trov0 {
namespace {

using namespace messages::app;

constexpr char kInstallInfoSetting[] = "InstallInfo\\SaveFolderSetting.ini";
constexpr char kSaveRoot[] = "RozevUzor";
constexpr char kVersionFile[] = "Version.txt";
constexpr char kScreenshotFolder[] = "Screenshot\\";
constexpr size_t kSettingSize = 12;
constexpr uint32_t kMaxVersionTextSize = 255;

bool IsForbiddenByte(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '\\' || c == '/';
}

// Creates a host folder and its missing parents, forgetting the resolver's
// listings of every folder that gained an entry. On failure `why` names the folder
// and the reason.
bool MakeHostFolders(const std::string& hostPath, std::string& why) {
  std::vector<std::string> missing;
  std::string current = hostPath;
  platform::HostEntryInfo info;
  while (!current.empty() && current != "/" &&
         !(platform::StatHost(current, info) && info.kind == platform::EntryKind::Folder)) {
    missing.push_back(current);
    const size_t slash = current.find_last_of('/');
    if (slash == std::string::npos) break;
    current.resize(slash == 0 ? 1 : slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!platform::MakeHostFolder(*it, &why)) {
      why = *it + ": " + why;
      return false;
    }
    const size_t slash = it->find_last_of('/');
    if (slash != std::string::npos)
      platform::Paths().Invalidate(it->substr(0, slash == 0 ? 1 : slash));
  }
  return true;
}

// The host path of an absolute engine folder; empty when it cannot be had. The
// process-wide resolver refuses everything outside its roots, the parents of the save
// folder included, so the host path comes from a resolver of its own that matches
// names the same way.
std::string HostFolderOf(const std::string& folder) {
  platform::PathResolver anywhere;
  anywhere.AddAllowedRoot("/");
  std::string host;
  if (folder.empty() || folder[0] != '\\' || !anywhere.Resolve(folder, host)) return {};
  return host;
}

// Creates the save folder (engine form, absolute), lets engine names reach it and
// makes it the folder whose missing parts every write makes again.
void PrepareSaveFolder(const std::string& folder) {
  const std::string host = HostFolderOf(folder);
  if (host.empty()) return;
  // A failed creation does not stop start-up; the saves then fail, each saying why.
  std::string why;
  if (!MakeHostFolders(host, why)) {
    why = "the save folder could not be made: " + why;
    platform::DebugOutput(why);
    platform::Paths().AddUnavailableRoot(host, why);
    return;
  }
  platform::Paths().AddAllowedRoot(host);
  platform::Paths().SetSaveFolder(host);
}

uint64_t Fnv1a64(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

std::string SanitizeFolderName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::vector<bool> oneByte;  // out[i] is a one-byte character
  oneByte.reserve(name.size());
  size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (platform::sjis::IsLeadByte(c)) {
      if (i + 1 < name.size() &&
          platform::sjis::IsTrailByte(static_cast<unsigned char>(name[i + 1]))) {
        out.append(name.substr(i, 2));
        oneByte.insert(oneByte.end(), {false, false});
        i += 2;
        continue;
      }
      // A lone lead byte would swallow the separator appended after the name.
      out.push_back('_');
    } else {
      out.push_back(IsForbiddenByte(c) ? '_' : static_cast<char>(c));
    }
    oneByte.push_back(true);
    ++i;
  }
  // "." and ".." as a whole name, and any ".." inside it, must never be read as
  // a step up.
  const auto isDot = [&](size_t k) { return oneByte[k] && out[k] == '.'; };
  std::vector<size_t> dots;
  for (size_t k = 0; k < out.size(); ++k) {
    if (!isDot(k)) continue;
    const bool paired = (k > 0 && isDot(k - 1)) || (k + 1 < out.size() && isDot(k + 1));
    if (paired || out.size() == 1) dots.push_back(k);
  }
  for (size_t k : dots) out[k] = '_';
  return out;
}

std::string FitFolderName(std::string_view name, size_t reserveBytes) {
  const size_t limit = platform::kMaxHostNameBytes - std::min(reserveBytes, size_t{64});
  const auto fits = [limit](std::string_view candidate) {
    return platform::PathResolver::HostName(candidate).size() <= limit;
  };
  if (fits(name)) return std::string(name);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, "~%016llx", static_cast<unsigned long long>(Fnv1a64(name)));
  const size_t room = limit - std::strlen(suffix);
  // A host name is never shorter than its Shift-JIS bytes: the cut starts at that
  // many bytes and gives back whole characters until the host form fits.
  std::vector<size_t> cuts;
  for (size_t i = 0; i < name.size();) {
    i += platform::sjis::CharLength(name, i);
    if (i > room) break;
    cuts.push_back(i);
  }
  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    std::string candidate = std::string(name.substr(0, *it)) + suffix;
    if (fits(candidate)) return candidate;
  }
  return suffix;
}

void InitPaths(std::string_view gameDirectory, std::string_view gameName, CZududPath& paths) {
  paths.gameFolder = common::AddTrailingBackslash(gameDirectory);
  paths.gameFolder2 = paths.gameFolder;
  paths.saveFolder = ChooseSaveFolder(paths.gameFolder, gameName);
}

std::string ChooseSaveFolder(std::string_view gameFolder, std::string_view gameName) {
  int32_t mode = kSaveFolderDocuments;
  // A damaged file leaves the documents folder: its result is not needed.
  ReadSaveFolderSetting(std::string(gameFolder) + kInstallInfoSetting, mode);
  if (mode == kSaveFolderGame) {
    const std::string folder = common::AddTrailingBackslash(gameFolder);
    if (const std::string host = HostFolderOf(folder); !host.empty())
      platform::Paths().SetSaveFolder(host);
    return folder;
  }

  // Both fall back to the game folder when the user folder cannot be made.
  const std::string base =
      mode == kSaveFolderAppData ? common::GetAppDataPath() : common::GetMyDocumentsPath();
  std::string folder = common::AddTrailingBackslash(base) + kSaveRoot + "\\" +
                       FitFolderName(SanitizeFolderName(gameName));
  folder = common::AddTrailingBackslash(folder);
  PrepareSaveFolder(folder);
  return folder;
}

bool ReadSaveFolderSetting(std::string_view path, int32_t& mode) {
  if (!common::FileExists(path)) {
    mode = kSaveFolderDocuments;
    return true;
  }
  common::CBinaryFile file;
  if (!file.Open(path)) return false;
  // Only the 12 bytes of the layout are read, whatever the file's size.
  uint8_t bytes[kSettingSize];
  const uint32_t n = file.size < kSettingSize ? file.size : static_cast<uint32_t>(kSettingSize);
  const bool read = file.Read(bytes, n);
  file.Close();
  if (!read) return false;

  auto cursor = common::FileImageCursor::Over(bytes, n);
  char tag[4];
  int32_t version = 0;
  uint32_t value = 0;
  if (!cursor.ReadBytes(tag, sizeof tag) || std::memcmp(tag, "SFSF", sizeof tag) != 0) return false;
  if (!cursor.ReadInt32(version) || version != 0) return false;
  // Compared unsigned: a negative mode is as bad as 3.
  if (!cursor.ReadUInt32(value) || value > static_cast<uint32_t>(kSaveFolderGame)) return false;
  mode = static_cast<int32_t>(value);
  return true;
}

std::string MakeSettingsFolder(std::string_view saveFolder, std::string_view saveFolderValue) {
  const std::string name = FitFolderName(SanitizeFolderName(saveFolderValue));
  // An empty value would leave a doubled backslash.
  if (name.empty()) return std::string(saveFolder);
  return common::AddTrailingBackslash(std::string(saveFolder) + name);
}

std::string DefaultScreenshotFolder(std::string_view saveFolder) {
  return common::AddTrailingBackslash(saveFolder) + kScreenshotFolder;
}

std::string ReadVersionText(std::string_view gameFolder) {
  common::CBinaryFile file;
  if (!file.Open(std::string(gameFolder) + kVersionFile)) return {};
  std::string text;
  if (file.size >= 1 && file.size <= kMaxVersionTextSize) {
    text.resize(file.size);
    if (!file.Read(text.data(), file.size)) text.clear();
  }
  file.Close();
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

std::string FormatGameVersion(std::string_view gameFolder, int32_t version) {
  std::string text = ReadVersionText(gameFolder);
  if (!text.empty()) return text;
  // The sign is written once: "%d.%02d" on the parts alone gives "-1.-23" for -123.
  const int64_t v = version;
  const int64_t magnitude = v < 0 ? -v : v;
  return common::FormatString("%s%lld.%02lld", v < 0 ? "-" : "",
                              static_cast<long long>(magnitude / 100),
                              static_cast<long long>(magnitude % 100));
}

void ShowVersionBox(std::string_view caption, std::string_view versionText) {
  platform::MessageBoxRequest request;
  request.caption.assign(caption);
  request.text.assign(caption);
  request.text.append("\r\n\r\nVersion ");
  request.text.append(versionText);
  request.buttons.push_back({common::kIdOk, "OK"});
  request.defaultId = common::kIdOk;
  request.escapeId = common::kIdOk;
  platform::ShowMessageBox(request);
}

bool CheckFreeDiskSpace(const FreeSpaceQuery& query) {
  const std::string temp = platform::HostTempFolder();
  uint64_t freeBytes = 0;
  // A failed query counts as no space at all.
  if (!query || !query(temp, freeBytes)) freeBytes = 0;
  if (freeBytes >= kLowDiskSpaceLimit) return false;
  // The "drive" is the first character of the temporary path ("/" here).
  const char root = temp.empty() ? '/' : temp[0];
  common::ShowMessageBox(kLowDiskSpace, root);
  return true;
}

bool CheckFreeDiskSpace() {
  return CheckFreeDiskSpace(platform::QueryFreeDiskSpace);
}

}  // namespace trov0
