// Shift-JIS aware operations on path strings in Windows form ("\" separators).
// Two-byte characters are walked as platform/sjis.h says: a trail byte 0x5C is never
// a separator and a trail byte 0x2E never an extension dot.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Exactly three characters: an ASCII letter, ":" and "\".
bool IsDriveRoot(std::string_view path);

std::string GetExtensionLower(std::string_view path);
std::string RemoveExtension(std::string_view path);
std::string ChangeExtension(std::string_view path, std::string_view newExtension);
std::string GetDirectoryPart(std::string_view path);
std::string GetDirectoryOf(std::string_view path);
std::string GetFileNamePart(std::string_view path);
std::string GetFirstPathElement(std::string_view path);
std::string RemoveFirstPathElement(std::string_view path);
std::string AddTrailingBackslash(std::string_view path);
std::string RemoveTrailingBackslash(std::string_view path);
void EnsureTrailingBackslash(std::string& path);
void TrimTrailingBackslash(std::string& path);
int FindLastBackslash(std::string_view path);
std::string ToLowerSJIS(std::string_view text);
// A path as a message shows it to the player: in the host's own form, every
// separator "\" a "/" (still Shift-JIS).
std::string ShownPath(std::string_view path);

// Well-known folders in engine form, without a trailing separator.
std::string GetModuleFilePath();
std::string GetMyDocumentsPath();
std::string GetAppDataPath();

}  // namespace common
