/*
 * Collects a model's upward faces as plan triangles, sorts them into cells and answers height,
 * movement and pick queries from those cells. A build gathers the polygons, marks shared edges
 * (CCollisionGrid), then builds the cells, through which the queries find candidate polygons.
 * Candidates are indices into polygons_, so the cells must be built again after triangles are
 * added.
 */
#include "engine3d/collision/collision_grid.h"

#include <vector>

#include "engine3d/collision/model_faces.h"

namespace harroengine {
namespace {

// Both grids build alike; a failed build leaves the grid empty, answering as empty.
template <typename Grid>
bool BuildGrid(Grid& grid, const CPolyData& data) {
  // Clearing first lets a grid be rebuilt from nothing. The clear after a failure drops polygons
  // that were added before the bad mesh or corner was met.
  grid.Clear();
  if (grid.AddPolygons(data) && grid.BuildCells()) {
    grid.built = 1;
    return true;
  }
  grid.Clear();
  return false;
}

}  // namespace

void CCollisionGrid::Clear() {
  polygons_.clear();
  cells_.Clear();
  built = 0;
}

bool CCollisionGrid::AddPolygons(const CPolyData& data) {
  const bool added =
      VisitModelFaces(data, FaceSelection::kCollision,
                      [this](const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
                             const std::array<int32_t, 3>& ids) { AddTriangle(p0, p1, p2, ids); });
  // Waits for all faces, since the partner of an edge may come from a later mesh.
  if (added) MarkSharedEdges();
  return added;
}

bool CCollisionGrid::Build(const CPolyData& data) {
  return BuildGrid(*this, data);
}

void CCollisionGrid::AddTriangle(const common::Vec3& p0, const common::Vec3& p1,
                                 const common::Vec3& p2, const std::array<int32_t, 3>& vertexIds) {
  CollisionPolygon polygon;
  if (!MakePlanTriangle(p0, p1, p2, polygon)) return;
  polygon.vertexIds = vertexIds;
  polygons_.push_back(polygon);
}

void CCollisionGrid::MarkSharedEdges() {
  std::vector<std::array<int32_t, 3>> ids;
  ids.reserve(polygons_.size());
  for (const CollisionPolygon& p : polygons_) ids.push_back(p.vertexIds);
  // Entries follow the order of polygons_, and a negative one means no face lies across. Only kept
  // polygons take part, so a floor edge that meets a skipped vertical face is still a boundary.
  // For a square cut into faces 0,1,2 and 0,2,3, side 0-2 gets 1 in both and the four outer sides
  // get 0.
  const std::vector<std::array<int32_t, 3>> across = FacesAcrossEdges(ids);
  for (size_t i = 0; i < polygons_.size(); ++i) {
    for (int e = 0; e < 3; ++e) polygons_[i].shared[e] = across[i][e] >= 0 ? 1 : 0;
  }
}

bool CCollisionGrid::BuildCells() {
  return cells_.Build(PlanTriangles(polygons_));
}

// A result of 0.0 can also be ground at height zero; CHeightGrid::GetHeight tells the two apart by
// its return value.
float CCollisionGrid::GetHeight(float x, float z) const {
  float height = 0.0f;
  return HighestHeight(polygons_, cells_, x, z, height) ? height : 0.0f;
}

bool CCollisionGrid::ClipMovement(const common::Vec3& from, const common::Vec3& to, float r,
                                  common::Vec3& out) const {
  std::vector<int32_t> near;
  if (!GatherCellsNear(cells_, from, to, r, near)) return false;
  auto isWall = [this](int32_t i, int e) { return polygons_[i].shared[e] == 0; };
  return ClipAgainstWalls(polygons_, near, isWall, from, to, r, out);
}

void CCollisionGrid::PushOutOfWalls(common::Vec3& pos, float r) const {
  std::vector<int32_t> near;
  // With pos as both ends, the search covers the surroundings of a single point.
  if (!GatherCellsNear(cells_, pos, pos, r, near)) return;
  auto isWall = [this](int32_t i, int e) { return polygons_[i].shared[e] == 0; };
  PushAwayFromWalls(polygons_, near, isWall, pos, r);
}

common::Vec3 CCollisionGrid::Move(const common::Vec3& from, const common::Vec3& to, float r) const {
  // Starts as the target because ClipMovement writes nothing when no edge is crossed, so its
  // result need not be tested. The height comes last since both steps before it can change x and
  // z.
  common::Vec3 result = to;
  ClipMovement(from, to, r, result);
  PushOutOfWalls(result, r);
  result.y = GetHeight(result.x, result.z);
  return result;
}

void CHeightGrid::Clear() {
  polygons_.clear();
  cells_.Clear();
  built = 0;
}

bool CHeightGrid::AddPolygons(const CPolyData& data) {
  // The vertex ids are dropped: this grid has no walls and marks no edges.
  return VisitModelFaces(
      data, FaceSelection::kHeightDetection,
      [this](const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
             const std::array<int32_t, 3>&) { AddTriangle(p0, p1, p2); });
}

bool CHeightGrid::Build(const CPolyData& data) {
  return BuildGrid(*this, data);
}

std::unique_ptr<CPolyHeightGrid> MakeHeightGrid() {
  return std::make_unique<CHeightGrid>();
}

void CHeightGrid::AddTriangle(const common::Vec3& p0, const common::Vec3& p1,
                              const common::Vec3& p2) {
  HeightPolygon polygon;
  if (MakePlanTriangle(p0, p1, p2, polygon)) polygons_.push_back(polygon);
}

bool CHeightGrid::BuildCells() {
  return cells_.Build(PlanTriangles(polygons_));
}

bool CHeightGrid::GetHeight(float x, float z, float& out) const {
  return HighestHeight(polygons_, cells_, x, z, out);
}

bool CHeightGrid::IntersectSegment(const common::Vec3& p0, const common::Vec3& p1,
                                   const common::Matrix4& view, common::Vec3& out) const {
  std::vector<int32_t> candidates;
  // A false here counts as a miss and leaves out untouched.
  if (!GatherPickCandidates(cells_, CellOf, p0, p1, candidates)) return false;
  return NearestSegmentHit(polygons_, candidates, p0, p1, view, out);
}

}  // namespace harroengine
