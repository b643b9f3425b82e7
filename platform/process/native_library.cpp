// Extension modules through dlopen. The loaded ones are kept in one table so that a
// lookup by name never reaches a library the game did not name.
#include "platform/process/native_library.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {
namespace {

struct LoadedModule {
  std::string key;  // see ModuleKey
  NativeModule* module;
};

std::mutex g_native_lock;
std::vector<LoadedModule> g_modules;

// A sanitizer build's dlclose keeps every module (platform/sanitizer/kept_modules.cpp);
// a game's extension library is finalized when the game lets it go (`last`: no other
// load holds it) and stays mapped until the exit's leak check, which then names it.
#ifdef ZORNA_KEPT_MODULES
extern "C" int zorna_unload_game_module(void* handle, int last);
extern "C" void* zorna_fresh_game_module(void* handle, const char* path, int flags);
int UnloadModule(void* handle, bool last) {
  return zorna_unload_game_module(handle, last ? 1 : 0);
}
void* OpenModule(const char* path, int flags) {
  return zorna_fresh_game_module(dlopen(path, flags), path, flags);
}
#else
int UnloadModule(void* handle, bool) {
  return dlclose(handle);
}
void* OpenModule(const char* path, int flags) {
  return dlopen(path, flags);
}
#endif

bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  text.remove_prefix(text.size() - tail.size());
  return std::equal(text.begin(), text.end(), tail.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

// A UTF-8 module name folded for lookup: ASCII letters in lower case (no byte of a
// UTF-8 multi-byte character is ASCII), one ".so" or ".dll" ending dropped.
std::string ModuleKey(std::string_view name) {
  if (EndsWithNoCase(name, ".dll")) {
    name.remove_suffix(4);
  } else if (EndsWithNoCase(name, ".so")) {
    name.remove_suffix(3);
  }
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

void* Handle(NativeModule* module) {
  return static_cast<void*>(module);
}

}  // namespace

NativeModule* LoadNativeModule(std::string_view hostPath) {
  if (hostPath.empty() || hostPath.find('\0') != std::string_view::npos) return nullptr;
  std::string path(hostPath);
  // Without a slash dlopen would search the system's library folders.
  if (path.find('/') == std::string::npos) path = "./" + path;
  void* handle = OpenModule(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    DebugOutput(Utf8ToSjisLossy("extension module not loaded: " + path + ": " +
                                (why != nullptr ? why : "")));
    return nullptr;
  }
  auto* module = static_cast<NativeModule*>(handle);
  const std::string_view file = std::string_view(path).substr(path.rfind('/') + 1);
  std::lock_guard<std::mutex> guard(g_native_lock);
  g_modules.push_back({ModuleKey(file), module});
  return module;
}

NativeModule* FindNativeModule(std::string_view name) {
  std::string utf8;
  if (name.empty() || name.find('\0') != std::string_view::npos || !SjisToUtf8(name, utf8))
    return nullptr;
  const std::string key = ModuleKey(utf8);
  std::lock_guard<std::mutex> guard(g_native_lock);
  for (const LoadedModule& loaded : g_modules)
    if (loaded.key == key) return loaded.module;
  return nullptr;
}

void* FindNativeSymbol(NativeModule* module, std::string_view name) {
  std::string utf8;
  if (module == nullptr || name.empty() || name.find('\0') != std::string_view::npos ||
      !SjisToUtf8(name, utf8))
    return nullptr;
  void* symbol = dlsym(Handle(module), utf8.c_str());
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the module's dependencies; an export of the module was asked.
  link_map* own = nullptr;
  link_map* owner = nullptr;
  Dl_info info;
  if (dlinfo(Handle(module), RTLD_DI_LINKMAP, &own) != 0 ||
      dladdr1(symbol, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      own != owner)
    return nullptr;
  return symbol;
}

void UnloadNativeModule(NativeModule* module) {
  bool last = false;
  {
    std::lock_guard<std::mutex> guard(g_native_lock);
    const auto holds = [module](const LoadedModule& m) { return m.module == module; };
    auto it = std::find_if(g_modules.begin(), g_modules.end(), holds);
    if (it == g_modules.end()) return;
    g_modules.erase(it);
    last = std::none_of(g_modules.begin(), g_modules.end(), holds);
  }
  UnloadModule(Handle(module), last);
}

}  // namespace platform
