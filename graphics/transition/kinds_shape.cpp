// The zoom star (a rotating star window between the views) and the polygon
// explosion (the previous view shattered into 128 shards flying at the viewer
// through a small perspective triangle renderer).
#include "graphics/transition/kinds_shape.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/vecmath.h"
#include "graphics/transition/kinds.h"
#include "graphics/transition/transition_rand.h"

namespace viewtrans {
namespace {

// Truncation toward zero, held inside +-2^30 so that a point projected from just
// in front of the eye (or a NaN) still converts without overflow.
int32_t TruncClamped(float v) {
  constexpr float kLimit = 1073741824.0f;
  if (!(v > -kLimit)) return -(1 << 30);
  if (v >= kLimit) return 1 << 30;
  return static_cast<int32_t>(v);
}

// Span-table corners are held to +-2^20, far outside any screen, to bound the
// stepping loops.
int32_t Corner(float v) {
  return std::clamp(TruncClamped(v), -(1 << 20), 1 << 20);
}

// The area every view and the target have; nothing is read or written past it.
bool SharedSize(ISurface* target, ISurface* current, ISurface* previous, int32_t& width,
                int32_t& height) {
  if (target == nullptr || current == nullptr || previous == nullptr) return false;
  width = std::min({target->GetWidth(), current->GetWidth(), previous->GetWidth()});
  height = std::min({target->GetHeight(), current->GetHeight(), previous->GetHeight()});
  return width > 0 && height > 0;
}

// Blue, green and red of n pixels; the target keeps its alpha bytes.
void CopyColour(uint8_t* dst, const uint8_t* src, int32_t n) {
  for (int32_t i = 0; i < n; ++i, dst += 4, src += 4) {
    uint32_t d, s;
    std::memcpy(&d, dst, 4);
    std::memcpy(&s, src, 4);
    d = (d & 0xFF000000u) | (s & 0x00FFFFFFu);
    std::memcpy(dst, &d, 4);
  }
}

// ---- Zoom star --------------------------------------------------------------

class CTransitionZoomStar final : public CTransitionType {
 public:
  CTransitionZoomStar(TransitionContext* context, ISurfaceFactory* factory, bool shrink,
                      bool sixPoints)
      : CTransitionType(context, factory), shrink_(shrink), sixPoints_(sixPoints) {}

  bool Init(int32_t width, int32_t height) override { return spans_.Resize(width, height); }

  bool Release() override {
    spans_.Clear();
    return true;
  }

  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    int32_t w, h;
    if (!SharedSize(target, current, previous, w, h)) return false;
    if ((spans_.Width() != w || spans_.Height() != h) && !spans_.Resize(w, h)) return false;
    progress = ClampProgress(progress);
    const float p = shrink_ ? 1.0f - progress : progress;
    ISurface* background = shrink_ ? current : previous;
    ISurface* content = shrink_ ? previous : current;
    context_->graph->CopyRGB(target, 0, 0, background, 0, 0, w, h);

    spans_.Clear();
    // A star of radius 0 covers nothing, as in the Direct3D form: scanned, its
    // corners would still mark the centre pixel.
    if (p == 0.0f) return true;
    StarPoint e[kMaxStarPoints];
    StarOuterPoints(p, w, h, sixPoints_, e);
    if (sixPoints_) {
      spans_.AddTriangle({e[0], e[2], e[4]});
      spans_.AddTriangle({e[1], e[3], e[5]});
    } else {
      const StarPoint f5 = Intersect(e[0], e[2], e[1], e[4]);
      const StarPoint f8 = Intersect(e[2], e[4], e[3], e[0]);
      const StarPoint f9 = Intersect(e[1], e[4], e[3], e[0]);
      spans_.AddTriangle({e[0], e[2], f8});
      spans_.AddTriangle({e[1], e[3], f9});
      spans_.AddTriangle({e[2], e[4], f5});
    }
    for (int32_t y = 0; y < h; ++y) {
      for (const SpanTable::Span& span : spans_.Row(y)) {
        CopyColour(target->GetPixelAddress(span.start, y), content->GetPixelAddress(span.start, y),
                   span.length);
      }
    }
    return true;
  }

 private:
  bool shrink_;  // B over A, closing; otherwise A over B, opening
  bool sixPoints_;
  SpanTable spans_;
};

// ---- Polygon explosion ------------------------------------------------------

PolyVertex Lerp(const PolyVertex& a, const PolyVertex& b, float f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f,
          a.u + (b.u - a.u) * f, a.v + (b.v - a.v) * f};
}

