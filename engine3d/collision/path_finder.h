// Paths over the upward faces of a model's "collision" meshes: each face is a node,
// faces sharing an edge by vertex index are neighbours, an edge without neighbour
// is a wall. The search (A*, squared distances between node centres as costs and
// estimates) only enters nodes the camera can see. Results repeat exactly: on equal
// cost + estimate the node opened first wins.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "common/vecmath.h"
#include "engine3d/collision/plan_grid.h"
#include "engine3d/collision/view_frustum.h"
#include "engine3d/model/poly_data.h"

namespace harroengine {

struct PathNode : PlanTriangle {
  int32_t index = -1;
  std::array<int32_t, 3> vertexIds{};
  std::array<int32_t, 3> neighbours{-1, -1, -1};  // across edge e; -1 for a wall
  common::Vec3 centre{};                          // the waypoint
  int32_t parent = -1;
  float cost = 0.0f;
  float estimate = 0.0f;
  bool visible = false;
};

// The squared distance of the closest points of the segments p1-q1 and p2-q2, with
// their parameters and the points (clamped to the segments).
float ClosestPointsOfSegments(const common::Vec3& p1, const common::Vec3& q1,
                              const common::Vec3& p2, const common::Vec3& q2, float& s, float& t,
                              common::Vec3& c1, common::Vec3& c2);

class CPathFinder {
 public:
  void Clear();
  // Clear, AddNodes, BuildCells, AdjustNodeCentres; built = 1 when all succeed,
  // else empty with built = 0.
  bool Build(const CPolyData& data);
  // The upward faces of the "collision" meshes, then their links; false at a
  // missing mesh or a corner outside the model's positions.
  bool AddNodes(const CPolyData& data);
  // Walls, ceilings and degenerate faces are skipped; not a failure.
  void AddNode(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
               const std::array<int32_t, 3>& vertexIds);
  void LinkNeighbours();
  // False when the nodes' extent passes the cell limits.
  bool BuildCells();
  // Centres within 1.0 of a wall move to 1.0 from it and take the height there.
  void AdjustNodeCentres();

  // False when start or goal lies over no node, or the goal cannot be reached
  // through visible nodes; the path is then empty.
  bool FindPath(const common::Vec3& start, const common::Vec3& goal, const CViewFrustum& view);
  // The last path only; the nodes stay.
  void ClearPath() { path_.clear(); }
  // Drops every point a circle of radius 0.5 can skip in a straight walk.
  void OptimizePath() { path_ = Straighten(path_); }
  std::vector<common::Vec3> Straighten(const std::vector<common::Vec3>& path) const;
  bool IntersectSegment(const common::Vec3& p0, const common::Vec3& p1, const common::Matrix4& view,
                        common::Vec3& out) const;

  int32_t FindNode(float x, float z) const;
  float GetHeight(float x, float z) const;
  bool IsWalkBlocked(const common::Vec3& a, const common::Vec3& b, float r) const;
  bool PushOutOfWalls(common::Vec3& pos, float r) const;
  void MarkVisibleNodes(const CViewFrustum& view);

  const std::vector<PathNode>& Nodes() const { return nodes_; }
  const std::vector<common::Vec3>& Path() const { return path_; }
  const CPlanCells& Cells() const { return cells_; }

  int built = 0;

 private:
  bool IsWall(int32_t node, int edge) const { return nodes_[node].neighbours[edge] < 0; }
  bool Search(int32_t start, int32_t goal);

  std::vector<PathNode> nodes_;
  CPlanCells cells_;
  std::vector<common::Vec3> path_;
};

}  // namespace harroengine
