// The small 3D math library. Matrices are row-major (element (r, c) at 4r + c)
// and vectors are rows multiplied on the left (v' = v * M), so a translation sits
// in row 3 and A * B applies A first, then B. Quaternions are (x, y, z, w) with w
// the scalar part. Matrix rotations and Euler angles are in degrees; the axis-angle
// quaternion takes radians.
#pragma once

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

Vec3 CrossProduct3(const Vec3& a, const Vec3& b);
// A zero vector is left unchanged.
void NormalizeVector3(Vec3& v);

Matrix4 MatrixIdentity();
// a becomes a * b; b may be a itself.
void MultiplyMatrix4x4InPlace(Matrix4& a, const Matrix4& b);
// (p, 1) * m, divided by w unless w is exactly 0 or 1.
Vec3 TransformCoord(const Matrix4& m, const Vec3& p);
Vec4 TransformVector4(const Matrix4& m, const Vec4& v);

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
Quaternion QuaternionMultiply(const Quaternion& first, const Quaternion& then);
Matrix4 MatrixFromQuaternion(const Quaternion& q);
Quaternion QuaternionFromMatrix(const Matrix4& m);
// The rotation about X, then Y, then Z.
Quaternion QuaternionFromEulerDegrees(float x, float y, float z);
// (x, y, z) in degrees; finite also at y = +-90.
Vec3 QuaternionToEulerDegrees(const Quaternion& q);

// atZero + (atOne - atZero) * t per component; not normalised.
Quaternion QuaternionLerp(const Quaternion& atOne, const Quaternion& atZero, float t);
// The spherical blend along the shorter arc (atOne is negated when the two lie on
// opposite sides); nearly equal quaternions (cosine >= 0.95) blend linearly.
Quaternion QuaternionSlerp(const Quaternion& atOne, const Quaternion& atZero, float t);

// The unit normal of (p1 - p0) x (p2 - p0); zero for a degenerate triangle.
Vec3 TriangleNormal(const Vec3& p0, const Vec3& p1, const Vec3& p2);
// The point where the segment p0-p1 (ends included) meets the plane; false when
// it is parallel or misses.
bool IntersectSegmentPlane(const Vec3& p0, const Vec3& p1, const Plane& plane, Vec3& point);

}  // namespace common
