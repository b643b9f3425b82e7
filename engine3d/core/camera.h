// A view's camera and projection, and the geometry built on them: view and
// rotation matrices, the camera pose, the six-plane frustum, world point to
// viewport pixel and the picking ray through a pixel.
//
// Row-major matrices on row vectors, left-handed (camera x right, y up, z into the
// screen), angles in degrees. Rotations take pi in single precision; the
// projection's tangent takes it in double precision.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/vecmath.h"
#include "engine3d/collision/view_frustum.h"
#include "engine3d/skeleton/pose.h"

namespace harroengine {

class CPathFinder;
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
// points under one camera; gives the same answers, bit for bit.
class CViewportMapper {
 public:
  CViewportMapper(const CCamera& camera, const CProjection& projection,
                  const CViewportRect& viewport);
  // Inline, so a loop over points keeps the planes and columns in registers.
  bool Map(const common::Vec3& point, int32_t& px, int32_t& py) const;

 private:
  // One lane at a time, for any size and any processor.
  bool MapPlain(const common::Vec3& point, int32_t& px, int32_t& py) const;

  static constexpr int kLanes = 8;
  static constexpr int32_t kExactInFloat = 1 << 24;
  // The frustum's planes, and per row the x, y and w columns of view * projection.
  alignas(16) float a_[kLanes], b_[kLanes], c_[kLanes], d_[kLanes];
  alignas(16) float columns_[4][4];
  alignas(16) float size_[4];    // width, height, 0, 0
  alignas(16) int32_t last_[4];  // the last column and row, 0, 0
  double lastX_;
  double lastY_;
  bool exactInFloat_;  // both sizes at most kExactInFloat
};

inline bool CViewportMapper::Map(const common::Vec3& point, int32_t& px, int32_t& py) const {
#if defined(__SSE2__)
  if (exactInFloat_) {
    // The plain form's arithmetic in its order, ((a x + b y) + c z) + d per plane and
    // per column, four lanes at a time; no branch depends on where the point lies.
    const __m128 x = _mm_set1_ps(point.x), y = _mm_set1_ps(point.y), z = _mm_set1_ps(point.z);
    const auto lanes = [&](const float* a, const float* b, const float* c, const float* d) {
      return _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(a), x), _mm_mul_ps(_mm_load_ps(b), y)),
                     _mm_mul_ps(_mm_load_ps(c), z)),
          _mm_load_ps(d));
    };
    const __m128 zero = _mm_setzero_ps();
    const __m128 low = _mm_cmpge_ps(lanes(a_, b_, c_, d_), zero);  // false for NaN
    const __m128 high = _mm_cmpge_ps(lanes(a_ + 4, b_ + 4, c_ + 4, d_ + 4), zero);
    const __m128 h = lanes(columns_[0], columns_[1], columns_[2], columns_[3]);  // x, y, w, 0
    // As TransformCoord: times 1 / w, except at w = 0 (and 1, where it changes nothing).
    const float w = _mm_cvtss_f32(_mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128 q = _mm_mul_ps(h, _mm_set1_ps(w == 0.0f ? 1.0f : 1.0f / w));
    const __m128 edges =
        _mm_and_ps(_mm_cmpge_ps(q, _mm_set1_ps(-1.0f)), _mm_cmplt_ps(q, _mm_set1_ps(1.0f)));
    // Every plane lane and the x and y edge lanes.
    const bool ok =
        ((_mm_movemask_ps(_mm_and_ps(low, high)) << 2) | (_mm_movemask_ps(edges) & 3)) == 0x3F;
    // (qx * 0.5 + 0.5) * width and (0.5 - qy * 0.5) * height: exact pixels in float,
    // so the truncation and the clamp can be integer.
    const __m128 f = _mm_mul_ps(
        _mm_add_ps(_mm_mul_ps(q, _mm_setr_ps(0.5f, -0.5f, 0.0f, 0.0f)), _mm_set1_ps(0.5f)),
        _mm_load_ps(size_));
    __m128i pixel = _mm_cvttps_epi32(f);  // out of range and NaN give INT32_MIN
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i*>(last_));
    const __m128i past = _mm_cmpgt_epi32(pixel, last);
    pixel = _mm_or_si128(_mm_and_si128(past, last), _mm_andnot_si128(past, pixel));
    pixel = _mm_andnot_si128(_mm_cmplt_epi32(pixel, _mm_setzero_si128()), pixel);
    const int32_t keep = static_cast<int32_t>(ok) - 1;  // all ones when not ok
    px = (_mm_cvtsi128_si32(pixel) & ~keep) | (px & keep);
    py = (_mm_cvtsi128_si32(_mm_srli_si128(pixel, 4)) & ~keep) | (py & keep);
    return ok;
  }
#endif
  return MapPlain(point, px, py);
}

// The nearest hit of the pixel's ray on the poly data's height grid; false outside
// the viewport, without poly data or grid, or without a hit. hit is written only
// on success.
bool PickHeightGrid(const CCamera& camera, const CProjection& projection,
                    const CViewportRect& viewport, const CPolyData* data, int32_t x, int32_t y,
                    common::Vec3& hit);

// The same for the walkable faces of a path finder.
bool PickPathFinder(const CCamera& camera, const CProjection& projection,
                    const CViewportRect& viewport, const CPathFinder* finder, int32_t x, int32_t y,
                    common::Vec3& hit);

}  // namespace harroengine
