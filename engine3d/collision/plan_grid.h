// What the collision grid, the height grid and the path finder share: upward
// triangles seen from above (x, z) and an index of them over one-unit cells.
//
// A triangle enters every cell of its plan extent widened by one cell on each side,
// so that both cell functions (CellOf for building and picks, truncation for point
// and movement queries) find it. An empty or refused index answers every query as
// empty.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/vecmath.h"

namespace harroengine {

// Cell coordinates are 64-bit so that no float converts out of range; a NaN lands
// far outside every grid.
int64_t TruncCell(float v);
// Truncation toward zero, minus one below zero: the floor for negative fractions,
// one below it for negative whole numbers (CellOf(-2.0) = -3).
int64_t CellOf(float v);

// Touching ends count as meeting; parallel segments never meet.
bool SegmentsIntersect2D(float x0, float z0, float x1, float z1, float x2, float z2, float x3,
                         float z3);

struct PlanTriangle {
  std::array<common::Vec3, 3> points;
  // (a, b, c) of edge e (corner e to corner (e + 1) mod 3): inside when
  // a x + b z + c <= 0 for all three.
  std::array<common::Vec3, 3> edgeLines;
  common::Plane plane;  // unit normal and d = -normal . p0

  bool ContainsPlan(float x, float z) const;
  float HeightAt(float x, float z) const;
};

// False for a face whose normal does not point up (walls, ceilings, degenerate
// faces): such faces never enter a grid.
bool MakePlanTriangle(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
                      PlanTriangle& out);

// The cell lists as one array of polygon indices per cell, in polygon order.
class CPlanCells {
 public:
  // Limits that keep hostile coordinates from becoming a giant allocation.
  static constexpr int64_t kMaxCells = int64_t{1} << 24;
  static constexpr int64_t kMaxEntries = int64_t{1} << 26;

  void Clear();
  // False (and empty) when a corner is not finite or a limit is passed; no
  // triangles give an empty index, which is not a failure.
  bool Build(std::span<const PlanTriangle* const> triangles);

  bool Empty() const { return start_.empty(); }
  int64_t MinX() const { return minX_; }
  int64_t MaxX() const { return maxX_; }
  int64_t MinZ() const { return minZ_; }
  int64_t MaxZ() const { return maxZ_; }
  int64_t SizeX() const { return sizeX_; }
  int64_t SizeZ() const { return sizeZ_; }

  // The polygons of one cell; none outside the grid.
  std::span<const int32_t> Cell(int64_t cx, int64_t cz) const;
  // The distinct polygons of the cells x0..x1, z0..z1 (clipped), in polygon order;
  // false when the range misses the grid.
  bool Gather(int64_t x0, int64_t x1, int64_t z0, int64_t z1, std::vector<int32_t>& out) const;
  // The range clipped to the grid; false when it misses.
  bool Clip(int64_t& x0, int64_t& x1, int64_t& z0, int64_t& z1) const;

