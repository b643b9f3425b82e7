// A view's camera and projection, and the geometry built on them: view and
// rotation matrices, the camera pose, the six-plane frustum, world point to
// viewport pixel and the picking ray through a pixel.
//
// Row-major matrices on row vectors, left-handed (camera x right, y up, z into the
// screen), angles in degrees. Rotations take pi in single precision; the
// projection's tangent takes it in double precision.
#pragma once

#include <cstdint>

#include "common/vecmath.h"
#include "engine3d/collision/view_frustum.h"
#include "engine3d/skeleton/pose.h"

namespace harroengine {

class CPolyData;

// Heading turns about Y, pitch about X; both kept in [0, 360) by their setters.
// There is no bank.
struct CCamera {
  common::Vec3 position{0.0f, 0.0f, 0.0f};
  float heading = 0.0f;
  float pitch = 0.0f;
};

// Pixels of the main pass; picking counts pixels from this rectangle's own origin.
struct CViewportRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

class CProjection {
 public:
  // fieldOfView > 0: perspective with that horizontal angle; <= 0: orthographic
  // with x scale -fieldOfView. Degenerate sizes give zero terms, never a division
  // by zero.
  void Set(int32_t w, int32_t h, float nearClip, float farClip, float fov);

  common::Matrix4 matrix{};
  int32_t width = 0;
  int32_t height = 0;
  float nearZ = 0.0f;
  float farZ = 0.0f;
  float fieldOfView = 0.0f;
  float nearHalfWidth = 0.0f;
  float nearHalfHeight = 0.0f;
  float farHalfWidth = 0.0f;
  float farHalfHeight = 0.0f;
};

// [0, 360); NaN and infinities give 0, and any magnitude ends at once.
float WrapAngle360(float degrees);

// Translation(-position) * RotationY(heading) * RotationX(pitch).
common::Matrix4 BuildCameraViewMatrix(const CCamera& camera);
// RotationX(-pitch) * RotationY(-heading): rows 0, 1, 2 are the camera's right, up
// and forward axes in the world.
common::Matrix4 BuildCameraRotationMatrix(const CCamera& camera);
// Rotation RotationY(heading) * RotationX(pitch), translation the position: the
// view matrix is its translate-first matrix with the translation negated.
CSQT MakeCameraSQT(const CCamera& camera);

CViewFrustum BuildViewFrustum(const CCamera& camera, const CProjection& projection);

struct CPickRay {
  common::Vec3 nearPoint{};
  common::Vec3 farPoint{};
};

// The segment from the near to the far plane through pixel (x, y) of the
// viewport; false outside [0, width) x [0, height).
bool ScreenToRay(const CCamera& camera, const CProjection& projection,
                 const CViewportRect& viewport, int32_t x, int32_t y, CPickRay& ray);

// The viewport pixel showing a world point; false outside the frustum or the
// half-open clip square [-1, 1). px and py are written only on success.
bool WorldToViewport(const CCamera& camera, const CProjection& projection,
                     const CViewportRect& viewport, const common::Vec3& point, int32_t& px,
                     int32_t& py);

// WorldToViewport with the frustum and the combined matrix made once, for many
// points under one camera; gives the same answers.
class CViewportMapper {
 public:
  CViewportMapper(const CCamera& camera, const CProjection& projection,
                  const CViewportRect& viewport);
  bool Map(const common::Vec3& point, int32_t& px, int32_t& py) const;

 private:
  static constexpr int kLanes = 8;
  // The frustum's planes, and per row the x, y and w columns of view * projection.
  alignas(16) float a_[kLanes], b_[kLanes], c_[kLanes], d_[kLanes];
  alignas(16) float columns_[4][4];
  int32_t width_;
  int32_t height_;
  float widthF_;
  float heightF_;
  double lastX_;  // the last pixel column and row
  double lastY_;
  static constexpr int32_t kExactInFloat = 1 << 24;
  bool exactInFloat_;  // both sizes at most kExactInFloat
};

// The nearest hit of the pixel's ray on the poly data's height grid; false outside
// the viewport, without poly data or grid, or without a hit. hit is written only
// on success.
bool PickHeightGrid(const CCamera& camera, const CProjection& projection,
                    const CViewportRect& viewport, const CPolyData* data, int32_t x, int32_t y,
                    common::Vec3& hit);

}  // namespace harroengine
