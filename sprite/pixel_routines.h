// The 128 axis-aligned pixel routines: one clipped rectangle of a sprite's surface
// combined with the same rectangle of the target. Routine number = method * 32 + key;
// methods 0 normal, 1 additive, 2 multiply, 3 screen; key bits 1 SSE2 (same result,
// four pixels a step), 2 colour modulation, 4 alpha clipper, 8 blend rate != 255,
// 16 source alpha. The caller clips: every rectangle lies inside its surface and
// w, h >= 1.
#pragma once

#include <cstdint>

#include "common/surface.h"

namespace fenno {

struct CBlendTables;

inline constexpr int32_t kPixelRoutineCount = 128;

enum PixelKeyBit : int32_t {
  kKeySSE2 = 1,
  kKeyColorModulation = 2,
  kKeyClipper = 4,
  kKeyRate = 8,
  kKeySourceAlpha = 16,
};

struct PixelJob {
  ISurface* target;
  int32_t dx, dy;
  ISurface* source;
  int32_t sx, sy, w, h;
  ISurface* clipper;  // its alpha bytes at (ox, oy) on; read with key bit 4 only
  int32_t ox, oy;
  int32_t rate;  // key bit 8
  // As the sprite record holds them, each value used by its low 8 bits (key bit 2).
  int32_t multiply[4];  // red, green, blue, fourth (always 255)
  int32_t add[4];       // red, green, blue, alpha
  const CBlendTables* tables;
};

using PixelRoutine = void (*)(const PixelJob&);

// kPixelRoutineCount entries, indexed by method * 32 + key.
const PixelRoutine* PixelRoutineTable();

}  // namespace fenno