 private:
  int64_t minX_ = 0, maxX_ = 0, minZ_ = 0, maxZ_ = 0, sizeX_ = 0, sizeZ_ = 0;
  std::vector<uint32_t> start_;  // per cell, then the end; empty when there are no cells
  std::vector<int32_t> entries_;
};

// Per face and edge (corner e to corner (e + 1) mod 3, by vertex id): the first
// other face, in face order, with the same edge either way round; -1 for none.
std::vector<std::array<int32_t, 3>> FacesAcrossEdges(
    std::span<const std::array<int32_t, 3>> vertexIds);

// The distinct polygons of the cells a circle of radius r can touch going from a
// to b (by truncation), one cell wider; false when that misses the grid.
bool GatherCellsNear(const CPlanCells& cells, const common::Vec3& a, const common::Vec3& b, float r,
                     std::vector<int32_t>& out);

// One wall edge P0-P1 (plan view). The crossing of the move from -> to: its squared
// plan distance from `from` and the point r to the walkable side of the edge, y = 0.
bool CrossWallEdge(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& from,
                   const common::Vec3& to, float r, float& distance2, common::Vec3& point);
// The edge push, then the pushes off P0 and P1, each from the current position;
// true when any of them moved it (a push sets y to 0).
bool PushFromWallEdge(const common::Vec3& p0, const common::Vec3& p1, common::Vec3& pos, float r);

// The nearest crossing over the walls of the candidates; the first found wins a tie.
// `isWall(index, edge)` names the wall edges. False (out untouched) without one.
template <class Poly, class IsWall>
bool ClipAgainstWalls(const std::vector<Poly>& polys, std::span<const int32_t> candidates,
                      IsWall isWall, const common::Vec3& from, const common::Vec3& to, float r,
                      common::Vec3& out) {
  float best = 3.40282347e38f;
  bool found = false;
  for (int32_t i : candidates) {
    for (int e = 0; e < 3; ++e) {
      if (!isWall(i, e)) continue;
      float q;
      common::Vec3 point;
      if (!CrossWallEdge(polys[i].points[e], polys[i].points[(e + 1) % 3], from, to, r, q, point))
        continue;
      if (q < best) {
        best = q;
        out = point;
        found = true;
      }
    }
  }
  return found;
}

template <class Poly, class IsWall>
bool PushAwayFromWalls(const std::vector<Poly>& polys, std::span<const int32_t> candidates,
                       IsWall isWall, common::Vec3& pos, float r) {
  bool moved = false;
  for (int32_t i : candidates) {
    for (int e = 0; e < 3; ++e) {
      if (isWall(i, e))
        moved |= PushFromWallEdge(polys[i].points[e], polys[i].points[(e + 1) % 3], pos, r);
    }
  }
  return moved;
}

// The hit point of the segment inside the triangle, and its depth in the view.
bool SegmentHit(const PlanTriangle& t, const common::Vec3& p0, const common::Vec3& p1,
                const common::Matrix4& view, common::Vec3& point, float& depth);

template <class Poly>
bool NearestSegmentHit(const std::vector<Poly>& polys, std::span<const int32_t> candidates,
                       const common::Vec3& p0, const common::Vec3& p1, const common::Matrix4& view,
                       common::Vec3& out) {
  float best = 3.40282347e38f;
  bool found = false;
  for (int32_t i : candidates) {
    common::Vec3 point;
    float depth;
    if (SegmentHit(polys[i], p0, p1, view, point, depth) && depth < best) {
      best = depth;
      out = point;
      found = true;
    }
  }
  return found;
}

// The candidates of a pick: every polygon of a cell between the ends whose sides the
// plan segment meets, and of the cells holding the two ends, so that a segment
// inside one cell (an eye ray looking straight down) still finds what lies there.
// `cellOf` maps a coordinate to its cell. False when the range misses the grid.
bool GatherPickCandidates(const CPlanCells& cells, int64_t (*cellOf)(float), const common::Vec3& p0,
                          const common::Vec3& p1, std::vector<int32_t>& out);

// The highest plane height over (x, z) among the polygons of the point's cell.
template <class Poly>
bool HighestHeight(const std::vector<Poly>& polys, const CPlanCells& cells, float x, float z,
                   float& height) {
  bool found = false;
  for (int32_t i : cells.Cell(TruncCell(x), TruncCell(z))) {
    if (!polys[i].ContainsPlan(x, z)) continue;
    const float h = polys[i].HeightAt(x, z);
    if (!found || h > height) height = h;
    found = true;
  }
  return found;
}

// Each polygon's plan triangle, for CPlanCells::Build.
template <class Poly>
std::vector<const PlanTriangle*> PlanTriangles(const std::vector<Poly>& polys) {
  std::vector<const PlanTriangle*> out;
  out.reserve(polys.size());
  for (const Poly& p : polys) out.push_back(&p);
  return out;
}

}  // namespace harroengine
