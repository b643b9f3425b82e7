/*
 * Checks route finding, path straightening and ray picking over walkable triangles, first on small
 * hand-made meshes and then on random terrain against independent searches. Build takes a face
 * list through adding, linking, cell building and centre adjustment, and the tests query the
 * finder it returns. FindPath leaves its route in the finder and OptimizePath rewrites that route,
 * so a test that compares the two must copy Path() in between. Expected routes come from face
 * centroids, a breadth-first search over shared vertex ids and a plain list search.
 */
#include "engine3d/collision/path_finder.h"

#include <algorithm>
#include <deque>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine3d/collision/pick_cases.h"
#include "tools/writers/collision_reference.h"

namespace path_finder_test {
namespace {

using collision_reference::Face;
using common::Vec3;
using namespace harroengine;

constexpr float kTolerance = 1e-4f;

CViewFrustum SeeAll() {
  CViewFrustum all;
  // With a zero normal each plane gives 0x + 0y + 0z + 1 = 1 at any point, so no point falls
  // behind one.
  all.planes.fill({0, 0, 0, 1});
  return all;
}

// Sees only x <= limit.
CViewFrustum SeeUpTo(float limit) {
  CViewFrustum view = SeeAll();
  // The plane's value is limit - x: with a limit of 25, x = 20 gives 5 (seen) and x = 30 gives -5
  // (unseen). The other planes still accept everything.
  view.planes[1] = {-1, 0, 0, limit};
  return view;
}

// Faces all go in before they are linked, and centres are adjusted after the links exist. The
// check is an EXPECT because gtest's ASSERT macros need a function that returns void.
CPathFinder Build(const std::vector<Face>& faces) {
  CPathFinder finder;
  for (const Face& f : faces) finder.AddNode(f.p[0], f.p[1], f.p[2], f.ids);
  finder.LinkNeighbours();
  EXPECT_TRUE(finder.BuildCells());
  finder.AdjustNodeCentres();
  finder.built = 1;
  return finder;
}

// Squares of `size` along x at y = 0, corners on a shared vertex lattice
// (id = 2 column + row) unless `ownIds` gives each square its own four.
std::vector<Face> Strip(int squares, float size, bool ownIds = false, float x0 = 0) {
  std::vector<Face> faces;
  for (int i = 0; i < squares; ++i) {
    const float xa = x0 + size * static_cast<float>(i), xb = xa + size;
    // On the shared lattice square 1 gets ids 2 to 5 and so has 2 and 3 in common with square 0.
    // With ownIds it gets 4 to 7 and shares none.
    const int32_t base = ownIds ? 4 * i : 2 * i;
    const int32_t a = base, b = base + 1, c = base + 2, d = base + 3;
    // Both faces order their corners so that (p1 - p0) x (p2 - p0) points to +y; for this one it
    // is (0, size * size, 0).
    faces.push_back({{Vec3{xa, 0, 0}, Vec3{xa, 0, size}, Vec3{xb, 0, 0}}, {a, b, c}});
    faces.push_back({{Vec3{xb, 0, 0}, Vec3{xa, 0, size}, Vec3{xb, 0, size}}, {c, b, d}});
  }
  return faces;
}

Vec3 Centroid(const Face& f) {
  return {(f.p[0].x + f.p[1].x + f.p[2].x) / 3, (f.p[0].y + f.p[1].y + f.p[2].y) / 3,
          (f.p[0].z + f.p[1].z + f.p[2].z) / 3};
}

// A wrong length leaves this helper before the loop can index past want, but the calling test goes
// on.
void ExpectPath(const std::vector<Vec3>& got, const std::vector<Vec3>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, kTolerance) << i;
    EXPECT_NEAR(got[i].y, want[i].y, kTolerance) << i;
    EXPECT_NEAR(got[i].z, want[i].z, kTolerance) << i;
  }
}

