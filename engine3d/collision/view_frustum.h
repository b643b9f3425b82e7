// The six planes of a camera's view volume, each with its normal pointing inside:
// 0 left, 1 right, 2 top, 3 bottom, 4 near, 5 far. The camera code builds them;
// the path finder only reads them, so it needs nothing above this floor.
#pragma once

#include <array>

#include "common/vecmath.h"

namespace harroengine {

struct CViewFrustum {
  std::array<common::Plane, 6> planes{};
};

// On the inner side (distance >= 0) of all six planes.
inline bool IsPointInFrustum(const CViewFrustum& frustum, const common::Vec3& p) {
  for (const common::Plane& plane : frustum.planes) {
    if (!(plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d >= 0.0f)) return false;
  }
  return true;
}

}  // namespace harroengine
