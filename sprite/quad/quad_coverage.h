// The coverage rule of the transformed-quad rasteriser: which target pixels a free
// quad covers and which texel each one shows. The renderer and the sprite hit test
// both go through CoverQuadPixel, so a sprite is hit exactly where it is drawn.
#pragma once

#include <cstdint>

#include "sprite/sprite_record.h"

namespace fenno {

// A record's quad in target pixels, prepared once per sprite.
struct QuadShape {
  float x[4] = {};
  float y[4] = {};
  float u[4] = {};
  float v[4] = {};
  float w[4] = {};
  bool perspective = false;
  bool rotated = false;
  bool empty = true;  // a triangle's doubled area is below the limit
  // The bounding box, right and bottom excluded.
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// The record's corners and texture coordinates with the offset added to x and y.
QuadShape PrepareQuad(const CSpriteRecord& record, int32_t offsetX, int32_t offsetY);

// True when the quad covers the pixel. With a texel asked for, also the surface
// position (texels of a width x height surface) the pixel shows.
bool CoverQuadPixel(const QuadShape& quad, int32_t px, int32_t py, int32_t width, int32_t height,
                    int32_t* texelX, int32_t* texelY);

}  // namespace fenno
