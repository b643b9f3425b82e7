#include "app/patch_hook.h"

#include "common/messages.h"
#include "platform/files/host_files.h"
#include "platform/process/native_library.h"
#include "platform/text.h"

namespace trov0 {

namespace {

constexpr char kPatchFileName[] = "ZornaRunPatch.so";

using RunPatchFunction = int (*)(void*, void*, const char*, int);

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

}  // namespace

PatchResult RunZornaRunPatch(const std::string& gameFolderHost, void* instance, void* prevInstance,
                             const char* commandLine, int showCommand) {
  std::string path = gameFolderHost;
  if (path.empty() || path.back() != '/') path += '/';
  path += kPatchFileName;
  platform::HostEntryInfo info;
  if (!platform::StatHost(path, info) || info.kind != platform::EntryKind::File) return {};
  // A link may point anywhere: only a file that is really inside the game folder runs.
  std::string folder, file;
  if (!platform::CanonicalHostPath(gameFolderHost, folder) ||
      !platform::CanonicalHostPath(path, file) || !IsInsideFolder(file, folder)) {
    common::PrintLog("ZornaRunPatch refused (outside the game folder): %s\n",
                     platform::Utf8ToSjisLossy(path).c_str());
    return {};
  }

  // Native code from the game folder takes over the process: leave a trace first.
  common::PrintLog("ZornaRunPatch: %s\n", platform::Utf8ToSjisLossy(path).c_str());
  PatchResult result{true, false, 0};
  platform::NativeModule* module = platform::LoadNativeModule(path);
  if (module == nullptr) return result;
  if (void* symbol = platform::FindNativeSymbol(module, "RunPatch")) {
    const auto runPatch = reinterpret_cast<RunPatchFunction>(symbol);
    result.exitCode = runPatch(instance, prevInstance, commandLine, showCommand);
    result.ran = true;
  }
  platform::UnloadNativeModule(module);
  return result;
}

}  // namespace trov0