// NaN goes to 0 as well.
float ClampTexel(float t, float max) {
  return t > 0.0f ? (t < max ? t : max) : 0.0f;
}

class CTransitionPolyExplosion final : public CTransitionType {
 public:
  using CTransitionType::CTransitionType;

  bool Init(int32_t width, int32_t height) override {
    shards_.clear();
    if (!renderer_.Init(width, height)) return false;
    // The screen's top-left corner on the far plane spans the shards' rectangle.
    const common::Vec3 corner = common::TransformCoord(renderer_.Inverse(), {-1.0f, 1.0f, 1.0f});
    const float x = corner.x, y = corner.y;
    z0_ = corner.z;
    shards_.reserve(128);
    Subdivide({x, y, 0, 0, 0}, {-x, y, 0, 1, 0}, {x, -y, 0, 0, 1}, 3);
    Subdivide({-x, y, 0, 1, 0}, {-x, -y, 0, 1, 1}, {x, -y, 0, 0, 1}, 3);
    return true;
  }

  bool Release() override {
    shards_.clear();
    return true;
  }

  bool Draw(ISurface* target, ISurface* current, ISurface* previous, float progress) override {
    int32_t w, h;
    if (!SharedSize(target, current, previous, w, h)) return false;
    if ((renderer_.Width() != w || renderer_.Height() != h) && !renderer_.Init(w, h)) return false;
    progress = ClampProgress(progress);
    context_->graph->CopyRGB(target, 0, 0, current, 0, 0, w, h);
    renderer_.BeginFrame(previous);
    const float q = progress * progress;
    // The camera stays at the origin, so its part of the transform is the identity.
    for (const Shard& s : shards_) {
      common::Matrix4 m = common::MatrixRotationY(q * static_cast<float>(s.spinY));
      common::MultiplyMatrix4x4InPlace(m, common::MatrixRotationX(q * static_cast<float>(s.spinX)));
      common::MultiplyMatrix4x4InPlace(
          m, common::MatrixTranslation({s.cx, s.cy, z0_ + q * static_cast<float>(s.speed)}));
      renderer_.DrawTriangle(target, m, s.corners);
    }
    return true;
  }

 private:
  struct Shard {
    float cx, cy;
    int32_t speed;  // toward the viewer: -2999..-1000
    PolyVertex corners[3];
    int32_t spinY, spinX;  // degrees at the end
  };

  static float RandSplit() { return static_cast<float>((Rand() & 127) - 64) / 255.0f + 0.5f; }

  // ORDER: the rand draws (three splits a level, then the shard's spins and speed)
  // fix the pattern.
  void Subdivide(PolyVertex v1, PolyVertex v2, PolyVertex v3, int32_t depth) {
    for (int32_t i = 0; i < depth; ++i) {
      const float t1 = RandSplit();
      const float t2 = RandSplit();
      const float t3 = RandSplit();
      const PolyVertex p1 = Lerp(v1, v2, t1), p2 = Lerp(v2, v3, t2), p3 = Lerp(v3, v1, t3);
      Subdivide(v1, p1, p3, depth - i - 1);
      Subdivide(p1, v2, p2, depth - i - 1);
      Subdivide(p2, v3, p3, depth - i - 1);
      v1 = p1;
      v2 = p2;
      v3 = p3;
    }
    Shard s;
    s.cx = (v1.x + v2.x + v3.x) * 0.33333334f;
    s.cy = (v1.y + v2.y + v3.y) * 0.33333334f;
    s.corners[0] = {v1.x - s.cx, v1.y - s.cy, 0, v1.u, v1.v};
    s.corners[1] = {v2.x - s.cx, v2.y - s.cy, 0, v2.u, v2.v};
    s.corners[2] = {v3.x - s.cx, v3.y - s.cy, 0, v3.u, v3.v};
    s.spinY = 720 - (Rand() % 360) * 4;
    s.spinX = 720 - (Rand() % 360) * 4;
    s.speed = -(Rand() % 2000) - 1000;
    shards_.push_back(s);
  }

  PolyRenderer renderer_;
  std::vector<Shard> shards_;
  float z0_ = 0.0f;
};

}  // namespace

// ---- The triangle renderer ---------------------------------------------------

bool PolyRenderer::Init(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return false;
  try {
    depth_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0.0f);
  } catch (const std::bad_alloc&) {
    depth_.clear();
    return false;
  }
  width_ = width;
  height_ = height;
  // Near 1, far 1001, 45 degrees vertically, horizontal scale 1.
  const float c = 1.0f / std::tan(kPi / 8.0f);
  projection_ = {{1, 0, 0, 0, 0, c, 0, 0, 0, 0, 1.001f, 1, 0, 0, -1.001f, 0}};
  inverse_ = common::MatrixInverse(projection_);
  return true;
}

