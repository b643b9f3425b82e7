// Rigid poses of the 3D side: a rotation plus a translation (no scale, despite
// the name), as a quaternion pair or as a unit dual quaternion. Everything follows
// common/vecmath.h: quaternions (x, y, z, w), row-major matrices on row vectors,
// A then B written A * B. Plain float value maths, no allocation.
#pragma once

#include "common/vecmath.h"

namespace harroengine {

class CDualQuaternion;

// A local pose: rotate by `rotation`, then move by `translation`.
class CSQT {
 public:
  CSQT() = default;
  CSQT(const common::Quaternion& r, const common::Vec3& t) : rotation(r), translation(t) {}
  virtual ~CSQT() = default;
  CSQT(const CSQT&) = default;
  CSQT& operator=(const CSQT&) = default;

  // a at t = 0, b at t = 1; t is not clamped. The rotation takes the shorter arc
  // and blends linearly, unnormalised, when the two are close (cosine >= 0.95).
  static CSQT Interpolate(const CSQT& a, const CSQT& b, float t);
  // Rotation, then translation: the rotation matrix with (t, 1) as its fourth row.
  static common::Matrix4 ToMatrix(const CSQT& pose);
  // Translation, then rotation: the fourth row is the translation turned.
  static common::Matrix4 ToMatrixTranslateFirst(const CSQT& pose);
  static CDualQuaternion ToDualQuaternion(const CSQT& pose);

  common::Quaternion rotation{0.0f, 0.0f, 0.0f, 1.0f};
  common::Vec3 translation{0.0f, 0.0f, 0.0f};
};

// The rigid transform p -> r p r* + t held as real = r, dual = 1/2 (t, 0) (x) r.
class CDualQuaternion {
 public:
  CDualQuaternion() = default;
  CDualQuaternion(const common::Quaternion& r, const common::Quaternion& d) : real(r), dual(d) {}
  virtual ~CDualQuaternion() = default;
  CDualQuaternion(const CDualQuaternion&) = default;
  CDualQuaternion& operator=(const CDualQuaternion&) = default;

  // Rotates, then translates.
  static CDualQuaternion FromRotationTranslation(const common::Quaternion& rotation,
                                                 const common::Vec3& translation);
  // a first, then b (the skeleton passes a bone's local pose, then its parent's
  // world pose).
  static CDualQuaternion Multiply(const CDualQuaternion& a, const CDualQuaternion& b);

  common::Quaternion real{0.0f, 0.0f, 0.0f, 1.0f};
  common::Quaternion dual{0.0f, 0.0f, 0.0f, 0.0f};
};

// The rotation matrix of the real part (not normalised) with the translation in
// the fourth row; for ToDualQuaternion(p) it equals CSQT::ToMatrix(p).
common::Matrix4 MatrixFromDualQuaternion(const CDualQuaternion& dq);

}  // namespace harroengine
