// The geometry every quad routine shares: the area tests, the barycentric
// weights, the clipped box and the stepping of one row. The sprite hit test walks
// the same steps, so a sprite is hit exactly where it is drawn.
//
// Every operation is one single-precision operation in the order written; the
// files that include this build with -ffp-contract=off so no two are fused.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sprite/quad/quad_routines.h"

namespace fenno::quad {

inline constexpr float kThreshold = 0.0001f;

// Truncation toward zero, defined for every float: NaN gives 0, the rest is
// held inside int32 first. Only for the key, where nothing is drawn from it.
inline int32_t SafeTruncate(float value) {
  if (!(value == value)) return 0;
  if (value <= -2147483648.0f) return INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Key bit 3: the corners' truncated positions do not line up.
inline bool IsRotated(const QuadCorner* c) {
  return SafeTruncate(c[0].x) != SafeTruncate(c[2].x) ||
         SafeTruncate(c[1].x) != SafeTruncate(c[3].x) ||
         SafeTruncate(c[0].y) != SafeTruncate(c[1].y) ||
         SafeTruncate(c[2].y) != SafeTruncate(c[3].y);
}

// Key bit 4: z alone chooses perspective.
inline bool IsPerspective(const QuadCorner* c) {
  for (int k = 1; k < 4; ++k) {
    const float d = c[0].z - c[k].z;
    if ((d < 0 ? -d : d) >= kThreshold) return true;
  }
  return false;
}

// a·x + b·y + c, one weight's coefficients.
struct Weight {
  float a = 0;
  float b = 0;
  float c = 0;
  float x = 0;  // float(xs)·a, fixed for the call
  float y = 0;  // running: float(row)·b + c
};

// The directed edge from corner i to corner j.
inline Weight EdgeOf(const QuadCorner& i, const QuadCorner& j) {
  Weight e;
  e.a = i.y - j.y;
  e.b = j.x - i.x;
  e.c = i.x * j.y - j.x * i.y;
  return e;
}

inline float EdgeAt(const Weight& e, const QuadCorner& p) {
  return e.a * p.x + e.b * p.y + e.c;
}

inline void Scale(Weight& e, float r) {
  e.a = e.a * r;
  e.b = e.b * r;
  e.c = e.c * r;
}

// The approximate reciprocal of the members with key bit 2: rcpss where the
// processor has it; elsewhere the exact quotient, well inside rcpss's error bound.
inline float ApproxReciprocal(float q) {
#if defined(__SSE2__)
  return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(q)));
#else
  return 1.0f / q;
#endif
}

// One row's running weights and coordinates with their per-pixel steps. A pixel
// loop works on a copy of its own: kept in registers, not reloaded after every
// store through a byte pointer.
template <bool kRotated, bool kPerspective>
struct RowWalk {
  // A sample point on an edge (weight exactly 0) is inside.
  bool Inside() const {
    if constexpr (kRotated) {
      // One branch for the four tests.
      return !((lambda1 < 0) | (lambda2 < 0) | (mu < 0) | (nu < 0));
    } else {
      return true;
    }
  }

  // As Inside, and a weight that is not a number is outside.
  bool InsideOrdered() const {
    if constexpr (kRotated) {
      return (lambda1 >= 0) & (lambda2 >= 0) & (mu >= 0) & (nu >= 0);
    } else {
      return true;
    }
  }

  // The source coordinate of the current pixel.
  void Coordinate(float& u, float& v) const {
    if constexpr (kPerspective) {
      const float q = lambda1 * q_[1] + lambda0 * q_[0] + lambda2 * q_[2];
      const float r = 1.0f / q;
      u = (lambda1 * s_[1] + lambda0 * s_[0] + lambda2 * s_[2]) * r;
      v = r * (lambda1 * t_[1] + lambda0 * t_[0] + lambda2 * t_[2]);
    } else {
      u = uValue;
      v = vValue;
    }
  }

  // As Coordinate, with the approximate reciprocal in place of the division.
  void CoordinateApprox(float& u, float& v) const {
    if constexpr (kPerspective) {
      const float r = ApproxReciprocal((lambda0 * q_[0] + lambda1 * q_[1]) + lambda2 * q_[2]);
      v = ((lambda0 * t_[0] + lambda1 * t_[1]) + lambda2 * t_[2]) * r;
      u = ((lambda0 * s_[0] + lambda1 * s_[1]) + lambda2 * s_[2]) * r;
    } else {
      u = uValue;
      v = vValue;
    }
  }

  // One pixel to the right, drawn or skipped.
  void Step() {
    if constexpr (kPerspective) {
      lambda0 = lambda0 + a0;
    } else {
      uValue = uValue + dU;
      vValue = vValue + dV;
    }
    if constexpr (kRotated || kPerspective) {
      lambda1 = lambda1 + a1;
      lambda2 = lambda2 + a2;
    }
    if constexpr (kRotated) {
      mu = mu + aMu;
      nu = nu + aNu;
    }
  }

  float lambda0 = 0, lambda1 = 0, lambda2 = 0, mu = 0, nu = 0, uValue = 0, vValue = 0;
  float a0 = 0, a1 = 0, a2 = 0, aMu = 0, aNu = 0, dU = 0, dV = 0;
  float q_[3] = {}, s_[3] = {}, t_[3] = {};
};

template <bool kRotated, bool kPerspective>
class QuadScan {
 public:
  using Walk = RowWalk<kRotated, kPerspective>;