void PolyRenderer::BeginFrame(ISurface* texture) {
  texels_ = texture->GetPixelAddress(0, 0);
  texturePitch_ = texture->GetPitch();
  std::fill(depth_.begin(), depth_.end(), 0.0f);
}

void PolyRenderer::DrawTriangle(ISurface* target, const common::Matrix4& model,
                                const PolyVertex (&corners)[3]) {
  PolyVertex view[3];
  for (int32_t k = 0; k < 3; ++k) {
    const common::Vec3 t =
        common::TransformCoord(model, {corners[k].x, corners[k].y, corners[k].z});
    view[k] = {t.x, t.y, t.z, corners[k].u, corners[k].v};
  }
  // Near clip: at most one corner cut off, so four vertices at most.
  PolyVertex poly[4];
  int32_t n = 0;
  for (int32_t k = 0; k < 3; ++k) {
    const PolyVertex& a = view[k];
    const PolyVertex& b = view[(k + 1) % 3];
    const bool aInside = a.z >= 0.001f;
    if (aInside) poly[n++] = a;
    if (aInside != (b.z >= 0.001f)) {
      const float f = b.z != a.z ? (0.1f - a.z) / (b.z - a.z) : (0.1f - a.z) * 999.99994f;
      poly[n++] = Lerp(a, b, f);
    }
  }
  if (n < 3) return;

  const float halfW = static_cast<float>(width_ / 2);
  const float halfH = static_cast<float>(height_ / 2);
  const float maxU = static_cast<float>(width_ - 1);
  const float maxV = static_cast<float>(height_ - 1);
  FillVertex screen[4];
  for (int32_t k = 0; k < n; ++k) {
    const common::Vec3 q = common::TransformCoord(projection_, {poly[k].x, poly[k].y, poly[k].z});
    const float sx = halfW + q.x * halfW;
    const float sy = static_cast<float>(height_) - (halfH + q.y * halfH);
    const float iz = 1.0f / poly[k].z;
    screen[k] = {sx, sy, {iz, poly[k].u * maxU * iz, poly[k].v * maxV * iz}};
  }
  for (int32_t k = 1; k + 1 < n; ++k) {
    const FillVertex tri[3] = {screen[0], screen[k], screen[k + 1]};
    if (!Culled(tri)) Fill(target, tri);
  }
}

bool PolyRenderer::Culled(const FillVertex (&t)[3]) const {
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  auto all = [&](auto test) { return test(t[0]) && test(t[1]) && test(t[2]); };
  return all([](const FillVertex& v) { return v.x < 0.0f; }) ||
         all([&](const FillVertex& v) { return v.x >= w; }) ||
         all([](const FillVertex& v) { return v.y < 0.0f; }) ||
         all([&](const FillVertex& v) { return v.y >= h; });
}

// Pixel (c, r) is sampled at (c + 1, r + 1) with the corners moved by half a
// pixel: its centre. Rows run from the top corner's row to the bottom corner's,
// that one excluded; columns from the left edge's to the right edge's, inclusive.
void PolyRenderer::Fill(ISurface* target, const FillVertex (&corners)[3]) {
  FillVertex v[3];
  for (int32_t k = 0; k < 3; ++k) {
    v[k] = corners[k];
    v[k].x += 0.5f;
    v[k].y += 0.5f;
  }
  if (v[1].y < v[0].y) std::swap(v[0], v[1]);
  if (v[2].y < v[1].y) std::swap(v[1], v[2]);
  if (v[1].y < v[0].y) std::swap(v[0], v[1]);
  const int32_t r0 = TruncClamped(v[0].y), r1 = TruncClamped(v[1].y), r2 = TruncClamped(v[2].y);
  if (r0 == r1 && r1 == r2) return;
  const int32_t c0 = TruncClamped(v[0].x);
  if (c0 == TruncClamped(v[1].x) && c0 == TruncClamped(v[2].x)) return;
  const float dx1 = v[1].x - v[0].x, dy1 = v[1].y - v[0].y;
  const float dx2 = v[2].x - v[0].x, dy2 = v[2].y - v[0].y;
  const float area = dx1 * dy2 - dx2 * dy1;
  if (area == 0.0f) return;

  Gradients g;
  for (int32_t k = 0; k < 3; ++k) {
    const float da1 = v[1].a[k] - v[0].a[k], da2 = v[2].a[k] - v[0].a[k];
    g.dx[k] = (da1 * dy2 - da2 * dy1) / area;
    g.dy[k] = (da2 * dx1 - da1 * dx2) / area;
  }
  // A positive area puts the middle corner right of the long edge.
  const bool longEdgeLeft = area > 0.0f;
  FillRows(target, v, g, r0, r1, v[0], v[1], longEdgeLeft);
  FillRows(target, v, g, r1, r2, v[1], v[2], longEdgeLeft);
}

