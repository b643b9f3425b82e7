/*
 * Blends rigid poses and converts them between rotation plus translation, dual quaternion and
 * matrix. A bone's pose goes through ToDualQuaternion, is chained to its parent by Multiply and
 * ends in MatrixFromDualQuaternion, which takes back the factor of one half that
 * FromRotationTranslation put into the dual part. The functions share no state, but the order of
 * arguments matters wherever two rotations are multiplied. Rotations must be unit quaternions for
 * a translation to come back at its own length.
 */
#include "engine3d/skeleton/pose.h"

namespace harroengine {

namespace {

void SetFourthRow(common::Matrix4& m, float x, float y, float z) {
  m.at(3, 0) = x;
  m.at(3, 1) = y;
  m.at(3, 2) = z;
  m.at(3, 3) = 1.0f;
}

}  // namespace

CSQT CSQT::Interpolate(const CSQT& a, const CSQT& b, float t) {
  CSQT out;
  // Outside 0 to 1 this extrapolates: from 2 to 6, t = 0.25 gives 3 and t = 1.5 gives 8.
  out.translation = {a.translation.x + (b.translation.x - a.translation.x) * t,
                     a.translation.y + (b.translation.y - a.translation.y) * t,
                     a.translation.z + (b.translation.z - a.translation.z) * t};
  // common's slerp yields its second argument at t = 0 and negates its first on
  // the far side, so b goes first to keep a at t = 0 and flip b, not a.
  out.rotation = common::QuaternionSlerp(b.rotation, a.rotation, t);
  return out;
}

common::Matrix4 CSQT::ToMatrix(const CSQT& pose) {
  common::Matrix4 m = common::MatrixFromQuaternion(pose.rotation);
  SetFourthRow(m, pose.translation.x, pose.translation.y, pose.translation.z);
  return m;
}

common::Matrix4 CSQT::ToMatrixTranslateFirst(const CSQT& pose) {
  common::Matrix4 m = common::MatrixFromQuaternion(pose.rotation);
  const common::Vec3& t = pose.translation;
  // The translation as a row vector times the rotation matrix. For (1, 0, 0) the fourth row
  // becomes the matrix's first row, where ToMatrix would keep (1, 0, 0).
  SetFourthRow(m, t.x * m.at(0, 0) + t.y * m.at(1, 0) + t.z * m.at(2, 0),
               t.x * m.at(0, 1) + t.y * m.at(1, 1) + t.z * m.at(2, 1),
               t.x * m.at(0, 2) + t.y * m.at(1, 2) + t.z * m.at(2, 2));
  return m;
}

CDualQuaternion CSQT::ToDualQuaternion(const CSQT& pose) {
  return CDualQuaternion::FromRotationTranslation(pose.rotation, pose.translation);
}

CDualQuaternion CDualQuaternion::FromRotationTranslation(const common::Quaternion& rotation,
                                                         const common::Vec3& translation) {
  const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
  const float tx = translation.x, ty = translation.y, tz = translation.z;
  // With no rotation (w = 1) a translation of (2, 4, 6) gives the dual part (1, 2, 3, 0).
  return {rotation,
          {0.5f * (w * tx + z * ty - y * tz), 0.5f * (w * ty + x * tz - z * tx),
           0.5f * (w * tz + y * tx - x * ty), -0.5f * (x * tx + y * ty + z * tz)}};
}

// The product of (real + e dual) pairs with e * e = 0: the dual part is the sum of the two mixed
// products, and dual times dual drops out.
CDualQuaternion CDualQuaternion::Multiply(const CDualQuaternion& a, const CDualQuaternion& b) {
  const common::Quaternion d1 = common::QuaternionMultiply(a.real, b.dual);
  const common::Quaternion d2 = common::QuaternionMultiply(a.dual, b.real);
  return {common::QuaternionMultiply(a.real, b.real),
          {d1.x + d2.x, d1.y + d2.y, d1.z + d2.z, d1.w + d2.w}};
}

common::Matrix4 MatrixFromDualQuaternion(const CDualQuaternion& dq) {
  const common::Quaternion& r = dq.real;
  const common::Quaternion& d = dq.dual;
  common::Matrix4 m = common::MatrixFromQuaternion(r);
  // Twice the dual part times the conjugate of the real part, which gives back the translation: an
  // unrotated dual of (1, 2, 3, 0) returns (2, 4, 6). A real part of length k would scale it by k
  // squared.
  SetFourthRow(m, 2.0f * (r.w * d.x - d.w * r.x + d.z * r.y - d.y * r.z),
               2.0f * (r.w * d.y - d.w * r.y + d.x * r.z - d.z * r.x),
               2.0f * (r.w * d.z - d.w * r.z + d.y * r.x - d.x * r.y));
  return m;
}

}  // namespace harroengine
