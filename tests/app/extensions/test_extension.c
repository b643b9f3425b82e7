// An extension library for the tests: keeps the supplier it is handed and tells
// its own path, and reports its unloading to the test.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

static void* g_supplier;
static void (*g_unloadObserver)(const char*);

void SetComponentSupplier(void* supplier) {
  g_supplier = supplier;
}

void* TestSupplier(void) {
  return g_supplier;
}

const char* TestModulePath(void) {
  Dl_info info;
  if (dladdr((void*)&TestModulePath, &info) == 0 || info.dli_fname == NULL) return "";
  return info.dli_fname;
}

void TestSetUnloadObserver(void (*observer)(const char*)) {
  g_unloadObserver = observer;
}

__attribute__((destructor)) static void Unloaded(void) {
  if (g_unloadObserver != NULL) g_unloadObserver(TestModulePath());
}
