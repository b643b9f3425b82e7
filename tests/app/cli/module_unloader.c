/* Preloaded into a program: loads the module ZORNA_TEST_MODULE names and unloads it
   again as the program starts, as a library does that tries a driver and lets it go.
   The program's children (the sanitizer's symbolizer among them) start without it. */
#include <dlfcn.h>
#include <stdlib.h>

__attribute__((constructor)) static void LoadAndUnload(void) {
  unsetenv("LD_PRELOAD");
  const char* path = getenv("ZORNA_TEST_MODULE");
  if (path == NULL) return;
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module != NULL) dlclose(module);
}
