// The small value helpers every 3D drawer shares, on common/vecmath.h's types:
// row-major matrices applied to row vectors, single-precision arithmetic in the
// order the engine computes it.
#pragma once

#include <cstdint>

#include "common/vecmath.h"

namespace harroengine {

// Lexicographic on x, then y, then z: a total order for sorting and deduplicating
// points (NaN aside).
bool Vec3GreaterXYZ(const common::Vec3& a, const common::Vec3& b);
bool Vec3LessXYZ(const common::Vec3& a, const common::Vec3& b);

// (x, y, z, 1) * m in place, divided by w unless w is 1. At w = 0 the point keeps
// its old value, where common::TransformCoord gives the undivided product. Inline: the
// particles place every one of theirs through it each frame.
inline void Vec3TransformCoord(common::Vec3& point, const common::Matrix4& m) {
  const common::Vec4 h = common::TransformVector4(m, {point.x, point.y, point.z, 1.0f});
  if (h.w == 0.0f) return;
  if (h.w == 1.0f) {
    point = {h.x, h.y, h.z};
    return;
  }
  const float scale = 1.0f / h.w;
  point = {h.x * scale, h.y * scale, h.z * scale};
}

// The unit vector; a vector of length exactly 0 comes back unchanged.
inline common::Vec3 Vec3Normalize(const common::Vec3& v) {
  common::Vec3 unit = v;
  common::NormalizeVector3(unit);
  return unit;
}

bool Vec4NotEqual(const common::Vec4& a, const common::Vec4& b);

// 0xAARRGGBB; each channel is value * 255 truncated toward zero, clamped to 0..255
// (NaN counts as 0).
uint32_t ColorToARGB(float r, float g, float b, float a);

// One end of a debug line (a CLine holds two).
class CPoint {
 public:
  CPoint() = default;
  CPoint(float px, float py, float pz, uint32_t argb) : x(px), y(py), z(pz), color(argb) {}
  virtual ~CPoint() = default;

  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  uint32_t color = 0xFFFFFFFF;
};

using common::MatrixIdentity;
void MatrixIdentity(common::Matrix4& m);
// The sixteen values in row order: m00 m01 m02 m03, m10 ...
void MatrixSet(common::Matrix4& m, float m00, float m01, float m02, float m03, float m10, float m11,
               float m12, float m13, float m20, float m21, float m22, float m23, float m30,
               float m31, float m32, float m33);
// out = a * b (a applied first); out may be a or b.
void MatrixMultiply(const common::Matrix4& a, const common::Matrix4& b, common::Matrix4& out);

}  // namespace harroengine
