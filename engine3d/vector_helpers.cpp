/*
 * Small vector, colour and matrix helpers without shared state. The two orderings share one
 * lexicographic comparison and differ only in the test they pass to it.
 */
#include "engine3d/vector_helpers.h"

namespace harroengine {
namespace {

// Each comparison decides on the first axis where the two differ.
template <typename Before>
bool CompareXYZ(const common::Vec3& a, const common::Vec3& b, Before before) {
  // Testing both directions tells a tie from a decision; only a tie moves on to the next axis.
  if (before(a.x, b.x)) return true;
  if (before(b.x, a.x)) return false;
  if (before(a.y, b.y)) return true;
  if (before(b.y, a.y)) return false;
  return before(a.z, b.z);
}

uint32_t ColorChannel(float value) {
  const float scaled = value * 255.0f;
  // Written as a negation so that NaN also gives 0 and never reaches the integer cast.
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  // The fraction is dropped: 0.5 becomes 127.5, then 127.
  return static_cast<uint32_t>(scaled);
}

}  // namespace

bool Vec3GreaterXYZ(const common::Vec3& a, const common::Vec3& b) {
  return CompareXYZ(a, b, [](float p, float q) { return p > q; });
}

bool Vec3LessXYZ(const common::Vec3& a, const common::Vec3& b) {
  return CompareXYZ(a, b, [](float p, float q) { return p < q; });
}

bool Vec4NotEqual(const common::Vec4& a, const common::Vec4& b) {
  return a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w;
}

uint32_t ColorToARGB(float r, float g, float b, float a) {
  // Alpha takes the top byte: opaque red gives 0xFFFF0000.
  return ColorChannel(a) << 24 | ColorChannel(r) << 16 | ColorChannel(g) << 8 | ColorChannel(b);
}

void MatrixIdentity(common::Matrix4& m) {
  m = common::MatrixIdentity();
}

void MatrixSet(common::Matrix4& m, float m00, float m01, float m02, float m03, float m10, float m11,
               float m12, float m13, float m20, float m21, float m22, float m23, float m30,
               float m31, float m32, float m33) {
  m = common::Matrix4{
      {m00, m01, m02, m03, m10, m11, m12, m13, m20, m21, m22, m23, m30, m31, m32, m33}};
}

void MatrixMultiply(const common::Matrix4& a, const common::Matrix4& b, common::Matrix4& out) {
  // Working on a copy lets out be the same matrix as a or b.
  common::Matrix4 product = a;
  common::MultiplyMatrix4x4InPlace(product, b);
  out = product;
}

}  // namespace harroengine
