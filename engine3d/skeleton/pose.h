// Rigid poses of the 3D side: a rotation plus a translation (no scale, despite
// the name), as a quaternion pair or as a unit dual quaternion. Everything follows
// common/vecmath.h: quaternions (x, y, z, w), row-major matrices on row vectors,
// A then B written A * B. Plain float value maths, no allocation; inline, as the
// skeleton and the motions use it per bone every frame.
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

namespace posedetail {

inline void SetFourthRow(common::Matrix4& m, float x, float y, float z) {
  m.at(3, 0) = x;
  m.at(3, 1) = y;
  m.at(3, 2) = z;
  m.at(3, 3) = 1.0f;
}

}  // namespace posedetail

inline CSQT CSQT::Interpolate(const CSQT& a, const CSQT& b, float t) {
  CSQT out;
  out.translation = {a.translation.x + (b.translation.x - a.translation.x) * t,
                     a.translation.y + (b.translation.y - a.translation.y) * t,
                     a.translation.z + (b.translation.z - a.translation.z) * t};
  // common's slerp yields its second argument at t = 0 and negates its first on
  // the far side, so b goes first to keep a at t = 0 and flip b, not a.
  out.rotation = common::QuaternionSlerp(b.rotation, a.rotation, t);
  return out;
}

inline common::Matrix4 CSQT::ToMatrix(const CSQT& pose) {
  common::Matrix4 m = common::MatrixFromQuaternion(pose.rotation);
  posedetail::SetFourthRow(m, pose.translation.x, pose.translation.y, pose.translation.z);
  return m;
}

inline common::Matrix4 CSQT::ToMatrixTranslateFirst(const CSQT& pose) {
  common::Matrix4 m = common::MatrixFromQuaternion(pose.rotation);
  const common::Vec3& t = pose.translation;
  posedetail::SetFourthRow(m, t.x * m.at(0, 0) + t.y * m.at(1, 0) + t.z * m.at(2, 0),
                           t.x * m.at(0, 1) + t.y * m.at(1, 1) + t.z * m.at(2, 1),
                           t.x * m.at(0, 2) + t.y * m.at(1, 2) + t.z * m.at(2, 2));
  return m;
}

inline CDualQuaternion CSQT::ToDualQuaternion(const CSQT& pose) {
  return CDualQuaternion::FromRotationTranslation(pose.rotation, pose.translation);
}

inline CDualQuaternion CDualQuaternion::FromRotationTranslation(const common::Quaternion& rotation,
                                                                const common::Vec3& translation) {
  const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
  const float tx = translation.x, ty = translation.y, tz = translation.z;
  return {rotation,
          {0.5f * (w * tx + z * ty - y * tz), 0.5f * (w * ty + x * tz - z * tx),
           0.5f * (w * tz + y * tx - x * ty), -0.5f * (x * tx + y * ty + z * tz)}};
}

inline CDualQuaternion CDualQuaternion::Multiply(const CDualQuaternion& a,
                                                 const CDualQuaternion& b) {
  const common::Quaternion d1 = common::QuaternionMultiply(a.real, b.dual);
  const common::Quaternion d2 = common::QuaternionMultiply(a.dual, b.real);
  return {common::QuaternionMultiply(a.real, b.real),
          {d1.x + d2.x, d1.y + d2.y, d1.z + d2.z, d1.w + d2.w}};
}

// The rotation matrix of the real part (not normalised) with the translation in
// the fourth row; for ToDualQuaternion(p) it equals CSQT::ToMatrix(p).
inline common::Matrix4 MatrixFromDualQuaternion(const CDualQuaternion& dq) {
  const common::Quaternion& r = dq.real;
  const common::Quaternion& d = dq.dual;
  common::Matrix4 m = common::MatrixFromQuaternion(r);
  posedetail::SetFourthRow(m, 2.0f * (r.w * d.x - d.w * r.x + d.z * r.y - d.y * r.z),
                           2.0f * (r.w * d.y - d.w * r.y + d.x * r.z - d.z * r.x),
                           2.0f * (r.w * d.z - d.w * r.z + d.y * r.x - d.x * r.y));
  return m;
}

}  // namespace harroengine
