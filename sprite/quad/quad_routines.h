// The transformed-quad renderer: 128 pixel routines, one per combination of the
// seven properties of the key, so that no property is tested per pixel. It sees
// only its inputs; the sprite engine forms them and the key from its records
// (sprite/transformed_sprite.h).
#pragma once

#include <cstdint>

#include "common/surface.h"
#include "sprite/quad/sprite_rect.h"

namespace fenno {

// x, y with the view offset added; z and w as the record holds them.
struct QuadCorner {
  float x, y, z, w;
};

struct QuadInputs {
  ISurface* target;
  SpriteRect clip;  // x, y, width, height
  QuadCorner corners[4];
  float u[3];  // corners 0, 1, 2 only: corner 3 follows their map
  float v[3];
  ISurface* source;
  int32_t blendRate;         // key bit 5
  int32_t multiplyColor[4];  // R, G, B, A; key bit 0
  int32_t addColor[4];       // R, G, B, A; key bit 0
  const uint8_t* addClamp;   // 512 entries; key bit 0 without bit 2
};

using QuadRoutine = void (*)(const QuadInputs&);

// The bits of a routine's key.
inline constexpr int32_t kQuadModulate = 1;
inline constexpr int32_t kQuadFilter = 2;
inline constexpr int32_t kQuadSSE2 = 4;
inline constexpr int32_t kQuadRotated = 8;
inline constexpr int32_t kQuadPerspective = 16;
inline constexpr int32_t kQuadRate = 32;  // a rate below 255
inline constexpr int32_t kQuadSourceAlpha = 64;

// Indexed by the key.
extern const QuadRoutine QuadRoutineTable[128];

// The two ways the members with key bit 2 are computed. Both give the same bytes on
// one machine; kSimd exists only on x86 and falls back to kPortable elsewhere.
enum class QuadPath { kSimd, kPortable };

// The routine for a key on a chosen path; keys without bit 2 ignore the path.
QuadRoutine QuadRoutineFor(int key, QuadPath path);

// The approximate reciprocal both paths use: rcpss where the processor has it,
// elsewhere a fixed approximation within 1.5 x 2^-12.
float QuadReciprocal(float value);

// The key bits of the corners' shape: kQuadRotated and kQuadPerspective.
int32_t QuadShapeKey(const QuadCorner corners[4]);

}  // namespace fenno
