// A plain model of the scalar quad routines, one pixel at a time, kept apart from the
// renderer: what every key with bit 2 clear must write, byte for byte. Built with
// -ffp-contract=off so each float operation rounds to single precision in the
// written order, as the routines do.
#pragma once

#include <cstdint>

#include "sprite/quad/quad_routines.h"

namespace quadref {

// Draws in.source onto in.target as the routine of `key` (bit 2 ignored) would.
void DrawReferenceQuad(int32_t key, const fenno::QuadInputs& in);

// One byte modulated: min(((c * m) >> 8) + a, 255).
inline int32_t Modulate(int32_t c, int32_t m, int32_t a) {
  const int32_t v = ((c * m) >> 8) + a;
  return v > 255 ? 255 : v;
}

// The integer blend of every blending block: d + (((s - d) * weight) >> 8), low byte.
inline uint8_t Blend(int32_t s, int32_t d, int32_t weight) {
  return static_cast<uint8_t>(d + (((s - d) * weight) >> 8));
}

}  // namespace quadref
