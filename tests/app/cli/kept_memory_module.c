/* A module that a library loads behind the program and unloads before its exit, as
   SDL does with the GL driver behind a window. It takes a block when it loads: kept in
   its globals, as a driver keeps its state, or lost, a leak of its own when
   ZORNA_TEST_MODULE_LOSES is set. */
#include <stdlib.h>

void* g_kept_memory_module_block;

__attribute__((constructor)) static void TakeABlock(void) {
  void* block = realloc(NULL, 128);
  if (getenv("ZORNA_TEST_MODULE_LOSES") == NULL) g_kept_memory_module_block = block;
}