TEST(PathFinder, ExactPathsAndRefusals) {
  const std::vector<Face> strip = Strip(4, 10);
  CPathFinder finder = Build(strip);
  const Vec3 start{1, 0, 1}, goal{39, 0, 9};
  ASSERT_EQ(finder.Nodes().size(), strip.size());

  // The strip is one chain of faces, so the route must visit all eight centres between its ends,
  // ten points in all. The centroids lie over 3 units from the outer edges, so the adjustment
  // leaves them where they are.
  std::vector<Vec3> along{start};
  for (const Face& f : strip) along.push_back(Centroid(f));
  along.push_back(goal);
  ASSERT_TRUE(finder.FindPath(start, goal, SeeAll()));
  ExpectPath(finder.Path(), along);

  // Both points lie in the first face (x + z < 10), and the path still goes by way of its centre.
  ASSERT_TRUE(finder.FindPath(start, {2, 0, 2}, SeeAll()));
  ExpectPath(finder.Path(), {start, Centroid(strip[0]), {2, 0, 2}});

  struct Refusal {
    const char* what;
    Vec3 from, to;
    CViewFrustum view;
  };
  const Refusal refusals[] = {
      {"start over no face", {-5, 0, 5}, goal, SeeAll()},
      {"goal over no face", start, {39, 0, 12}, SeeAll()},
      {"goal out of view: only unseen nodes stay open", start, goal, SeeUpTo(25)},
      {"start out of view", start, goal, SeeUpTo(-1)},
  };
  // The finder still holds the three-point path from above when the first refusal runs, so a
  // failed search has to clear it.
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(finder.FindPath(r.from, r.to, r.view));
    EXPECT_TRUE(finder.Path().empty());
  }
}

TEST(PathFinder, UnreachableGoalIsFalseNotAnEmptySuccess) {
  std::vector<Face> islands = Strip(1, 10, true);
  for (const Face& f : Strip(1, 10, true, 20)) {
    Face g = f;
    // Both strips number their corners from 0. Without the shift the squares would share all four
    // ids and be linked although they lie 10 units apart.
    for (int32_t& id : g.ids) id += 100;
    islands.push_back(g);
  }
  CPathFinder finder = Build(islands);
  EXPECT_FALSE(finder.FindPath({1, 0, 1}, {21, 0, 1}, SeeAll()));
  EXPECT_TRUE(finder.Path().empty());
}

TEST(PathFinder, NeighboursGoByVertexIdNotPosition) {
  for (bool ownIds : {false, true}) {
    // Edge e runs from corner e to the next one. Face 1 has ids {2, 1, 3}, so its edge 2 joins 3
    // and 2; face 2 has {2, 3, 4}, so its edge 0 joins the same two.
    const CPathFinder finder = Build(Strip(2, 10, ownIds));
    // The first square's upper face meets the second's lower face at x = 10.
    EXPECT_EQ(finder.Nodes()[1].neighbours[2], ownIds ? -1 : 2) << ownIds;
    EXPECT_EQ(finder.Nodes()[2].neighbours[0], ownIds ? -1 : 1) << ownIds;
    EXPECT_EQ(finder.Nodes()[0].neighbours[1], 1);  // each square's diagonal
  }
}

TEST(PathFinder, CentresNearAWallMoveToOneFromItAtTheHeightThere) {
  // A flat-topped triangle rising with z: its centroid (0, 0.8, 0.8) is 0.8 from
  // the edge z = 0 and more than 1 from the others.
  const CPathFinder finder =
      Build({{{Vec3{-20, 0, 0}, Vec3{0, 2.4f, 2.4f}, Vec3{20, 0, 0}}, {0, 1, 2}}});
  // The move of 0.2 in z also raises y by 0.2, because y = z all over this face.
  ExpectPath({finder.Nodes()[0].centre}, {{0, 1.0f, 1.0f}});
  // Far from every wall a centre stays the centroid.
  const std::vector<Face> strip = Strip(1, 10);
  ExpectPath({Build(strip).Nodes()[0].centre}, {Centroid(strip[0])});
}

