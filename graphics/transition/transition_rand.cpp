#include "graphics/transition/transition_rand.h"

namespace viewtrans {
namespace {

// Main thread only, like every transition call.
uint32_t g_state = 1;

}  // namespace

int32_t Rand() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}

void ResetRandForTesting() {
  g_state = 1;
}

}  // namespace viewtrans
