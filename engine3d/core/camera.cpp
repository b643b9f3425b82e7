#include "engine3d/core/camera.h"

#include <cmath>

#include "engine3d/collision/collision_grid.h"
#include "engine3d/model/poly_data.h"

namespace harroengine {
namespace {

// The projection's angle conversion is in double precision; the frustum's in single.
constexpr double kPiDouble = 3.141592653589793;
constexpr float kPiSingle = 3.1415927f;

common::Matrix4 Rows(float m00, float m11, float m22, float m23, float m32, float m33) {
  common::Matrix4 m{};
  m.at(0, 0) = m00;
  m.at(1, 1) = m11;
  m.at(2, 2) = m22;
  m.at(2, 3) = m23;
  m.at(3, 2) = m32;
  m.at(3, 3) = m33;
  return m;
}

common::Vec3 Row(const common::Matrix4& m, int r) {
  return {m.at(r, 0), m.at(r, 1), m.at(r, 2)};
}

float Dot(const common::Vec3& a, const common::Vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A plane with the given normal through the given point.
common::Plane PlaneThrough(const common::Vec3& n, const common::Vec3& point) {
  return {n.x, n.y, n.z, -Dot(n, point)};
}

// A camera-space direction, normalised, taken to the world by the rotation's rows.
common::Vec3 ToWorld(const common::Matrix4& rotation, common::Vec3 v) {
  common::NormalizeVector3(v);
  const common::Vec3 x = Row(rotation, 0), y = Row(rotation, 1), z = Row(rotation, 2);
  return {v.x * x.x + v.y * y.x + v.z * z.x, v.x * x.y + v.y * y.y + v.z * z.y,
          v.x * x.z + v.y * y.z + v.z * z.z};
}

// Truncated, then held inside [0, size - 1]; a size below 1 gives 0. Through 64
// bits so a fraction rounded up to the size of a huge viewport cannot overflow.
int32_t PixelOf(float scaled, int32_t size) {
  int64_t p = static_cast<int64_t>(scaled);
  if (p > static_cast<int64_t>(size) - 1) p = static_cast<int64_t>(size) - 1;
  if (p < 0) p = 0;
  return static_cast<int32_t>(p);
}

}  // namespace

float WrapAngle360(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  // fmod is exact, as is every step of 360 down to [-360, 360) for angles whose
  // float spacing divides 360; only the final step into [0, 360) rounds.
  float r = std::fmod(degrees, 360.0f);
  if (r == 0.0f) return degrees == 0.0f ? degrees : 0.0f;
  if (r < 0.0f) r += 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

void CProjection::Set(int32_t w, int32_t h, float nearClip, float farClip, float fov) {
  const double t = std::tan(static_cast<double>(fov) * 0.5 * kPiDouble / 180.0);
  const float depth = farClip - nearClip;
  if (fov > 0.0f) {
    const bool flat = t == 0.0 || h == 0;
    const float sx = t == 0.0 ? 0.0f : static_cast<float>(1.0 / t);
    const float sy = flat ? 0.0f : static_cast<float>(w / (h * t));
    const float zz = depth == 0.0f ? 0.0f : farClip / depth;
    const float zw = depth == 0.0f ? 0.0f : -nearClip * farClip / depth;
    matrix = Rows(sx, sy, zz, 1.0f, zw, 0.0f);
  } else {
    const float s = -fov;
    const float sy = h == 0 ? 0.0f : s * static_cast<float>(w) / static_cast<float>(h);
    const float zz = depth == 0.0f ? 0.0f : 1.0f / depth;
    const float zw = depth == 0.0f ? 0.0f : -nearClip / depth;
    matrix = Rows(s, sy, zz, 0.0f, zw, 1.0f);
  }
  width = w;
  height = h;
  nearZ = nearClip;
  farZ = farClip;
  fieldOfView = fov;
  const double aspect = w == 0 ? 0.0 : static_cast<double>(h) / w;
  nearHalfWidth = static_cast<float>(t * nearClip);
  nearHalfHeight = static_cast<float>(t * nearClip * aspect);
  farHalfWidth = static_cast<float>(t * farClip);
  farHalfHeight = static_cast<float>(t * farClip * aspect);
}

common::Matrix4 BuildCameraViewMatrix(const CCamera& camera) {
  const common::Vec3& p = camera.position;
  common::Matrix4 m = common::MatrixTranslation({-p.x, -p.y, -p.z});
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationY(camera.heading));
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationX(camera.pitch));
  return m;
}

common::Matrix4 BuildCameraRotationMatrix(const CCamera& camera) {
  common::Matrix4 m = common::MatrixRotationX(-camera.pitch);
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationY(-camera.heading));
  return m;
}

