#include "common/path.h"

#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/sjis.h"

namespace common {
namespace {

constexpr size_t kNone = std::string_view::npos;

// Positions of the first and last one-byte `c` under the Shift-JIS scan. A lead
// byte in the last position ends the scan.
struct Found {
  size_t first = kNone;
  size_t last = kNone;
};

Found FindOneByte(std::string_view text, char c) {
  Found f;
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (platform::sjis::IsLeadByte(b)) {
      i += 2;
      continue;
    }
    if (text[i] == c) {
      if (f.first == kNone) f.first = i;
      f.last = i;
    }
    ++i;
  }
  return f;
}

// True when the last character (as the scan sees it) is a one-byte "\".
bool EndsWithBackslash(std::string_view text) {
  return !text.empty() && FindOneByte(text, '\\').last == text.size() - 1;
}

bool IsAsciiLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A host folder in engine form, without a trailing separator.
std::string EngineFolder(const std::string& hostFolder) {
  std::string path = platform::PathResolver::ToEngineForm(hostFolder);
  TrimTrailingBackslash(path);
  return path;
}

// Creates a host folder and every missing parent; true when it exists afterwards.
bool MakeHostFolders(const std::string& hostPath) {
  if (hostPath.empty()) return false;
  for (size_t slash = hostPath.find('/', 1); slash != std::string::npos;
       slash = hostPath.find('/', slash + 1)) {
    platform::HostEntryInfo info;
    const std::string parent = hostPath.substr(0, slash);
    if (platform::StatHost(parent, info) && info.kind == platform::EntryKind::Folder) continue;
    if (!platform::MakeHostFolder(parent)) return false;
  }
  return platform::MakeHostFolder(hostPath);
}

// A user folder that is created when missing; the game folder when that fails.
std::string UserFolder(const std::string& hostFolder) {
  if (!hostFolder.empty() && MakeHostFolders(hostFolder)) return EngineFolder(hostFolder);
  return EngineFolder(platform::Paths().BaseFolder());
}

}  // namespace

bool IsDriveRoot(std::string_view path) {
  return path.size() == 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

std::string GetExtensionLower(std::string_view path) {
  const size_t dot = FindOneByte(path, '.').last;
  if (dot == kNone) return {};
  return ToLowerSJIS(path.substr(dot + 1));
}

std::string RemoveExtension(std::string_view path) {
  const size_t dot = FindOneByte(path, '.').last;
  return std::string(dot == kNone ? path : path.substr(0, dot));
}

std::string ChangeExtension(std::string_view path, std::string_view newExtension) {
  std::string result = RemoveExtension(path);
  result.append(newExtension);
  return result;
}

std::string GetDirectoryPart(std::string_view path) {
  const size_t slash = FindOneByte(path, '\\').last;
  if (slash == kNone) return {};
  return std::string(path.substr(0, slash + 1));
}

std::string GetDirectoryOf(std::string_view path) {
  const size_t slash = FindOneByte(path, '\\').last;
  if (slash == kNone) return {};
  return std::string(path.substr(0, slash));
}

std::string GetFileNamePart(std::string_view path) {
  const size_t slash = FindOneByte(path, '\\').last;
  return std::string(slash == kNone ? path : path.substr(slash + 1));
}

std::string GetFirstPathElement(std::string_view path) {
  const size_t slash = FindOneByte(path, '\\').first;
  if (slash == kNone) return {};
  return std::string(path.substr(0, slash));
}

std::string RemoveFirstPathElement(std::string_view path) {
  const size_t slash = FindOneByte(path, '\\').first;
  return std::string(slash == kNone ? path : path.substr(slash + 1));
}

std::string AddTrailingBackslash(std::string_view path) {
  std::string result(path);
  if (!EndsWithBackslash(path)) result.push_back('\\');
  return result;
}

std::string RemoveTrailingBackslash(std::string_view path) {
  if (EndsWithBackslash(path)) path.remove_suffix(1);
  return std::string(path);
}

void EnsureTrailingBackslash(std::string& path) {
  if (!path.empty() && !EndsWithBackslash(path)) path.push_back('\\');
}

void TrimTrailingBackslash(std::string& path) {
  if (EndsWithBackslash(path) && !IsDriveRoot(path)) path.pop_back();
}

std::string ShownPath(std::string_view path) {
  std::string shown(path);
  for (size_t i = 0; i < shown.size(); ++i) {
    if (platform::sjis::IsLeadByte(static_cast<unsigned char>(shown[i]))) {
      ++i;
    } else if (shown[i] == '\\') {
      shown[i] = '/';
    }
  }
  return shown;
}

int FindLastBackslash(std::string_view path) {
  const size_t slash = FindOneByte(path, '\\').last;
  return slash == kNone ? -1 : static_cast<int>(slash);
}

std::string ToLowerSJIS(std::string_view text) {
  std::string result(text);
  size_t i = 0;
  while (i < result.size()) {
    const auto b = static_cast<unsigned char>(result[i]);
    if (platform::sjis::IsLeadByte(b)) {
      i += 2;
      continue;
    }
    if (b >= 'A' && b <= 'Z') result[i] = static_cast<char>(b - 'A' + 'a');
    ++i;
  }
  return result;
}

std::string GetModuleFilePath() {
  return EngineFolder(platform::HostExecutablePath());
}

std::string GetMyDocumentsPath() {
  return UserFolder(platform::HostDocumentsFolder());
}

std::string GetAppDataPath() {
  return UserFolder(platform::HostDataFolder());
}

}  // namespace common
