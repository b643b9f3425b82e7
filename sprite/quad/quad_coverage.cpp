#include "sprite/quad/quad_coverage.h"

#include <algorithm>

#include "sprite/quad/quad_scan.h"

namespace fenno {

namespace {

// Beyond any target: the walk to a pixel stays short.
constexpr int32_t kFarthestPixel = 1 << 16;

template <bool kRotated, bool kPerspective>
bool Cover(const QuadShape& shape, int32_t px, int32_t py, int32_t width, int32_t height,
           int32_t* texelX, int32_t* texelY) {
  if (px >= kFarthestPixel || py >= kFarthestPixel) return false;
  QuadInputs in{};
  std::copy(std::begin(shape.corners), std::end(shape.corners), in.corners);
  std::copy(std::begin(shape.u), std::end(shape.u), in.u);
  std::copy(std::begin(shape.v), std::end(shape.v), in.v);
  // The drawing's clip starts at (0, 0): the box, and with it every running
  // weight, starts where it does there. A pixel left of or above it has a clip
  // of its own.
  const SpriteRect clip{std::min(px, 0), std::min(py, 0), px < 0 ? 1 : px + 1, py < 0 ? 1 : py + 1};
  quad::QuadScan<kRotated, kPerspective> scan;
  if (!scan.Prepare(in, clip)) return false;
  if (px < scan.xs || px >= scan.xe || py < scan.ys || py >= scan.ye) return false;
  for (int32_t y = scan.ys; y < py; ++y) scan.NextRow();
  scan.StartRow();
  for (int32_t x = scan.xs; x < px; ++x) scan.Step();
  if (!scan.Inside()) return false;
  if (texelX != nullptr && texelY != nullptr) {
    float u, v;
    scan.Coordinate(u, v);
    *texelX = quad::NearestIndex(u, static_cast<float>(std::max(width - 1, 0)));
    *texelY = quad::NearestIndex(v, static_cast<float>(std::max(height - 1, 0)));
  }
  return true;
}

}  // namespace

bool CoverQuadPixel(const QuadShape& quad, int32_t px, int32_t py, int32_t width, int32_t height,
                    int32_t* texelX, int32_t* texelY) {
  if (quad.rotated) {
    return quad.perspective ? Cover<true, true>(quad, px, py, width, height, texelX, texelY)
                            : Cover<true, false>(quad, px, py, width, height, texelX, texelY);
  }
  return quad.perspective ? Cover<false, true>(quad, px, py, width, height, texelX, texelY)
                          : Cover<false, false>(quad, px, py, width, height, texelX, texelY);
}

}  // namespace fenno
