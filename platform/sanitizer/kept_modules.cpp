// Linked into every program of a sanitizer build (never into a product).
//
// The leak check runs at exit. A library that a system library loads and unloads
// before then (the EGL and GL driver behind SDL's window, SDL's own back ends, sound
// and GTK modules) takes its globals with it, and what it kept there would be
// reported as a leak of an unknown module, whatever the program did. So the programs'
// dlclose unloads nothing: what a module keeps stays reachable, and a leak a library
// really makes is reported under the library's name, where a suppression can name it.
// The extension libraries a game names are still unloaded for real
// (platform/process/native_library.cpp): when they go is part of the game's behaviour.
#include <cstdlib>

extern "C" int dlclose(void* /*handle*/) {
  return 0;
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