  // False when nothing is drawn: corners not finite or beyond int32, the area
  // tests failed, or an empty box. The clip must already lie inside the target.
  bool Prepare(const QuadInputs& in, const SpriteRect& clip) {
    const QuadCorner* c = in.corners;
    float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
    for (int k = 1; k < 4; ++k) {
      minX = c[k].x < minX ? c[k].x : minX;
      maxX = c[k].x > maxX ? c[k].x : maxX;
      minY = c[k].y < minY ? c[k].y : minY;
      maxY = c[k].y > maxY ? c[k].y : maxY;
    }
    // The negated forms fail for NaN as well.
    for (int k = 0; k < 4; ++k) {
      if (!(c[k].x >= -2147483648.0f && c[k].x < 2147483648.0f && c[k].y >= -2147483648.0f &&
            c[k].y < 2147483648.0f)) {
        return false;
      }
    }

    l0_ = EdgeOf(c[1], c[2]);
    l1_ = EdgeOf(c[2], c[0]);
    l2_ = EdgeOf(c[0], c[1]);
    Weight right = EdgeOf(c[1], c[3]);
    const float area = EdgeAt(l2_, c[2]);
    if (!(area >= kThreshold)) return false;
    const float other = EdgeAt(right, c[2]);
    if (!(other >= kThreshold)) return false;
    const float r = 1.0f / area;
    Scale(l0_, r);
    Scale(l1_, r);
    Scale(l2_, r);
    if constexpr (kRotated) {
      const float s = 1.0f / other;
      mu_ = EdgeOf(c[3], c[2]);
      nu_ = right;
      Scale(mu_, s);
      Scale(nu_, s);
    }

    // The clip sums in integers, then one conversion each.
    const float clipLeft = static_cast<float>(clip.x);
    const float clipRight = static_cast<float>(int64_t{clip.x} + clip.w);
    const float clipTop = static_cast<float>(clip.y);
    const float clipBottom = static_cast<float>(int64_t{clip.y} + clip.h);
    xs = static_cast<int32_t>(minX > clipLeft ? minX : clipLeft);
    xe = static_cast<int32_t>(maxX < clipRight ? maxX : clipRight);
    ys = static_cast<int32_t>(minY > clipTop ? minY : clipTop);
    ye = static_cast<int32_t>(maxY < clipBottom ? maxY : clipBottom);
    if (xe <= xs || ye <= ys) return false;

    for (int k = 0; k < 3; ++k) {
      u_[k] = in.u[k];
      v_[k] = in.v[k];
    }
    if constexpr (kPerspective) {
      for (int k = 0; k < 3; ++k) {
        row_.q_[k] = 1.0f / c[k].w;
        row_.s_[k] = in.u[k] / c[k].w;
        row_.t_[k] = in.v[k] / c[k].w;
      }
    } else {
      row_.dU = l1_.a * u_[1] + l0_.a * u_[0] + l2_.a * u_[2];
      row_.dV = l1_.a * v_[1] + l0_.a * v_[0] + l2_.a * v_[2];
    }
    row_.a0 = l0_.a;
    row_.a1 = l1_.a;
    row_.a2 = l2_.a;
    row_.aMu = mu_.a;
    row_.aNu = nu_.a;
    const float fx = static_cast<float>(xs);
    const float fy = static_cast<float>(ys);
    for (Weight* w : Weights()) {
      w->x = fx * w->a;
      w->y = fy * w->b + w->c;
    }
    return true;
  }

  // The weights at the row's first pixel, and there U, V of an affine quad.
  void StartRow() {
    row_.lambda0 = l0_.x + l0_.y;
    row_.lambda1 = l1_.x + l1_.y;
    row_.lambda2 = l2_.x + l2_.y;
    if constexpr (kRotated) {
      row_.mu = mu_.x + mu_.y;
      row_.nu = nu_.x + nu_.y;
    }
    if constexpr (!kPerspective) {
      row_.uValue = row_.lambda1 * u_[1] + row_.lambda0 * u_[0] + row_.lambda2 * u_[2];
      row_.vValue = row_.lambda1 * v_[1] + row_.lambda0 * v_[0] + row_.lambda2 * v_[2];
    }
  }

  // The row as StartRow left it, for a pixel loop of its own.
  const Walk& Row() const { return row_; }

  bool Inside() const { return row_.Inside(); }
  void Coordinate(float& u, float& v) const { row_.Coordinate(u, v); }
  void Step() { row_.Step(); }

  void NextRow() {
    for (Weight* w : Weights()) w->y = w->y + w->b;
  }

  int32_t xs = 0, xe = 0, ys = 0, ye = 0;  // the box, right and bottom excluded

 private:
  struct WeightList {
    Weight* items[5];
    int count;
    Weight** begin() { return items; }
    Weight** end() { return items + count; }
  };
  WeightList Weights() {
    if constexpr (kRotated) return {{&l0_, &l1_, &l2_, &mu_, &nu_}, 5};
    return {{&l0_, &l1_, &l2_, nullptr, nullptr}, 3};
  }

  Weight l0_, l1_, l2_, mu_, nu_;
  float u_[3] = {}, v_[3] = {};
  Walk row_;
};

// Texel column or row of a coordinate: clamped as a float first, which equals
// truncating and then clamping for every finite value inside int32, and keeps
// NaN, infinities and huge values inside the source.
inline int32_t ClampTruncate(float t, float low, float high) {
#if defined(__SSE2__)
  // maxss answers its second operand for NaN: the low end, as below.
  const __m128 clamped = _mm_min_ss(_mm_max_ss(_mm_set_ss(t), _mm_set_ss(low)), _mm_set_ss(high));
  return _mm_cvttss_si32(clamped);
#else
  const float above = t > low ? t : low;  // NaN gives the low end
  return static_cast<int32_t>(above < high ? above : high);
#endif
}

inline int32_t NearestIndex(float t, float max) {
  return ClampTruncate(t, 0.0f, max);
}

}  // namespace fenno::quad
