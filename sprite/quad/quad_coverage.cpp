#include "sprite/quad/quad_coverage.h"

#include <algorithm>
#include <cmath>

namespace fenno {

namespace {

constexpr float kMinDepthStep = 0.0001f;
constexpr float kMinDoubledArea = 0.0001f;
// Far outside any surface (sides at most 16384), and still exact in int32.
constexpr double kCoordinateLimit = 1 << 30;

// Truncation toward zero that stays defined for NaN and huge or infinite values.
int32_t Truncate(float value) {
  if (std::isnan(value)) return 0;
  const double limited = std::fmax(-kCoordinateLimit, std::fmin(kCoordinateLimit, value));
  return static_cast<int32_t>(limited);
}

// Positive inside for a triangle of positive doubled area, from a to b.
double Edge(const QuadShape& q, int a, int b, double px, double py) {
  return double{q.x[b] - q.x[a]} * (py - q.y[a]) - double{q.y[b] - q.y[a]} * (px - q.x[a]);
}

double DoubledArea(const QuadShape& q, int a, int b, int c) {
  return Edge(q, a, b, q.x[c], q.y[c]);
}

// The texel coordinate, truncated and kept inside 0..size-1.
int32_t Texel(double t, int32_t size) {
  if (!(t >= 0)) return 0;  // NaN as well
  if (t > size - 1) return size > 0 ? size - 1 : 0;
  return static_cast<int32_t>(t);
}

}  // namespace

QuadShape PrepareQuad(const CSpriteRecord& record, int32_t offsetX, int32_t offsetY) {
  QuadShape q;
  for (int i = 0; i < 4; ++i) {
    q.x[i] = record.corners[i].x + static_cast<float>(offsetX);
    q.y[i] = record.corners[i].y + static_cast<float>(offsetY);
    q.w[i] = record.corners[i].w;
    q.u[i] = record.texCoords[i].u;
    q.v[i] = record.texCoords[i].v;
  }
  for (int k = 1; k < 4; ++k) {
    if (std::fabs(record.corners[0].z - record.corners[k].z) >= kMinDepthStep) q.perspective = true;
  }
  q.rotated = Truncate(q.x[0]) != Truncate(q.x[2]) || Truncate(q.x[1]) != Truncate(q.x[3]) ||
              Truncate(q.y[0]) != Truncate(q.y[1]) || Truncate(q.y[2]) != Truncate(q.y[3]);
  // NaN areas fail the test too.
  q.empty =
      !(DoubledArea(q, 0, 1, 2) >= kMinDoubledArea && DoubledArea(q, 1, 3, 2) >= kMinDoubledArea);
  if (q.empty) return q;
  q.left = q.right = Truncate(q.x[0]);
  q.top = q.bottom = Truncate(q.y[0]);
  for (int i = 1; i < 4; ++i) {
    q.left = std::min(q.left, Truncate(q.x[i]));
    q.right = std::max(q.right, Truncate(q.x[i]));
    q.top = std::min(q.top, Truncate(q.y[i]));
    q.bottom = std::max(q.bottom, Truncate(q.y[i]));
  }
  return q;
}

bool CoverQuadPixel(const QuadShape& q, int32_t px, int32_t py, int32_t width, int32_t height,
                    int32_t* texelX, int32_t* texelY) {
  if (q.empty || px < q.left || px >= q.right || py < q.top || py >= q.bottom) return false;
  // Pixels are judged and sampled at their centres.
  const double cx = px + 0.5;
  const double cy = py + 0.5;
  if (q.rotated && (Edge(q, 0, 1, cx, cy) < 0 || Edge(q, 2, 0, cx, cy) < 0 ||
                    Edge(q, 1, 3, cx, cy) < 0 || Edge(q, 3, 2, cx, cy) < 0)) {
    return false;
  }
  if (texelX == nullptr || texelY == nullptr) return true;

  // (a, b): the pixel as p0 + a (p1 - p0) + b (p2 - p0).
  const double e1x = q.x[1] - q.x[0];
  const double e1y = q.y[1] - q.y[0];
  const double e2x = q.x[2] - q.x[0];
  const double e2y = q.y[2] - q.y[0];
  const double det = e1x * e2y - e1y * e2x;  // the first triangle's area: never near 0 here
  const double dx = cx - q.x[0];
  const double dy = cy - q.y[0];
  const double a = (dx * e2y - dy * e2x) / det;
  const double b = (e1x * dy - e1y * dx) / det;
  auto lerp = [a, b](double v0, double v1, double v2) {
    return v0 + a * (v1 - v0) + b * (v2 - v0);
  };
  double tu = 0;
  double tv = 0;
  if (q.perspective) {
    const double w0 = 1.0 / q.w[0];
    const double w1 = 1.0 / q.w[1];
    const double w2 = 1.0 / q.w[2];
    const double inverseW = lerp(w0, w1, w2);
    tu = lerp(q.u[0] * w0, q.u[1] * w1, q.u[2] * w2) / inverseW;
    tv = lerp(q.v[0] * w0, q.v[1] * w1, q.v[2] * w2) / inverseW;
  } else {
    tu = lerp(q.u[0], q.u[1], q.u[2]);
    tv = lerp(q.v[0], q.v[1], q.v[2]);
  }
  *texelX = Texel(tu, width);
  *texelY = Texel(tv, height);
  return true;
}

}  // namespace fenno
