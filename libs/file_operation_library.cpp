#include "libs/file_operation_library.h"

#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/path.h"
#include "common/string_wrapper.h"
#include "platform/files/file_ops.h"
#include "platform/files/path_resolver.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace libs {
namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/file_operation_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFileOperationFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/file_operation_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFileOperationFunctionNames) == kFileOperationFunctionCount);

enum class FileTime { Creation, LastAccess, LastWrite };

bool Resolve(const std::string& path, std::string& host) {
  return platform::Paths().Resolve(path, host);
}

// A name with a final separator never names a file (the resolver would drop the
// separator and find the file).
bool FolderForm(const std::string& path) {
  return !path.empty() &&
         (path.back() == '/' || common::RemoveTrailingBackslash(path).size() != path.size());
}

bool ResolveFile(const std::string& path, std::string& host) {
  return !FolderForm(path) && Resolve(path, host);
}

std::string HostParent(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

bool CopyFile(const std::string& destination, const std::string& source) {
  std::string to, from;
  if (!ResolveFile(destination, to) || !ResolveFile(source, from) ||
      !common::MakeSaveFoldersFor(to))
    return false;
  // A copy of gigabytes gives up for the end; the destination is then as it was.
  const bool copied =
      platform::CopyFileNoFollow(from, to, [] { return trov3vm::StopScriptCallIfEnding(); });
  platform::Paths().Invalidate(HostParent(to));
  return copied;
}

// Year, month, day, day of the week (0 = Sunday), hour, minute, second of the local
// time into the seven ref ints from argument 1; all zero first.
bool GetFileTime(const HLLArgumentBlock& args, FileTime which) {
  for (int at = 1; at <= 7; ++at) WriteRef(args, at, 0);
  std::string host;
  platform::HostFileTimes times;
  if (!ResolveFile(TextArg(args, 0), host) || !platform::ReadHostFileTimes(host, times))
    return false;
  const std::time_t seconds =
      static_cast<std::time_t>(which == FileTime::Creation     ? times.creation
                               : which == FileTime::LastAccess ? times.lastAccess
                                                               : times.lastWrite);
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return false;
  const int32_t fields[] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                            local.tm_hour,        local.tm_min,     local.tm_sec};
  for (int at = 1; at <= 7; ++at) WriteRef(args, at, fields[at - 1]);
  return true;
}

bool GetFileSize(const std::string& path, void* size) {
  WriteRef(size, 0);
  if (!common::FileExists(path)) return false;
  WriteRef(size, static_cast<int32_t>(common::GetFileSizeByPath(path)));
  return true;
}

bool CreateFolder(const std::string& path) {
  const std::string folder = common::RemoveTrailingBackslash(path);
  // Resolved first so that a refused name is refused once, not once per parent.
  std::string host;
  return Resolve(folder, host) && common::CreateFolderPath(folder);
}

bool DeleteFolder(const std::string& path) {
  // The name itself: a link to a folder goes as a link, its target stays whole.
  std::string host;
  if (!platform::Paths().ResolveName(path, host)) return false;
  // The game or save folder itself is never deleted ("" names the game folder):
  // its parent lies outside the allowed folders.
  std::string parent;
  if (!Resolve(platform::PathResolver::ToEngineForm(HostParent(host)), parent)) return false;
  // Hidden files are not listed for deletion, so their folders stay (answer false).
  // A folder of many thousands gives up for the game's end: what was deleted stays
  // deleted, the rest stays (false), as at a file that cannot be deleted.
  const bool removed = platform::RemoveTreeNoFollow(
      host, platform::HiddenFiles::Keep, [] { return trov3vm::StopScriptCallIfEnding(); });
  // Listings of every folder of the tree are stale now, not only the parent's.
  platform::Paths().InvalidateAll();
  return removed;
}

bool FillList(const std::string& folder, IVMArray* list, bool folders) {
  // The folder as the listing reaches it, so that a refused name answers false
  // rather than an empty list.
  std::string host;
  if (list == nullptr || !Resolve(folder + "\\", host)) return false;
  std::vector<std::string> names;
  // Each entry is looked up again in the whole listing: a folder of thousands takes
  // seconds, which an end does not wait for.
  const auto stop = [] { return trov3vm::StopScriptCallIfEnding(); };
  const bool listed =
      folders ? common::ListFolders(folder, names, stop) : common::ListFiles(folder, names, stop);
  if (!listed) return false;
  const int32_t count = static_cast<int32_t>(names.size());
  if (!list->Alloc(&count, 1)) return false;
  for (int32_t i = 0; i < count; ++i) {
    auto* element = static_cast<IString*>(list->GetAt(i));
    if (element == nullptr) return false;
    element->Set(names[static_cast<size_t>(i)].c_str());
  }
  return true;
}

// Every function answers whether it succeeded.
bool Answer(uintptr_t* result, bool succeeded) {
  PutBool(result, succeeded);
  return true;
}

bool ExistFile(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, common::FileExists(TextArg(args, 0)));
}
bool DeleteOneFile(const HLLArgumentBlock& args, uintptr_t* result) {
  const std::string path = TextArg(args, 0);
  return Answer(result, !FolderForm(path) && common::DeleteFileByPath(path));
}
bool CopyOneFile(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, CopyFile(TextArg(args, 0), TextArg(args, 1)));
}
bool GetCreationTime(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, GetFileTime(args, FileTime::Creation));
}
bool GetLastAccessTime(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, GetFileTime(args, FileTime::LastAccess));
}
bool GetLastWriteTime(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, GetFileTime(args, FileTime::LastWrite));
}
bool GetSizeOfFile(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, GetFileSize(TextArg(args, 0), RefArg(args, 1)));
}
bool ExistFolder(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, common::FolderExists(TextArg(args, 0)));
}
bool MakeFolder(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, CreateFolder(TextArg(args, 0)));
}
bool RemoveFolder(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, DeleteFolder(TextArg(args, 0)));
}
bool GetFileList(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, FillList(TextArg(args, 0), ArrayArg<IVMArray>(args, 1), false));
}
bool GetFolderList(const HLLArgumentBlock& args, uintptr_t* result) {
  return Answer(result, FillList(TextArg(args, 0), ArrayArg<IVMArray>(args, 1), true));
}

constexpr Handler kFileOperationHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/file_operation_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> FileOperationFunctionNames() {
  return kFileOperationFunctionNames;
}

bool DispatchFileOperation(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without its words or its result word touches no file.
  if (args == nullptr || result == nullptr) return number < kFileOperationFunctionCount;
  return DispatchTable<kFileOperationHandlers>(number, args, result);
}

}  // namespace libs