TEST(PathFinder, OptimisingPaths) {
  const CPathFinder floor = Build(Strip(1, 40));
  struct Case {
    const char* what;
    std::vector<Vec3> path, want;
  };
  const std::vector<Vec3> five{{5, 0, 5}, {10, 0, 12}, {20, 0, 8}, {30, 0, 20}, {35, 0, 30}};
  const Case cases[] = {
      {"open ground keeps the ends", five, {five.front(), five.back()}},
      {"two points stay", {{5, 0, 5}, {30, 0, 30}}, {{5, 0, 5}, {30, 0, 30}}},
      {"one point stays", {{5, 0, 5}}, {{5, 0, 5}}},
      {"empty stays empty", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectPath(floor.Straighten(c.path), c.want);
  }
  // A found path of five points on open ground straightens to its ends.
  CPathFinder wide = Build(Strip(2, 40));
  ASSERT_TRUE(wide.FindPath({5, 0, 5}, {70, 0, 5}, SeeAll()));
  // x = 70 is 30 into the second square and 30 + 5 < 40, so the goal is in that square's lower
  // face: three centres plus the two ends.
  ASSERT_EQ(wide.Path().size(), 5u);
  wide.OptimizePath();
  ExpectPath(wide.Path(), {{5, 0, 5}, {70, 0, 5}});

  // An L of squares: the way round the inner corner keeps the corner waypoint.
  std::vector<Face> ell = Strip(2, 10);
  const Vec3 a{0, 0, 10}, b{0, 0, 20}, c{10, 0, 10}, d{10, 0, 20};
  // Ids 1 and 3 are the strip's own corners at (0, 10) and (10, 10). Reusing them joins the new
  // square to the first one.
  ell.push_back({{a, b, c}, {1, 20, 3}});
  ell.push_back({{c, b, d}, {3, 20, 21}});
  CPathFinder finder = Build(ell);
  ASSERT_TRUE(finder.FindPath({18, 0, 2}, {2, 0, 18}, SeeAll()));
  const std::vector<Vec3> raw = finder.Path();
  finder.OptimizePath();
  const std::vector<Vec3>& straight = finder.Path();
  EXPECT_LT(straight.size(), raw.size());
  // The straight line between the ends is x + z = 20, which runs through the inner corner (10,
  // 10), so the two ends alone cannot be the answer.
  EXPECT_GT(straight.size(), 2u);
  EXPECT_TRUE(finder.IsWalkBlocked(raw.front(), raw.back(), 0.5f));
}

TEST(PathFinder, EyeRayPicksOnTheWalkableFaces) {
  // Two squares below zero, so truncation and the floor part ways.
  const CPathFinder finder = Build(Strip(2, 3, false, -6.0f));
  // The slanted segment falls from 4 to -4 and meets y = 0 half way, at x = (-5.5 - 1.5) / 2 =
  // -3.5 and z = 1.5.
  const picktest::PickCase cases[] = {
      {"straight down inside one cell",
       {-4.5f, 9, 0.5f},
       {-4.5f, -9, 0.5f},
       true,
       {-4.5f, 0, 0.5f}},
      {"slanted across cells", {-5.5f, 4, 0.5f}, {-1.5f, -4, 2.5f}, true, {-3.5f, 0, 1.5f}},
      {"beside the faces", {5, 9, 5}, {5, -9, 5}, false, {}},
  };
  picktest::ExpectPicks(finder, cases);
}

// Node reachability by a plain breadth-first search over faces with two vertex
// ids in common (found pair by pair, not through the finder's links).
std::vector<bool> Reachable(const std::vector<Face>& up, int32_t from) {
  std::vector<float> distance(up.size(), -1.0f);
  std::deque<int32_t> queue{from};
  distance[from] = 0.0f;
  while (!queue.empty()) {
    const int32_t n = queue.front();
    queue.pop_front();
    for (size_t m = 0; m < up.size(); ++m) {
      // A negative distance marks a face not yet reached, so each face is queued at most once and
      // n never matches itself.
      if (distance[m] >= 0.0f) continue;
      int common = 0;
      for (int32_t u : up[n].ids) common += std::count(up[m].ids.begin(), up[m].ids.end(), u);
      // Two common ids make a shared edge: {2, 1, 3} and {2, 3, 4} have 2 and 3. One common id is
      // only a touching corner.
      if (common >= 2) {
        distance[m] = distance[n] + 1.0f;
        queue.push_back(static_cast<int32_t>(m));
      }
    }
  }
  std::vector<bool> reached(up.size());
  for (size_t i = 0; i < up.size(); ++i) reached[i] = distance[i] >= 0.0f;
  return reached;
}

bool CrossesAWall(const CPathFinder& finder, const Vec3& a, const Vec3& b) {
  for (const PathNode& node : finder.Nodes()) {
    for (int e = 0; e < 3; ++e) {
      if (node.neighbours[e] >= 0) continue;
      // The modulo closes the triangle: edge 2 runs from point 2 back to point 0. Only x and z are
      // compared, so height plays no part.
      const Vec3 &p = node.points[e], &q = node.points[(e + 1) % 3];
      if (SegmentsIntersect2D(a.x, a.z, b.x, b.z, p.x, p.z, q.x, q.z)) return true;
    }
  }
  return false;
}

TEST(PathFinder, RandomTerrainsAgainstPlainSearches) {
  std::mt19937 rng(1952);
  for (int round = 0; round < 6; ++round) {
    // The six rounds cover all four pairings of positive and negative origins: round 0 starts at
    // (0.5, -11), round 1 at (-14.5, 3), round 2 at (0.5, 3) and round 3 at (-14.5, -11).
    const Vec3 origin{round % 2 ? -14.5f : 0.5f, 0, round % 3 ? 3.0f : -11.0f};
    const std::vector<Face> faces = collision_reference::RandomTerrain(rng, 9, origin, 1.7f);
    CPathFinder finder = Build(faces);
    const std::vector<Face> up = collision_reference::UpwardFaces(faces);
    ASSERT_EQ(finder.Nodes().size(), up.size());
    std::uniform_int_distribution<size_t> pick(0, up.size() - 1);
    const CViewFrustum partial = SeeUpTo(origin.x + 9 * 1.7f * 0.7f);
    for (int i = 0; i < 40; ++i) {
      const Vec3 start = Centroid(up[pick(rng)]), goal = Centroid(up[pick(rng)]);
      const int32_t s = finder.FindNode(start.x, start.z), g = finder.FindNode(goal.x, goal.z);
      // Both numbers index the list of upward faces below, so a -1 must stop the test here.
      ASSERT_GE(s, 0);
      ASSERT_GE(g, 0);
      // All in view: found exactly when the goal's node can be reached.
      const bool reachable = Reachable(up, s)[g];
      EXPECT_EQ(finder.FindPath(start, goal, SeeAll()), reachable);
      EXPECT_EQ(finder.Path().empty(), !reachable);

      // Partly in view: the same way as the plain list search, node by node.
      const bool found = finder.FindPath(start, goal, partial);
      // ListSearch takes no frustum, only the nodes, so it has to run after the partial search and
      // before the next FindPath.
      const std::vector<int32_t> chain = collision_reference::ListSearch(finder.Nodes(), s, g);
      ASSERT_EQ(found, !chain.empty());
      if (found) {
        // The path is the start, one centre per node and the goal, which is why node k is compared
        // with point k + 1.
        ASSERT_EQ(finder.Path().size(), chain.size() + 2);
        for (size_t k = 0; k < chain.size(); ++k) {
          const Vec3& want = finder.Nodes()[chain[k]].centre;
          EXPECT_EQ(finder.Path()[k + 1].x, want.x);
          EXPECT_EQ(finder.Path()[k + 1].z, want.z);
        }
      }

      // Straightening never adds a walk across a wall.
      if (!finder.FindPath(start, goal, SeeAll())) continue;
      const std::vector<Vec3> raw = finder.Path();
      finder.OptimizePath();
      const std::vector<Vec3>& straight = finder.Path();
      for (size_t k = 0; k + 1 < straight.size(); ++k) {
        // Steps already in the raw path are exempt: the line between the centres of two joined
        // triangles can leave both when together they are not convex. Only steps that
        // straightening made must keep clear of walls.
        bool kept = false;
        for (size_t m = 0; m + 1 < raw.size(); ++m) {
          kept |= raw[m].x == straight[k].x && raw[m].z == straight[k].z &&
                  raw[m + 1].x == straight[k + 1].x && raw[m + 1].z == straight[k + 1].z;
        }
        if (!kept) {
          EXPECT_FALSE(CrossesAWall(finder, straight[k], straight[k + 1])) << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace path_finder_test
