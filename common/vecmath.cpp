/*
 * Builds the row-vector matrices for moves, turns and views, inverts matrices, and converts
 * rotations between matrix, quaternion and Euler form. The Euler conversions go through a matrix
 * in both directions, so their angle order and signs depend on the layout of the rotation builders
 * here and must change together with them. Inversion works up from 3x3 determinants through signed
 * cofactors. The functions share no state, and bad input shows in the result rather than as an
 * error.
 */
#include "common/vecmath.h"

#include <algorithm>
#include <cmath>

namespace common {

namespace {

// The engine's own pi and order of operations: multiply first, divide second.
constexpr float kPi = 3.1415927f;

float ToRadians(float degrees) {
  return degrees * kPi / 180.0f;
}
float ToDegrees(float radians) {
  return radians * 180.0f / kPi;
}

Vec3 Subtract(const Vec3& a, const Vec3& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot3(const Vec3& a, const Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

Matrix4 FromRows(float r00, float r01, float r02, float r03, float r10, float r11, float r12,
                 float r13, float r20, float r21, float r22, float r23, float r30, float r31,
                 float r32, float r33) {
  return Matrix4{{r00, r01, r02, r03, r10, r11, r12, r13, r20, r21, r22, r23, r30, r31, r32, r33}};
}

// The determinant of m without row `row` and column `column`.
float Minor(const Matrix4& m, int row, int column) {
  // Exactly one index of four is skipped in each list, so three remain; a `row` or `column`
  // outside 0 to 3 would skip none and write past the arrays.
  int rows[3], columns[3];
  for (int k = 0, r = 0, c = 0; k < 4; ++k) {
    if (k != row) rows[r++] = k;
    if (k != column) columns[c++] = k;
  }
  auto e = [&](int r, int c) { return m.at(rows[r], columns[c]); };
  return Determinant3x3(e(0, 0), e(1, 0), e(2, 0), e(0, 1), e(1, 1), e(2, 1), e(0, 2), e(1, 2),
                        e(2, 2));
}

float Cofactor(const Matrix4& m, int row, int column) {
  const float minor = Minor(m, row, column);
  return (row + column) % 2 == 0 ? minor : -minor;
}

}  // namespace

Matrix4 MatrixTranslation(const Vec3& t) {
  return FromRows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1);
}

// A positive angle turns +Y towards +Z: at 90 degrees (0, 1, 0) picks out row 1 and becomes (0, 0,
// 1).
Matrix4 MatrixRotationX(float degrees) {
  const float r = ToRadians(degrees), c = std::cos(r), s = std::sin(r);
  return FromRows(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

Matrix4 MatrixRotationY(float degrees) {
  const float r = ToRadians(degrees), c = std::cos(r), s = std::sin(r);
  return FromRows(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

Matrix4 MatrixRotationZ(float degrees) {
  const float r = ToRadians(degrees), c = std::cos(r), s = std::sin(r);
  return FromRows(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// The axes fill the columns, so a point's dot products with them become its view coordinates, and
// row 3 brings `eye` to the origin. If `up` is parallel to the view direction, x and y stay zero
// and the matrix cannot be inverted.
Matrix4 MatrixLookAtLH(const Vec3& eye, const Vec3& target, const Vec3& up) {
  Vec3 z = Subtract(target, eye);
  NormalizeVector3(z);
  Vec3 x = CrossProduct3(up, z);
  NormalizeVector3(x);
  const Vec3 y = CrossProduct3(z, x);
  return FromRows(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -Dot3(x, eye),
                  -Dot3(y, eye), -Dot3(z, eye), 1);
}

float Determinant3x3(float a, float b, float c, float d, float e, float f, float g, float h,
                     float i) {
  return a * (e * i - f * h) - d * (b * i - c * h) + g * (b * f - c * e);
}

Matrix4 MatrixInverse(const Matrix4& m) {
  float cofactors[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) cofactors[4 * r + c] = Cofactor(m, r, c);
  }
  const float determinant = m.at(0, 0) * cofactors[0] + m.at(0, 1) * cofactors[1] +
                            m.at(0, 2) * cofactors[2] + m.at(0, 3) * cofactors[3];
  const float scale = 1.0f / determinant;
  Matrix4 inverse;
  for (int r = 0; r < 4; ++r) {
    // The swapped indices transpose the cofactors.
    for (int c = 0; c < 4; ++c) inverse.at(r, c) = cofactors[4 * c + r] * scale;  // adjugate
  }
  return inverse;
}

Quaternion QuaternionFromAxisAngle(const Vec3& axis, float radians) {
  const float lengthSquared = Dot3(axis, axis);
  if (lengthSquared <= 0.0f) return {0, 0, 0, 0};
  // Dividing by the length lets the axis have any non-zero length.
  const float scale = std::sin(radians / 2.0f) / std::sqrt(lengthSquared);
  return {axis.x * scale, axis.y * scale, axis.z * scale, std::cos(radians / 2.0f)};
}

Quaternion QuaternionFromMatrix(const Matrix4& m) {
  // The fourth diagonal element is part of the trace, so the test is against 1.
  const float trace = m.at(0, 0) + m.at(1, 1) + m.at(2, 2) + m.at(3, 3);
  if (trace >= 1.0f) {
    // For a pure rotation the trace is 4w², so s is 4w; the identity has trace 4, giving s = 4 and
    // w = 1.
    const float s = 2.0f * std::sqrt(trace);
    return {(m.at(1, 2) - m.at(2, 1)) / s, (m.at(2, 0) - m.at(0, 2)) / s,
            (m.at(0, 1) - m.at(1, 0)) / s, s / 4.0f};
  }
  // Starting from the largest diagonal element keeps s well away from zero. A half turn about X
  // has diagonal (1, -1, -1, 1) and trace 0: i is 0, s is 4 and x is 1.
  int i = m.at(1, 1) >= m.at(0, 0) ? 1 : 0;  // a tie goes to 1
  if (m.at(2, 2) > m.at(i, i)) i = 2;
  const int j = (i + 1) % 3;
  const int k = (j + 1) % 3;
  const float s = 2.0f * std::sqrt(m.at(i, i) - m.at(j, j) - m.at(k, k) + 1.0f);
  float v[3];
  v[i] = s / 4.0f;
  v[j] = (m.at(i, j) + m.at(j, i)) / s;
  v[k] = (m.at(i, k) + m.at(k, i)) / s;
  return {v[0], v[1], v[2], (m.at(j, k) - m.at(k, j)) / s};
}

Quaternion QuaternionFromEulerDegrees(float x, float y, float z) {
  Matrix4 m = MatrixRotationX(x);
  MultiplyMatrix4x4InPlace(m, MatrixRotationY(y));
  MultiplyMatrix4x4InPlace(m, MatrixRotationZ(z));
  return QuaternionFromMatrix(m);
}

// Expects a unit quaternion, since MatrixFromQuaternion does not normalise. The elements read are
// those of X * Y * Z, where (0, 2) is -sin y.
Vec3 QuaternionToEulerDegrees(const Quaternion& q) {
  const Matrix4 m = MatrixFromQuaternion(q);
  // Rounding can push the sine a hair past 1 at +-90 degrees, where asin has no value.
  const float y = std::asin(std::clamp(-m.at(0, 2), -1.0f, 1.0f));
  float c = std::cos(y);
  // The four elements below share the factor cos y; an exact zero would make 0 / 0.
  if (c == 0.0f) c = 0.0001f;
  const float x = std::atan2(m.at(1, 2) / c, m.at(2, 2) / c);
  const float z = std::atan2(m.at(0, 1) / c, m.at(0, 0) / c);
  return {ToDegrees(x), ToDegrees(y), ToDegrees(z)};
}

// Swapping two corners flips the normal.
Vec3 TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  Vec3 n = CrossProduct3(Subtract(p1, p0), Subtract(p2, p0));
  NormalizeVector3(n);
  return n;
}

bool IntersectSegmentPlane(const Vec3& p0, const Vec3& p1, const Plane& plane, Vec3& point) {
  const Vec3 normal{plane.a, plane.b, plane.c};
  const Vec3 delta = Subtract(p0, p1);
  const float g = Dot3(normal, delta);
  if (g == 0.0f) return false;
  // u runs from 0 at p1 to 1 at p0. For the plane z = 0 with p0.z = 3 and p1.z = -1, g is 4 and u
  // is 0.25. The plane's normal need not be unit length, as its scale cancels.
  const float u = (-plane.d - Dot3(normal, p1)) / g;
  if (u < 0.0f || u > 1.0f) return false;
  point = {p1.x + delta.x * u, p1.y + delta.y * u, p1.z + delta.z * u};
  return true;
}

}  // namespace common
