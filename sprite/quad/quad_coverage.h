// Which target pixels a free quad covers and which texel each one shows, by the
// set-up and stepping of the quad routines themselves (sprite/quad/quad_scan.h),
// so a sprite is hit exactly where it is drawn.
#pragma once

#include <cstdint>

#include "sprite/quad/quad_routines.h"

namespace fenno {

// A quad in target pixels, prepared once per sprite (PrepareQuad in
// sprite/transformed_sprite.h).
struct QuadShape {
  QuadCorner corners[4] = {};
  float u[3] = {};
  float v[3] = {};
  bool perspective = false;
  bool rotated = false;
};

// True when the quad's routine writes the pixel on a target whose clip starts at
// (0, 0). With a texel asked for, also the nearest texel (of a width x height
// surface) the pixel shows.
bool CoverQuadPixel(const QuadShape& quad, int32_t px, int32_t py, int32_t width, int32_t height,
                    int32_t* texelX, int32_t* texelY);

}  // namespace fenno
