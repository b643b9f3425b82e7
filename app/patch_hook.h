// The patch hook of the process entry: a game folder that holds
// "ZornaRunPatch.so" hands the whole run to that library's "RunPatch".
#pragma once

#include <string>

namespace trov0 {

struct PatchResult {
  bool present = false;  // the library file exists: the process ends here
  bool ran = false;      // RunPatch was called; exitCode is its result
  int exitCode = 0;
};

// Only the file at exactly `gameFolderHost`/ZornaRunPatch.so counts (no search, no
// case folding); a folder of that name is absent, and so (with a log line) is a link
// that leads out of the game folder. The caller runs it only for a game folder (one
// that holds the start-up file). The four arguments go to
// `int RunPatch(void*, void*, const char*, int)` unchanged. A library that does not
// load, or has no "RunPatch", has not run: the caller ends as after a failed start.
PatchResult RunZornaRunPatch(const std::string& gameFolderHost, void* instance, void* prevInstance,
                             const char* commandLine, int showCommand);

}  // namespace trov0
