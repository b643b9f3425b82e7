// The transitions' own random numbers: one process-wide sequence, seeded 1 and
// never reseeded, so a run of kinds draws the same pattern every time.
#pragma once

#include <cstdint>

namespace viewtrans {

inline constexpr int32_t kRandMax = 0x7FFF;

// state = state * 214013 + 2531011; answers (state >> 16) & 0x7FFF.
int32_t Rand();
// Back to the fresh-process state (seed 1), for tests.
void ResetRandForTesting();

}  // namespace viewtrans
