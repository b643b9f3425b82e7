/*
 * Finds walking routes over a model's upward collision faces, treating each face as a graph node
 * joined to the faces across its edges. Build makes the nodes, links them, fills the cells and
 * then moves node centres away from walls. FindPath locates the faces under start and goal, marks
 * what the view shows, runs Search and follows the parent links back into path_. The search state
 * (cost, estimate, parent, visible) lives in the nodes themselves, so one finder can run only one
 * search at a time. Straighten can then shorten a route by dropping points that a clear straight
 * walk makes needless.
 */
#include "engine3d/collision/path_finder.h"

#include <algorithm>

#include "common/vecmath.h"
#include "engine3d/collision/model_faces.h"

namespace harroengine {
namespace {

// Compared with squared lengths, so segments shorter than about 0.00035 count as points.
constexpr float kEpsilon = 1.1920929e-7f;  // 2^-23

common::Vec3 Along(const common::Vec3& p, const common::Vec3& d, float k) {
  return {p.x + d.x * k, p.y + d.y * k, p.z + d.z * k};
}

float Clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

float SquaredDistance(const common::Vec3& a, const common::Vec3& b) {
  const common::Vec3 d = common::Subtract3(a, b);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

}  // namespace

// Gives the nearest points c1 and c2, their parameters s and t within 0..1, and the squared
// distance. For (0,0,0)-(2,0,0) and (3,0,1)-(3,0,5): a = 4, e = 16, b = 0, c = -6, f = -4. s is
// 96/64, clamped to 1; t is -0.25 and becomes 0; s is worked out again as 6/4 and clamped to 1.
// The points are (2,0,0) and (3,0,1), and the result is 2.
float ClosestPointsOfSegments(const common::Vec3& p1, const common::Vec3& q1,
                              const common::Vec3& p2, const common::Vec3& q2, float& s, float& t,
                              common::Vec3& c1, common::Vec3& c2) {
  const common::Vec3 d1 = common::Subtract3(q1, p1), d2 = common::Subtract3(q2, p2),
                     r = common::Subtract3(p1, p2);
  const float a = common::DotProduct3(d1, d1), e = common::DotProduct3(d2, d2),
              f = common::DotProduct3(d2, r);
  if (a <= kEpsilon && e <= kEpsilon) {
    s = t = 0.0f;
  } else if (a <= kEpsilon) {
    s = 0.0f;
    t = Clamp01(f / e);
  } else {
    const float c = common::DotProduct3(d1, r);
    if (e <= kEpsilon) {
      t = 0.0f;
      s = Clamp01(-c / a);
    } else {
      const float b = common::DotProduct3(d1, d2);
      const float denom = a * e - b * b;
      // Parallel segments have denom 0 and no single nearest pair, so s starts at 0 and t is
      // fitted to it.
      s = denom != 0.0f ? Clamp01((b * f - c * e) / denom) : 0.0f;
      t = (b * s + f) / e;
      // Once t is moved to an end of the second segment, the old s no longer fits and is solved
      // again for that end point.
      if (t < 0.0f) {
        t = 0.0f;
        s = Clamp01(-c / a);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = Clamp01((b - c) / a);
      }
    }
  }
  c1 = Along(p1, d1, s);
  c2 = Along(p2, d2, t);
  return SquaredDistance(c1, c2);
}

void CPathFinder::Clear() {
  nodes_.clear();
  cells_.Clear();
  path_.clear();
  built = 0;
}

bool CPathFinder::Build(const CPolyData& data) {
  Clear();
  // The centres are adjusted last because the push needs both the neighbour links, which tell
  // walls from passages, and the filled cells.
  if (AddNodes(data) && BuildCells()) {
    AdjustNodeCentres();
    built = 1;
    return true;
  }
  Clear();
  return false;
}

bool CPathFinder::AddNodes(const CPolyData& data) {
  const bool added =
      VisitModelFaces(data, FaceSelection::kCollision,
                      [this](const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
                             const std::array<int32_t, 3>& ids) { AddNode(p0, p1, p2, ids); });
  if (added) LinkNeighbours();
  return added;
}

void CPathFinder::AddNode(const common::Vec3& p0, const common::Vec3& p1, const common::Vec3& p2,
                          const std::array<int32_t, 3>& vertexIds) {
  PathNode node;
  if (!MakePlanTriangle(p0, p1, p2, node)) return;
  // Taken from the list's size rather than the face's number in the model, so skipped faces leave
  // no gaps and index matches the node's place in nodes_.
  node.index = static_cast<int32_t>(nodes_.size());
  node.vertexIds = vertexIds;
  node.centre = {(p0.x + p1.x + p2.x) / 3.0f, (p0.y + p1.y + p2.y) / 3.0f,
                 (p0.z + p1.z + p2.z) / 3.0f};
  nodes_.push_back(node);
}

void CPathFinder::LinkNeighbours() {
  std::vector<std::array<int32_t, 3>> ids;
  ids.reserve(nodes_.size());
  for (const PathNode& n : nodes_) ids.push_back(n.vertexIds);
  const std::vector<std::array<int32_t, 3>> across = FacesAcrossEdges(ids);
  for (size_t i = 0; i < nodes_.size(); ++i) nodes_[i].neighbours = across[i];
}

bool CPathFinder::BuildCells() {
  return cells_.Build(PlanTriangles(nodes_));
}

void CPathFinder::AdjustNodeCentres() {
  for (PathNode& node : nodes_) {
    common::Vec3 centre = node.centre;
    // Only centres that the push reports as moved are written back, with the height read again at
    // the new place. Routes run through these centres, which keeps them off the walls.
    if (PushOutOfWalls(centre, 1.0f)) {
      centre.y = GetHeight(centre.x, centre.z);
      node.centre = centre;
    }
  }
}

// Takes the first listed face over the point and ignores height, so where floors overlap the
// cell's order decides. Gives -1 off the faces.
int32_t CPathFinder::FindNode(float x, float z) const {
  for (int32_t i : cells_.Cell(TruncCell(x), TruncCell(z))) {
    if (nodes_[i].ContainsPlan(x, z)) return i;
  }
  return -1;
}

float CPathFinder::GetHeight(float x, float z) const {
  float height = 0.0f;
  return HighestHeight(nodes_, cells_, x, z, height) ? height : 0.0f;
}

bool CPathFinder::PushOutOfWalls(common::Vec3& pos, float r) const {
  std::vector<int32_t> near;
  if (!GatherCellsNear(cells_, pos, pos, r, near)) return false;
  return PushAwayFromWalls(
      nodes_, near, [this](int32_t i, int e) { return IsWall(i, e); }, pos, r);
}

bool CPathFinder::IsWalkBlocked(const common::Vec3& a, const common::Vec3& b, float r) const {
  std::vector<int32_t> near;
  if (!GatherCellsNear(cells_, a, b, r, near)) return false;
  // Equals r. Both segments are flattened to y = 0, so the test is a plan distance: with r = 0.5,
  // a wall edge blocks when its squared distance is 0.25 or less.
  const float reach = 0.5f * r + 0.5f * r;
  const common::Vec3 pa{a.x, 0.0f, a.z}, pb{b.x, 0.0f, b.z};
  for (int32_t i : near) {
    for (int e = 0; e < 3; ++e) {
      if (!IsWall(i, e)) continue;
      const common::Vec3& u = nodes_[i].points[e];
      const common::Vec3& w = nodes_[i].points[(e + 1) % 3];
      float s, t;
      common::Vec3 c1, c2;
      if (ClosestPointsOfSegments(pa, pb, {u.x, 0.0f, u.z}, {w.x, 0.0f, w.z}, s, t, c1, c2) <=
          reach * reach)
        return true;
    }
  }
  return false;
}

// One corner in view is enough. A face whose corners all lie outside counts as invisible even if
// it crosses the view, and Search will not go through it.
void CPathFinder::MarkVisibleNodes(const CViewFrustum& view) {
  for (PathNode& node : nodes_) {
    node.visible = std::any_of(node.points.begin(), node.points.end(),
                               [&](const common::Vec3& p) { return IsPointInFrustum(view, p); });
  }
}

bool CPathFinder::FindPath(const common::Vec3& start, const common::Vec3& goal,
                           const CViewFrustum& view) {
  // Cleared before any test, so a failed search leaves no old route behind.
  path_.clear();
  const int32_t s = FindNode(start.x, start.z), g = FindNode(goal.x, goal.z);
  if (s < 0 || g < 0) return false;
  MarkVisibleNodes(view);
  if (!Search(s, g)) return false;
  std::vector<common::Vec3> centres;
  // Runs from goal to start, ending at the start's parent of -1; the reverse iterators restore
  // walking order. With start and goal on one face the route is start, that face's centre, goal.
  for (int32_t n = g; n >= 0; n = nodes_[n].parent) centres.push_back(nodes_[n].centre);
  path_.push_back(start);
  path_.insert(path_.end(), centres.rbegin(), centres.rend());
  path_.push_back(goal);
  return true;
}

// The open list's pick is the least cost + estimate, and on a tie the node that
// joined the list first; a heap keyed on both gives the same node. An improved
// open node keeps its place in the list, so its new entry keeps its join number;
// the entries it leaves behind are skipped as stale.
bool CPathFinder::Search(int32_t start, int32_t goal) {
  enum : uint8_t { kOff, kOpen, kClosed };
  struct Entry {
    float f;
    uint32_t joined;
    int32_t node;
  };
  // The standard heap functions keep the greatest entry on top, so the comparison is turned round
  // to bring up the least.
  auto after = [](const Entry& a, const Entry& b) {
    return a.f > b.f || (a.f == b.f && a.joined > b.joined);
  };
  // With every node off the list, costs and parents left by an earlier search are not read before
  // they are written again.
  std::vector<uint8_t> list(nodes_.size(), kOff);
  std::vector<uint32_t> joined(nodes_.size(), 0);
  std::vector<Entry> heap;
  uint32_t joins = 0;
  const common::Vec3 target = nodes_[goal].centre;
  auto offer = [&](int32_t n) {
    if (list[n] != kOpen) {
      list[n] = kOpen;
      joined[n] = joins++;
    }
    // Invisible nodes join the list but can never be picked.
    if (!nodes_[n].visible) return;
    heap.push_back({nodes_[n].cost + nodes_[n].estimate, joined[n], n});
    std::push_heap(heap.begin(), heap.end(), after);
  };
  PathNode& first = nodes_[start];
  first.cost = 0.0f;
  first.parent = -1;
  // Steps and estimate are both squared distances, so many short steps are cheaper than a long
  // one: 10 units cost 100 in one step but 50 in two steps of 5. The estimate can thus exceed the
  // cost still to come, and a closed node may later be reached more cheaply.
  first.estimate = SquaredDistance(target, first.centre);
  offer(start);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const Entry top = heap.back();
    heap.pop_back();
    const PathNode& a = nodes_[top.node];
    // A node queued at 12 and improved to 9 has two entries. The one with 9 is used; the one with
    // 12 fails the test, as the node is closed by then or its sum differs.
    if (list[top.node] != kOpen || top.joined != joined[top.node] || top.f != a.cost + a.estimate)
      continue;
    if (top.node == goal) return true;
    for (int32_t c : a.neighbours) {
      if (c < 0) continue;
      PathNode& next = nodes_[c];
      const float cost = a.cost + SquaredDistance(a.centre, next.centre);
      if (list[c] != kOff && !(next.cost > cost)) continue;
      next.cost = cost;
      next.parent = top.node;
      next.estimate = SquaredDistance(target, next.centre);
      // Reopening counts as joining anew: offer gives the node a fresh join number, which also
      // makes its older entries stale.
      if (list[c] == kClosed) list[c] = kOff;
      offer(c);
    }
    list[top.node] = kClosed;
  }
  // Reached when no visible chain of faces leads to the goal, including when the start or goal
  // face is itself out of view.
  return false;
}

std::vector<common::Vec3> CPathFinder::Straighten(const std::vector<common::Vec3>& path) const {
  const size_t n = path.size();
  if (n == 0) return {};
  std::vector<common::Vec3> out{path[0]};
  size_t i = 1;
  for (; i + 2 <= n; ++i) {
    // A middle point stays only if the walk from the last kept point to the one after it is
    // blocked. For A, B, C, D with A-C clear and A-D blocked, B is dropped and C kept, giving A,
    // C, D.
    if (IsWalkBlocked(out.back(), path[i + 1], 0.5f)) out.push_back(path[i]);
  }
  // For two or more points i is now n - 1, so just the last point is added; a single point is
  // already in out.
  out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(std::min(i, n)), path.end());
  return out;
}

bool CPathFinder::IntersectSegment(const common::Vec3& p0, const common::Vec3& p1,
                                   const common::Matrix4& view, common::Vec3& out) const {
  std::vector<int32_t> candidates;
  // A false here counts as a miss and leaves out unwritten.
  if (!GatherPickCandidates(cells_, TruncCell, p0, p1, candidates)) return false;
  return NearestSegmentHit(nodes_, candidates, p0, p1, view, out);
}

}  // namespace harroengine
