// A plain model of the quad routines, one pixel at a time, kept apart from the
// renderer: what every key must write, byte for byte. Keys with bit 2 set follow
// the vector members' arithmetic (float clamps, 7-bit filter fractions, the shared
// approximate reciprocal, their own source-alpha blend). Built with
// -ffp-contract=off so each float operation rounds to single precision in the
// written order, as the routines do.
#pragma once

#include <cstdint>
#include <random>

#include "sprite/quad/quad_routines.h"

namespace quadref {

// Draws in.source onto in.target as the routine of `key` would.
void DrawReferenceQuad(int32_t key, const fenno::QuadInputs& in);

// The seeded corpus of quads the reference tests share: every shape the renderer
// meets (axis-aligned, turned, perspective, mirrored, degenerate, thin, past the
// edges, whole-numbered), with random clips, colours and rates, on a 48 x 36 target.
inline constexpr int32_t kCorpusTargetW = 48, kCorpusTargetH = 36;
struct CorpusCase {
  int32_t shape;
  int32_t srcW, srcH;    // the source surface the case is made for
  fenno::QuadInputs in;  // source and add-clamp table left for the caller
};
CorpusCase MakeCorpusCase(std::mt19937& rng, int32_t index, ISurface& target);

// One byte modulated: min(((c * m) >> 8) + a, 255).
inline int32_t Modulate(int32_t c, int32_t m, int32_t a) {
  const int32_t v = ((c * m) >> 8) + a;
  return v > 255 ? 255 : v;
}

// The integer blend of every blending block: d + (((s - d) * weight) >> 8), low byte.
inline uint8_t Blend(int32_t s, int32_t d, int32_t weight) {
  return static_cast<uint8_t>(d + (((s - d) * weight) >> 8));
}

// The vector members' source-alpha blend: all four bytes in 16-bit lanes with the
// weight halved, d + (((s - d) * (sa >> 1)) >> 7).
inline uint8_t BlendHalved(int32_t s, int32_t d, int32_t sa) {
  return static_cast<uint8_t>(d + (((s - d) * (sa >> 1)) >> 7));
}

}  // namespace quadref
