// The small 3D math library. Matrices are row-major (element (r, c) at 4r + c)
// and vectors are rows multiplied on the left (v' = v * M), so a translation sits
// in row 3 and A * B applies A first, then B. Quaternions are (x, y, z, w) with w
// the scalar part. Matrix rotations and Euler angles are in degrees; the axis-angle
// quaternion takes radians. The small products are inline: the skeleton and the
// skinning call them per bone and per vertex every frame.
#pragma once

#include <cmath>
#include <cstring>

namespace common {

struct Vec3 {
  float x, y, z;
};

struct Vec4 {
  float x, y, z, w;
};

struct Matrix4 {
  float m[16];
  float& at(int row, int column) { return m[4 * row + column]; }
  float at(int row, int column) const { return m[4 * row + column]; }
};

struct Quaternion {
  float x, y, z, w;
};

// a*x + b*y + c*z + d = 0
struct Plane {
  float a, b, c, d;
};

inline Vec3 CrossProduct3(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float DotProduct3(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Subtract3(const Vec3& a, const Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// A zero vector is left unchanged.
inline void NormalizeVector3(Vec3& v) {
  const float length = std::sqrt(DotProduct3(v, v));
  if (length == 0.0f) return;
  const float scale = 1.0f / length;
  v = {v.x * scale, v.y * scale, v.z * scale};
}

inline Matrix4 MatrixIdentity() {
  return Matrix4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}
// a becomes a * b; b may be a itself.
inline void MultiplyMatrix4x4InPlace(Matrix4& a, const Matrix4& b) {
  // Each row of the product is the rows of b scaled and added in turn: the same
  // sums in the same order as element by element, four elements at a time.
  using Float4 = float __attribute__((vector_size(16)));
  Float4 rows[4];
  std::memcpy(rows, b.m, sizeof rows);
  Matrix4 product;
  for (int r = 0; r < 4; ++r) {
    const Float4 sum =
        a.at(r, 0) * rows[0] + a.at(r, 1) * rows[1] + a.at(r, 2) * rows[2] + a.at(r, 3) * rows[3];
    std::memcpy(&product.m[4 * r], &sum, sizeof sum);
  }
  a = product;
}
inline Vec4 TransformVector4(const Matrix4& m, const Vec4& v) {
  return {v.x * m.at(0, 0) + v.y * m.at(1, 0) + v.z * m.at(2, 0) + v.w * m.at(3, 0),
          v.x * m.at(0, 1) + v.y * m.at(1, 1) + v.z * m.at(2, 1) + v.w * m.at(3, 1),
          v.x * m.at(0, 2) + v.y * m.at(1, 2) + v.z * m.at(2, 2) + v.w * m.at(3, 2),
          v.x * m.at(0, 3) + v.y * m.at(1, 3) + v.z * m.at(2, 3) + v.w * m.at(3, 3)};
}
// (p, 1) * m, divided by w unless w is exactly 0 or 1.
inline Vec3 TransformCoord(const Matrix4& m, const Vec3& p) {
  const Vec4 h = TransformVector4(m, {p.x, p.y, p.z, 1.0f});
  if (h.w == 0.0f || h.w == 1.0f) return {h.x, h.y, h.z};
  const float scale = 1.0f / h.w;
  return {h.x * scale, h.y * scale, h.z * scale};
}

Matrix4 MatrixTranslation(const Vec3& t);
Matrix4 MatrixRotationX(float degrees);
Matrix4 MatrixRotationY(float degrees);
Matrix4 MatrixRotationZ(float degrees);
// Left-handed view matrix looking from `eye` at `target`.
Matrix4 MatrixLookAtLH(const Vec3& eye, const Vec3& target, const Vec3& up);

// The nine floats are the three columns one after another.
float Determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h,
                     float i);
// By cofactors; a singular matrix gives non-finite elements.
Matrix4 MatrixInverse(const Matrix4& m);

// A zero axis gives (0, 0, 0, 0), not the identity.
Quaternion QuaternionFromAxisAngle(const Vec3& axis, float radians);
// The rotation `first` followed by `then` (the Hamilton product then * first).
inline Quaternion QuaternionMultiply(const Quaternion& first, const Quaternion& then) {
  // Lane by lane the sums
  //   x = b.w a.x + a.w b.x + b.y a.z - b.z a.y    (y and z turn x, y, z round)
  //   w = a.w b.w - a.x b.x - a.y b.y - a.z b.z
  // in that order, w's first two differences written as sums of negated products.
  using Float4 = float __attribute__((vector_size(16)));
  const Quaternion& a = first;
  const Quaternion& b = then;
  const Float4 t1 = b.w * Float4{a.x, a.y, a.z, a.w};
  const Float4 t2 = Float4{a.w, a.w, a.w, -a.x} * Float4{b.x, b.y, b.z, b.x};
  const Float4 t3 = Float4{a.z, a.x, a.y, -a.y} * Float4{b.y, b.z, b.x, b.y};
  const Float4 t4 = Float4{a.y, a.z, a.x, a.z} * Float4{b.z, b.x, b.y, b.z};
  const Float4 q = t1 + t2 + t3 - t4;
  return {q[0], q[1], q[2], q[3]};
}
inline Matrix4 MatrixFromQuaternion(const Quaternion& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return Matrix4{{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,  //
                  2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,  //
                  2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,  //
                  0, 0, 0, 1}};
}
Quaternion QuaternionFromMatrix(const Matrix4& m);
// The rotation about X, then Y, then Z.
Quaternion QuaternionFromEulerDegrees(float x, float y, float z);
// (x, y, z) in degrees; finite also at y = +-90.
Vec3 QuaternionToEulerDegrees(const Quaternion& q);

// atZero + (atOne - atZero) * t per component; not normalised.
inline Quaternion QuaternionLerp(const Quaternion& atOne, const Quaternion& atZero, float t) {
  const Quaternion& a = atOne;
  const Quaternion& b = atZero;
  return {b.x + (a.x - b.x) * t, b.y + (a.y - b.y) * t, b.z + (a.z - b.z) * t,
          b.w + (a.w - b.w) * t};
}
// The spherical blend along the shorter arc (atOne is negated when the two lie on
// opposite sides); nearly equal quaternions (cosine >= 0.95) blend linearly.
inline Quaternion QuaternionSlerp(const Quaternion& atOne, const Quaternion& atZero, float t) {
  Quaternion a = atOne;
  const Quaternion& b = atZero;
  float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (cosine < 0.0f) {
    a = {-a.x, -a.y, -a.z, -a.w};
    cosine = -cosine;
  }
  if (cosine >= 0.95f) return QuaternionLerp(a, b, t);
  const float theta = std::acos(cosine);
  const float sinTheta = std::sin(theta);
  const float wa = std::sin(t * theta) / sinTheta;
  const float wb = std::sin((1.0f - t) * theta) / sinTheta;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// The unit normal of (p1 - p0) x (p2 - p0); zero for a degenerate triangle.
Vec3 TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2);
// The point where the segment p0-p1 (ends included) meets the plane; false when
// it is parallel or misses.
bool IntersectSegmentPlane(const Vec3& p0, const Vec3& p1, const Plane& plane, Vec3& point);

}  // namespace common
