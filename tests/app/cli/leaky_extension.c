/* An extension library a game names (LoadDLL) that loses a block when the shell hands
   it the supplier: a leak of the game's library, which the leak check must name. */
#include <stdlib.h>

void* volatile g_leaky_extension_block;

__attribute__((noinline)) static void LeakyExtensionLosesABlock(void) {
  g_leaky_extension_block = malloc(96);
  g_leaky_extension_block = NULL;
}

void SetComponentSupplier(void* supplier) {
  (void)supplier;
  LeakyExtensionLosesABlock();
}
