#include "engine3d/core/camera.h"

#include <algorithm>
#include <cmath>

#include "common/vecmath.h"
#include "engine3d/collision/collision_grid.h"
#include "engine3d/collision/path_finder.h"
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

// A plane with the given normal through the given point.
common::Plane PlaneThrough(const common::Vec3& n, const common::Vec3& point) {
  return {n.x, n.y, n.z, -common::DotProduct3(n, point)};
}

// A camera-space direction, normalised, taken to the world by the rotation's rows.
common::Vec3 ToWorld(const common::Matrix4& rotation, common::Vec3 v) {
  common::NormalizeVector3(v);
  const common::Vec3 x = Row(rotation, 0), y = Row(rotation, 1), z = Row(rotation, 2);
  return {v.x * x.x + v.y * y.x + v.z * z.x, v.x * x.y + v.y * y.y + v.z * z.y,
          v.x * x.z + v.y * y.z + v.z * z.z};
}

// Truncated, then held inside [0, last]; a last below 0 gives 0. Clamped before
// the conversion, in double so the last pixel is exact; min and max in this
// operand order take NaN to 0, so any value converts safely and without a branch.
int32_t PixelOf(float scaled, double last) {
  return static_cast<int32_t>(std::max(0.0, std::min(static_cast<double>(scaled), last)));
}

// The edge tests and the pixel of a transformed point, without branches so points
// in and out of view cost alike. Half-open: the right and top edges belong to no
// pixel; NaN fails too.
bool PixelOfClip(bool inFrustum, float qx, float qy, float width, float height, double lastX,
                 double lastY, int32_t& px, int32_t& py) {
  const bool ok = inFrustum & (qx >= -1.0f) & (qx < 1.0f) & (qy >= -1.0f) & (qy < 1.0f);
  const int32_t x = PixelOf((qx * 0.5f + 0.5f) * width, lastX);
  const int32_t y = PixelOf((0.5f - qy * 0.5f) * height, lastY);
  px = ok ? x : px;
  py = ok ? y : py;
  return ok;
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

bool WorldToViewport(const CCamera& camera, const CProjection& projection,
                     const CViewportRect& viewport, const common::Vec3& point, int32_t& px,
                     int32_t& py) {
  const bool inFrustum = IsPointInFrustum(BuildViewFrustum(camera, projection), point);
  common::Matrix4 m = BuildCameraViewMatrix(camera);
  common::MultiplyMatrix4x4InPlace(m, projection.matrix);
  const common::Vec3 q = common::TransformCoord(m, point);
  return PixelOfClip(inFrustum, q.x, q.y, static_cast<float>(viewport.width),
                     static_cast<float>(viewport.height), viewport.width - 1.0,
                     viewport.height - 1.0, px, py);
}

CViewportMapper::CViewportMapper(const CCamera& camera, const CProjection& projection,
                                 const CViewportRect& viewport)
    : size_{static_cast<float>(viewport.width), static_cast<float>(viewport.height), 0.0f, 0.0f},
      // Any size below 1 gives pixel 0; -1 keeps INT32_MIN from wrapping.
      last_{std::max(viewport.width, 0) - 1, std::max(viewport.height, 0) - 1, 0, 0},
      lastX_(viewport.width - 1.0),
      lastY_(viewport.height - 1.0),
      exactInFloat_(viewport.width <= kExactInFloat && viewport.height <= kExactInFloat) {
  const CViewFrustum frustum = BuildViewFrustum(camera, projection);
  for (int i = 0; i < kLanes; ++i) {
    // Lanes past the six planes hold 0x + 0y + 0z + 1, always inside.
    const common::Plane p = i < 6 ? frustum.planes[i] : common::Plane{0.0f, 0.0f, 0.0f, 1.0f};
    a_[i] = p.a;
    b_[i] = p.b;
    c_[i] = p.c;
    d_[i] = p.d;
  }
  common::Matrix4 m = BuildCameraViewMatrix(camera);
  common::MultiplyMatrix4x4InPlace(m, projection.matrix);
  for (int r = 0; r < 4; ++r) {
    columns_[r][0] = m.at(r, 0);
    columns_[r][1] = m.at(r, 1);
    columns_[r][2] = m.at(r, 3);
    columns_[r][3] = 0.0f;
  }
}

bool CViewportMapper::MapPlain(const common::Vec3& point, int32_t& px, int32_t& py) const {
  int outside = 0;
  for (int i = 0; i < kLanes; ++i)
    outside |= !(a_[i] * point.x + b_[i] * point.y + c_[i] * point.z + d_[i] >= 0.0f);
  float h[4];
  for (int j = 0; j < 4; ++j) {
    h[j] = point.x * columns_[0][j] + point.y * columns_[1][j] + point.z * columns_[2][j] +
           columns_[3][j];
  }
  const float scale = h[2] == 0.0f ? 1.0f : 1.0f / h[2];
  return PixelOfClip(outside == 0, h[0] * scale, h[1] * scale, size_[0], size_[1], lastX_, lastY_,
                     px, py);
}

namespace {

// The nearest hit of the pixel's ray, in view depth, on a surface that may be absent.
template <class Surface>
bool PickOn(const CCamera& camera, const CProjection& projection, const CViewportRect& viewport,
            const Surface* surface, int32_t x, int32_t y, common::Vec3& hit) {
  CPickRay ray;
  if (!ScreenToRay(camera, projection, viewport, x, y, ray) || surface == nullptr) return false;
  return surface->IntersectSegment(ray.nearPoint, ray.farPoint, BuildCameraViewMatrix(camera), hit);
}

}  // namespace

bool PickHeightGrid(const CCamera& camera, const CProjection& projection,
                    const CViewportRect& viewport, const CPolyData* data, int32_t x, int32_t y,
                    common::Vec3& hit) {
  const auto* grid =
      data != nullptr ? dynamic_cast<const CHeightGrid*>(data->HeightGrid()) : nullptr;
  return PickOn(camera, projection, viewport, grid, x, y, hit);
}

bool PickPathFinder(const CCamera& camera, const CProjection& projection,
                    const CViewportRect& viewport, const CPathFinder* finder, int32_t x, int32_t y,
                    common::Vec3& hit) {
  return PickOn(camera, projection, viewport, finder, x, y, hit);
}

}  // namespace harroengine