// Rows first..end-1 between the long edge v0-v2 and the short edge a-b (only
// called with rows, so both edges have height).
void PolyRenderer::FillRows(ISurface* target, const FillVertex (&v)[3], const Gradients& g,
                            int32_t first, int32_t end, const FillVertex& a, const FillVertex& b,
                            bool longEdgeLeft) {
  const float longSlope = (v[2].x - v[0].x) / (v[2].y - v[0].y);
  const float shortSlope = (b.x - a.x) / (b.y - a.y);
  const float maxU = static_cast<float>(width_ - 1);
  const float maxV = static_cast<float>(height_ - 1);
  end = std::min(end, height_);
  for (int32_t r = std::max(first, 0); r < end; ++r) {
    const float yc = static_cast<float>(r) + 1.0f;
    const float xLong = v[0].x + (yc - v[0].y) * longSlope;
    const float xShort = a.x + (yc - a.y) * shortSlope;
    const int32_t left = TruncClamped(longEdgeLeft ? xLong : xShort);
    const int32_t right = std::min(TruncClamped(longEdgeLeft ? xShort : xLong), width_ - 1);
    const int32_t c = std::max(left, 0);
    if (c > right) continue;
    const float xc = static_cast<float>(c) + 1.0f;
    float iz = v[0].a[0] + (xc - v[0].x) * g.dx[0] + (yc - v[0].y) * g.dy[0];
    float uz = v[0].a[1] + (xc - v[0].x) * g.dx[1] + (yc - v[0].y) * g.dy[1];
    float vz = v[0].a[2] + (xc - v[0].x) * g.dx[2] + (yc - v[0].y) * g.dy[2];
    float* depth = depth_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_);
    uint8_t* out = target->GetPixelAddress(c, r);
    for (int32_t x = c; x <= right; ++x, out += 4) {
      if (iz > depth[x]) {
        depth[x] = iz;
        const int32_t tu = static_cast<int32_t>(ClampTexel(uz / iz, maxU));
        const int32_t tv = static_cast<int32_t>(ClampTexel(vz / iz, maxV));
        CopyColour(out, texels_ + static_cast<ptrdiff_t>(tv) * texturePitch_ + tu * 4, 1);
      }
      iz += g.dx[0];
      uz += g.dx[1];
      vz += g.dx[2];
    }
  }
}

// ---- Star geometry and the span table --------------------------------------

int32_t StarOuterPoints(float p, int32_t width, int32_t height, bool sixPoints, StarPoint* out) {
  const float step = sixPoints ? 60.0f : 72.0f;
  const int32_t count = sixPoints ? 6 : 5;
  const float halfW = static_cast<float>(width / 2);
  const float halfH = static_cast<float>(height / 2);
  const float cover = std::max(std::tan(Radians(step)) * halfW, halfH / std::cos(Radians(step)));
  const float r = cover * p * p;
  const float a0 = p * 360.0f + 270.0f;
  for (int32_t k = 0; k < count; ++k) {
    const float a = Radians(static_cast<float>(k) * step + a0);
    out[k] = {std::cos(a) * r + halfW, std::sin(a) * r + halfH};
  }
  return count;
}

StarPoint Intersect(StarPoint p1, StarPoint p2, StarPoint p3, StarPoint p4) {
  const float d1x = p2.x - p1.x, d1y = p2.y - p1.y;
  const float d2x = p4.x - p3.x, d2y = p4.y - p3.y;
  const float denom = d1x * d2y - d1y * d2x;
  if (denom == 0.0f) return p1;
  const float ex = p3.x - p1.x, ey = p3.y - p1.y;
  const float t = (ex * d2y - ey * d2x) / denom;
  const float u = (ex * d1y - ey * d1x) / denom;
  if (!(t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f)) return p1;
  StarPoint at{p1.x + d1x * t, p1.y + d1y * t};
  if (d2x == 0.0f) at.x = p3.x;
  if (d2y == 0.0f) at.y = p3.y;
  return at;
}

