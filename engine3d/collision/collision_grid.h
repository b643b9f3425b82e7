// Ground and walls of a model over one-unit cells of the plan (x, z).
//
// CCollisionGrid takes the upward faces of the meshes named "collision": heights,
// and a circle's movement that stops at boundary edges (edges no other face shares
// by vertex index). CHeightGrid takes those of the height-detection meshes: heights
// and the nearest hit of a pick segment. A grid without polygons, or one whose
// build was refused, answers every query as empty.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/collision/plan_grid.h"
#include "engine3d/model/poly_data.h"

namespace harroengine {

struct CollisionPolygon : PlanTriangle {
  std::array<int32_t, 3> vertexIds{};
  std::array<int32_t, 3> shared{};  // edge e meets another polygon's edge: 1
};

struct HeightPolygon : PlanTriangle {};

class CCollisionGrid {
 public:
  void Clear();
  // The upward faces of the "collision" meshes, then their shared edges; false at a
  // missing mesh or a corner outside the model's positions.
  bool AddPolygons(const CPolyData& data);
  // Clear, AddPolygons, BuildCells; built = 1 when all succeed, else the grid is
  // left empty (answering as empty) with built = 0.
  bool Build(const CPolyData& data);
  // Walls, ceilings and degenerate faces are skipped; not a failure.
  void AddTriangle(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
                   const std::array<int32_t, 3>& vertexIds);
  // Vertex identity is the poly-data index, not the position.
  void MarkSharedEdges();
  // False when the polygons' extent passes the cell limits.
  bool BuildCells();

  // 0.0 where no polygon lies.
  float GetHeight(float x, float z) const;
  // The nearest crossing of a boundary edge, r to the walkable side, y = 0; out is
  // left as it was without a crossing (the result says whether it was written).
  bool ClipMovement(const common::Vec3& from, const common::Vec3& to, float r,
                    common::Vec3& out) const;
  // One pass over the boundary edges near the position at entry.
  void PushOutOfWalls(common::Vec3& pos, float r) const;
  // The whole movement of a circle: clip, push out, then the height at its place.
  common::Vec3 Move(const common::Vec3& from, const common::Vec3& to, float r) const;

  const std::vector<CollisionPolygon>& Polygons() const { return polygons_; }
  const CPlanCells& Cells() const { return cells_; }

  int built = 0;

 private:
  std::vector<CollisionPolygon> polygons_;
  CPlanCells cells_;
};

// The grid a poly data builds while it loads (when a mesh has height detection).
class CHeightGrid final : public CPolyHeightGrid {
 public:
  void Clear() override;
  // The upward faces of the height-detection meshes.
  bool AddPolygons(const CPolyData& data);
  // Clear, AddPolygons, BuildCells, built = 1; on failure empty with built = 0.
  bool Build(const CPolyData& data) override;
  void AddTriangle(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2);
  bool BuildCells();

  bool GetHeight(float x, float z, float& out) const;
  // The hit nearest in view depth (z after the view matrix) of the segment p0-p1.
  bool IntersectSegment(const common::Vec3& p0, const common::Vec3& p1, const common::Matrix4& view,
                        common::Vec3& out) const;

  const std::vector<HeightPolygon>& Polygons() const { return polygons_; }
  const CPlanCells& Cells() const { return cells_; }

  int built = 0;

 private:
  std::vector<HeightPolygon> polygons_;
  CPlanCells cells_;
};

// The maker a poly data takes to build its height grid.
std::unique_ptr<CPolyHeightGrid> MakeHeightGrid();

}  // namespace harroengine
