// Linked into every program of a sanitizer build (never into a product).
//
// The leak check runs at exit. A library that a system library loads and unloads
// before then (the EGL and GL driver behind SDL's window, SDL's own back ends, sound
// and GTK modules) takes its globals with it, and what it kept there would be
// reported as a leak of an unknown module, whatever the program did. So the programs'
// dlclose unloads nothing: what a module keeps stays reachable, and a leak a library
// really makes is reported under the library's name, where a suppression can name it.
//
// The extension libraries a game names go when the game lets them go: their
// destructors run then, as an unload runs them, and their exports are never called
// again (platform/process/native_library.cpp). Only their mapping stays, so that a leak
// of theirs is told under their name too. Loaded again (a reset), such a library is
// unloaded for real first: the game gets a fresh one, with its constructors run again.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

extern "C" int dlclose(void* /*handle*/) {
  return 0;
}

// The sanitizer's own dlclose, which unloads.
extern "C" int __interceptor_dlclose(void* handle);

namespace {

std::mutex g_keptLock;
std::vector<void*> g_keptGameModules;

void NothingLeftToRun() {}

bool MakeWritable(const void* at) {
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(at) & ~(page - 1);
  const uintptr_t end =
      (reinterpret_cast<uintptr_t>(at) + sizeof(ElfW(Dyn)) + page - 1) & ~(page - 1);
  return ::mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ | PROT_WRITE) == 0;
}

// Runs the module's destructors in the loader's order (its finalizer array from the
// end, then its old-style finalizer), then empties both, so that the exit runs
// nothing of it a second time. False (nothing run) when the module cannot be read.
bool FinalizeOnce(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_ld == nullptr)
    return false;
  ElfW(Dyn)* array = nullptr;
  ElfW(Dyn)* arraySize = nullptr;
  ElfW(Dyn)* fini = nullptr;
  for (ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_FINI_ARRAY) array = d;
    if (d->d_tag == DT_FINI_ARRAYSZ) arraySize = d;
    if (d->d_tag == DT_FINI) fini = d;
  }
  if ((arraySize != nullptr && !MakeWritable(arraySize)) ||
      (fini != nullptr && !MakeWritable(fini)))
    return false;
  using Finalizer = void (*)();
  if (array != nullptr && arraySize != nullptr) {
    const auto* entries = reinterpret_cast<const ElfW(Addr)*>(map->l_addr + array->d_un.d_ptr);
    for (size_t i = arraySize->d_un.d_val / sizeof(ElfW(Addr)); i-- > 0;)
      reinterpret_cast<Finalizer>(entries[i])();
    arraySize->d_un.d_val = 0;
  }
  if (fini != nullptr) {
    reinterpret_cast<Finalizer>(map->l_addr + fini->d_un.d_ptr)();
    fini->d_un.d_ptr = reinterpret_cast<ElfW(Addr)>(&NothingLeftToRun) - map->l_addr;
  }
  return true;
}

}  // namespace

// A game's extension library let go: with `last` (no other load of the game's holds
// it) finalized and kept mapped, else one reference dropped for real.
extern "C" int zorna_unload_game_module(void* handle, int last) {
  if (last == 0) return __interceptor_dlclose(handle);
  if (!FinalizeOnce(handle)) return __interceptor_dlclose(handle);
  std::lock_guard<std::mutex> hold(g_keptLock);
  g_keptGameModules.push_back(handle);
  return 0;
}

// What dlopen gave for a game's extension library: a library kept since the game let
// it go is unloaded for real (its reference and the kept one) and loaded afresh.
extern "C" void* zorna_fresh_game_module(void* handle, const char* path, int flags) {
  {
    std::lock_guard<std::mutex> hold(g_keptLock);
    const auto kept = std::find(g_keptGameModules.begin(), g_keptGameModules.end(), handle);
    if (handle == nullptr || kept == g_keptGameModules.end()) return handle;
    g_keptGameModules.erase(kept);
  }
  __interceptor_dlclose(handle);
  __interceptor_dlclose(handle);
  return dlopen(path, flags);
}

#if defined(ZORNA_TEST_HOOKS)
namespace {

void* volatile g_lostBlock = nullptr;

// ZORNA_TEST_LEAK=1: the program loses a block of its own, the control that shows its
// leak check still reports the program's own leaks.
__attribute__((constructor, noinline)) void LoseABlockForTheLeakCheck() {
  if (std::getenv("ZORNA_TEST_LEAK") == nullptr) return;
  g_lostBlock = std::malloc(48);
  g_lostBlock = nullptr;
}

}  // namespace
#endif