bool SpanTable::Resize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return false;
  try {
    rows_.resize(static_cast<size_t>(height));
    minX_.resize(static_cast<size_t>(height));
    maxX_.resize(static_cast<size_t>(height));
  } catch (const std::bad_alloc&) {
    return false;
  }
  width_ = width;
  height_ = height;
  Clear();
  return true;
}

void SpanTable::Clear() {
  for (std::vector<Span>& row : rows_) row.clear();
}

void SpanTable::Widen(int32_t y, int32_t x) {
  minX_[y] = std::min(minX_[y], x);
  maxX_[y] = std::max(maxX_[y], x);
}

void SpanTable::AddTriangle(const StarPoint (&corners)[3]) {
  int32_t x[3], y[3];
  for (int32_t k = 0; k < 3; ++k) {
    x[k] = Corner(corners[k].x);
    y[k] = Corner(corners[k].y);
  }
  int32_t top = std::min({y[0], y[1], y[2]});
  int32_t bottom = std::max({y[0], y[1], y[2]});
  if (top >= height_ || bottom < 0) return;
  top = std::max(top, 0);
  bottom = std::min(bottom, height_ - 1);
  std::fill(minX_.begin() + top, minX_.begin() + bottom + 1, INT32_MAX);
  std::fill(maxX_.begin() + top, maxX_.begin() + bottom + 1, INT32_MIN);
  for (int32_t k = 0; k < 3; ++k) ScanEdge(x[k], y[k], x[(k + 1) % 3], y[(k + 1) % 3]);
  for (int32_t row = top; row <= bottom; ++row) MergeInterval(row, minX_[row], maxX_[row]);
}

// y and x step in 12-bit fixed point along the longer side of the edge.
void SpanTable::ScanEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (y0 == y1) {
    if (y0 >= 0 && y0 < height_) {
      Widen(y0, x0);
      Widen(y0, x1);
    }
    return;
  }
  if (std::abs(x1 - x0) > std::abs(y1 - y0)) {
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    const int64_t step = static_cast<int64_t>(y1 - y0) * 4096 / (x1 - x0);
    int64_t fy = static_cast<int64_t>(y0) * 4096;
    for (int32_t x = x0; x <= x1; ++x, fy += step) {
      const int64_t row = fy >> 12;
      if (row >= 0 && row < height_) Widen(static_cast<int32_t>(row), x);
    }
    return;
  }
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  if (x0 == x1) {
    // The lower end's row is left to the other edges.
    for (int32_t y = std::max(y0, 0); y < std::min(y1, height_); ++y) Widen(y, x0);
    return;
  }
  const int64_t step = static_cast<int64_t>(x1 - x0) * 4096 / (y1 - y0);
  const int32_t first = std::max(y0, 0);
  int64_t fx = static_cast<int64_t>(x0) * 4096 + step * (first - y0);
  for (int32_t y = first; y <= std::min(y1, height_ - 1); ++y, fx += step) {
    Widen(y, static_cast<int32_t>(fx >> 12));
  }
}

void SpanTable::MergeInterval(int32_t y, int32_t first, int32_t last) {
  if (y < 0 || y >= height_ || first >= width_ || last < 0 || first > last) return;
  int32_t a = std::max(first, 0);
  int32_t b = std::min(last, width_ - 1);
  std::vector<Span>& row = rows_[y];
  size_t i = 0;
  while (i < row.size()) {
    const int32_t s = row[i].start;
    const int32_t t = s + row[i].length - 1;
    if (s > b + 1) {
      ++i;
    } else if (t < a) {
      row.insert(row.begin() + static_cast<std::ptrdiff_t>(i), Span{a, b - a + 1});
      return;
    } else if (s <= a && b <= t) {
      return;
    } else {
      // The span joins the interval, which then goes on left: a span only widened
      // to the left could overlap the next one and copy its pixels twice.
      a = std::min(a, s);
      b = std::max(b, t);
      row.erase(row.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  row.push_back({a, b - a + 1});
}

std::unique_ptr<CTransitionType> MakeShapeKind(int32_t type, TransitionContext* context,
                                               ISurfaceFactory* factory) {
  switch (type) {
    case 14:
    case 15:
    case 16:
    case 17:
      return std::make_unique<CTransitionZoomStar>(context, factory, type == 15 || type == 17,
                                                   type >= 16);
    case 34:
      return std::make_unique<CTransitionPolyExplosion>(context, factory);
    default:
      return nullptr;
  }
}

}  // namespace viewtrans
