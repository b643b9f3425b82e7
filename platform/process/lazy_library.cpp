#include "platform/process/lazy_library.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {
namespace {

struct OpenedLibrary {
  std::string fileName;
  void* handle;  // null: it could not be opened, and is not tried again
};

std::mutex g_lazy_lock;
std::vector<OpenedLibrary> g_opened;

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty entry is the current folder too.
bool HasRelativeEntry(std::string_view value) {
  for (size_t at = 0;;) {
    if (at == value.size() || value[at] != '/') return true;
    at = value.find_first_of(":;", at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
}

}  // namespace

std::string AbsoluteLibrarySearchPath(std::string_view value) {
  std::string kept;
  while (true) {
    const size_t end = value.find_first_of(":;");
    const std::string entry(value.substr(0, end));
    if (!entry.empty() && entry[0] == '/' && IsFolder(entry)) {
      if (!kept.empty()) kept += ':';
      kept += entry;
    }
    if (end == std::string_view::npos) return kept;
    value.remove_prefix(end + 1);
  }
}

void RestartWithAbsoluteLibrarySearchPath(char** argv) {
  const char* value = std::getenv("LD_LIBRARY_PATH");
  // An empty value is no entry at all.
  if (value == nullptr || *value == '\0' || argv == nullptr || argv[0] == nullptr) return;
  if (!HasRelativeEntry(value)) return;
  const std::string kept = AbsoluteLibrarySearchPath(value);
  // Unchanged, the program would start itself again without end.
  const bool set = kept.empty() ? ::unsetenv("LD_LIBRARY_PATH") == 0
                                : ::setenv("LD_LIBRARY_PATH", kept.c_str(), 1) == 0;
  if (set) ::execv("/proc/self/exe", argv);
}

OptionalLibrary* OpenOptionalLibrary(const char* fileName) {
  std::lock_guard<std::mutex> guard(g_lazy_lock);
  for (const OpenedLibrary& o : g_opened)
    if (o.fileName == fileName) return static_cast<OptionalLibrary*>(o.handle);
  // Local: its symbols never stand in for another library's.
  void* handle = dlopen(fileName, RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    DebugOutput(Utf8ToSjisLossy(std::string("optional library not loaded: ") + fileName + ": " +
                                (why != nullptr ? why : "")));
  }
  g_opened.push_back({fileName, handle});
  return static_cast<OptionalLibrary*>(handle);
}

void* FindOptionalSymbol(OptionalLibrary* library, const char* name) {
  if (library == nullptr) return nullptr;
  void* symbol = dlsym(static_cast<void*>(library), name);
  if (symbol == nullptr)
    DebugOutput(Utf8ToSjisLossy(std::string("optional library lacks ") + name));
  return symbol;
}

}  // namespace platform
