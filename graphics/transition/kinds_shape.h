// The star window both zoom-star kinds open (the Direct3D one draws the same outer
// points), the per-row span table the software one rasterises it into, and the
// triangle renderer the polygon explosion draws its shards with.
#pragma once

#include <cstdint>
#include <vector>

#include "common/surface.h"
#include "common/vecmath.h"

namespace viewtrans {

struct StarPoint {
  float x, y;
};

inline constexpr int32_t kMaxStarPoints = 6;

// The outer points of the star at p (0..1) on a width x height screen, screen y
// down: the first straight up at p = 0; the star turns one revolution while its
// radius grows with p * p to one that covers the screen at p = 1. Answers the
// count (6 or 5) written to `out`.
int32_t StarOuterPoints(float p, int32_t width, int32_t height, bool sixPoints, StarPoint* out);

// Where the segment p1-p2 meets the segment p3-p4; p1 when they are parallel or
// the crossing lies outside either. A vertical or horizontal p3-p4 gives its own
// x or y exactly.
StarPoint Intersect(StarPoint p1, StarPoint p2, StarPoint p3, StarPoint p4);

// Each row's covered pixels as disjoint spans, ordered by start from right to
// left, so that a pixel under several triangles is copied once. Rows keep their
// storage between frames.
class SpanTable {
 public:
  struct Span {
    int32_t start;
    int32_t length;
    bool operator==(const Span&) const = default;
  };

  // False for a negative size.
  bool Resize(int32_t width, int32_t height);
  // Empties every row, keeping its storage.
  void Clear();
  // Adds the rows the triangle covers; corners are truncated to whole pixels and
  // the rows and columns outside the table are clipped away.
  void AddTriangle(const StarPoint (&corners)[3]);
  // Merges pixels first..last of row y: an interval touching a span's left end
  // joins it, one touching its right end stays a span of its own.
  void MergeInterval(int32_t y, int32_t first, int32_t last);

  const std::vector<Span>& Row(int32_t y) const { return rows_[y]; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  void ScanEdge(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void Widen(int32_t y, int32_t x);

  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<std::vector<Span>> rows_;
  // Each row's extent while one triangle is scanned.
  std::vector<int32_t> minX_;
  std::vector<int32_t> maxX_;
};

// A model corner with its texture coordinates (0..1 across the texture).
struct PolyVertex {
  float x, y, z, u, v;
};

// The 3-D pipeline for one textured triangle at a time: model transform, near
// clip at z = 0.001 (cut where z = 0.1), projection (near 1, far 1001, 45 degrees
// vertically, horizontal scale 1), culling and a perspective-correct filler with
// a 1/z depth buffer, in which a pixel is drawn only nearer than what is there.
// The camera sits at the origin looking down +z; screen y runs down.
class PolyRenderer {
 public:
  // Sizes the depth buffer; false for a negative size or when it cannot be had.
  bool Init(int32_t width, int32_t height);
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  const common::Matrix4& Inverse() const { return inverse_; }

  // The texture of the coming triangles, at least Width x Height (borrowed until
  // the next frame); empties the depth buffer.
  void BeginFrame(ISurface* texture);
  // Copies the texture's blue, green and red into the target's covered pixels; the
  // target is at least Width x Height.
  void DrawTriangle(ISurface* target, const common::Matrix4& model, const PolyVertex (&corners)[3]);

 private:
  // sx, sy on screen; the attributes 1/z, u/z and v/z (u, v in texels).
  struct FillVertex {
    float x, y;
    float a[3];
  };
  struct Gradients {
    float dx[3];
    float dy[3];
  };

  bool Culled(const FillVertex (&t)[3]) const;
  void Fill(ISurface* target, const FillVertex (&corners)[3]);
  void FillRows(ISurface* target, const FillVertex (&v)[3], const Gradients& g, int32_t first,
                int32_t end, const FillVertex& a, const FillVertex& b, bool longEdgeLeft);

  std::vector<float> depth_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  common::Matrix4 projection_{};
  common::Matrix4 inverse_{};
  const uint8_t* texels_ = nullptr;
  int32_t texturePitch_ = 0;
};

}  // namespace viewtrans