CSQT MakeCameraSQT(const CCamera& camera) {
  common::Matrix4 m = common::MatrixRotationY(camera.heading);
  common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationX(camera.pitch));
  return CSQT(common::QuaternionFromMatrix(m), camera.position);
}

CViewFrustum BuildViewFrustum(const CCamera& camera, const CProjection& projection) {
  const common::Matrix4 r = BuildCameraRotationMatrix(camera);
  const float k = 1.0f / std::tan(projection.fieldOfView * 0.5f * kPiSingle / 180.0f);
  const float aspect = static_cast<float>(projection.width) / static_cast<float>(projection.height);
  const common::Vec3& eye = camera.position;
  const common::Vec3 forward = Row(r, 2);
  const common::Vec3 nearPoint{eye.x + projection.nearZ * forward.x,
                               eye.y + projection.nearZ * forward.y,
                               eye.z + projection.nearZ * forward.z};
  const common::Vec3 farPoint{eye.x + projection.farZ * forward.x,
                              eye.y + projection.farZ * forward.y,
                              eye.z + projection.farZ * forward.z};
  CViewFrustum f;
  f.planes[0] = PlaneThrough(ToWorld(r, {k, 0.0f, 1.0f}), eye);
  f.planes[1] = PlaneThrough(ToWorld(r, {-k, 0.0f, 1.0f}), eye);
  f.planes[2] = PlaneThrough(ToWorld(r, {0.0f, -k * aspect, 1.0f}), eye);
  f.planes[3] = PlaneThrough(ToWorld(r, {0.0f, k * aspect, 1.0f}), eye);
  f.planes[4] = PlaneThrough(forward, nearPoint);
  f.planes[5] = PlaneThrough({-forward.x, -forward.y, -forward.z}, farPoint);
  return f;
}

bool ScreenToRay(const CCamera& camera, const CProjection& projection,
                 const CViewportRect& viewport, int32_t x, int32_t y, CPickRay& ray) {
  if (x < 0 || x >= viewport.width || y < 0 || y >= viewport.height) return false;
  const float nx = static_cast<float>(x) * 2.0f / static_cast<float>(viewport.width) - 1.0f;
  const float ny = 1.0f - static_cast<float>(y) * 2.0f / static_cast<float>(viewport.height);
  common::Matrix4 m = common::MatrixInverse(projection.matrix);
  common::MultiplyMatrix4x4InPlace(m, common::MatrixInverse(BuildCameraViewMatrix(camera)));
  ray.nearPoint = common::TransformCoord(m, {nx, ny, 0.0f});
  ray.farPoint = common::TransformCoord(m, {nx, ny, 1.0f});
  return true;
}

CViewportMapper::CViewportMapper(const CCamera& camera, const CProjection& projection,
                                 const CViewportRect& viewport)
    : frustum_(BuildViewFrustum(camera, projection)),
      viewProjection_(BuildCameraViewMatrix(camera)),
      width_(viewport.width),
      height_(viewport.height) {
  common::MultiplyMatrix4x4InPlace(viewProjection_, projection.matrix);
}

bool CViewportMapper::Map(const common::Vec3& point, int32_t& px, int32_t& py) const {
  if (!IsPointInFrustum(frustum_, point)) return false;
  const common::Vec3 q = common::TransformCoord(viewProjection_, point);
  // Half-open, so the right and bottom edges belong to no pixel; NaN fails too.
  if (!(q.x >= -1.0f && q.x < 1.0f && q.y >= -1.0f && q.y < 1.0f)) return false;
  px = PixelOf((q.x * 0.5f + 0.5f) * static_cast<float>(width_), width_);
  py = PixelOf((0.5f - q.y * 0.5f) * static_cast<float>(height_), height_);
  return true;
}

bool WorldToViewport(const CCamera& camera, const CProjection& projection,
                     const CViewportRect& viewport, const common::Vec3& point, int32_t& px,
                     int32_t& py) {
  return CViewportMapper(camera, projection, viewport).Map(point, px, py);
}

bool PickHeightGrid(const CCamera& camera, const CProjection& projection,
                    const CViewportRect& viewport, const CPolyData* data, int32_t x, int32_t y,
                    common::Vec3& hit) {
  CPickRay ray;
  if (!ScreenToRay(camera, projection, viewport, x, y, ray) || data == nullptr) return false;
  const auto* grid = dynamic_cast<const CHeightGrid*>(data->HeightGrid());
  if (grid == nullptr) return false;
  return grid->IntersectSegment(ray.nearPoint, ray.farPoint, BuildCameraViewMatrix(camera), hit);
}

}  // namespace harroengine
