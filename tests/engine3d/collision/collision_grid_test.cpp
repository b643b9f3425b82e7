/*
 * Checks the plan-view grids that answer floor height, wall movement and picking over triangles.
 * Small floors with answers worked out by hand come first, then random terrains where each answer
 * is compared with a plain reference walk over the faces. The two Make helpers hold the build
 * order: add the triangles, mark shared edges where the grid has them, then build the cells, and
 * query only after that. Vectors are compared within a tolerance, heights exactly.
 */
#include "engine3d/collision/collision_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine3d/collision/pick_cases.h"
#include "tools/writers/collision_reference.h"

namespace collision_grid_test {
namespace {

using collision_reference::Face;
using common::Vec3;
using namespace harroengine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTolerance = 1e-4f;

void ExpectNear(const Vec3& got, const Vec3& want) {
  EXPECT_NEAR(got.x, want.x, kTolerance);
  EXPECT_NEAR(got.y, want.y, kTolerance);
  EXPECT_NEAR(got.z, want.z, kTolerance);
}

// Edges are marked once all faces are in, because the face sharing an edge may be added later. The
// build is checked with EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value.
CCollisionGrid MakeCollisionGrid(const std::vector<Face>& faces) {
  CCollisionGrid grid;
  for (const Face& f : faces) grid.AddTriangle(f.p[0], f.p[1], f.p[2], f.ids);
  grid.MarkSharedEdges();
  EXPECT_TRUE(grid.BuildCells());
  return grid;
}

CHeightGrid MakeHeightGrid(const std::vector<Face>& faces) {
  CHeightGrid grid;
  for (const Face& f : faces) grid.AddTriangle(f.p[0], f.p[1], f.p[2]);
  EXPECT_TRUE(grid.BuildCells());
  return grid;
}

// The square [x0, x1] x [z0, z1] at height y as two upward faces over four ids.
std::vector<Face> Square(float x0, float z0, float x1, float z1, float y, int32_t id) {
  // The corner order a, b, c gives (b - a) x (c - a) pointing to +y, and c, b, d does the same, so
  // both faces enter the grids. Swapping two corners would turn a face down and drop it. The faces
  // share the diagonal b-c through ids id + 1 and id + 2.
  const Vec3 a{x0, y, z0}, b{x0, y, z1}, c{x1, y, z0}, d{x1, y, z1};
  return {{{a, b, c}, {id, id + 1, id + 2}}, {{c, b, d}, {id + 2, id + 1, id + 3}}};
}

TEST(CollisionCells, CellFunctionsAtTheirEdges) {
  struct Case {
    float v;
    int64_t cellOf, trunc;
  };
  // CellOf is not a plain floor: a negative value is truncated and then lowered by one, so -2.0
  // gives -3 where floor would give -2. Negative zero counts as zero and stays in cell 0.
  const Case cases[] = {
      {-0.5f, -1, 0}, {-2.0f, -3, -2}, {2.0f, 2, 2},     {0.0f, 0, 0},
      {-0.0f, 0, 0},  {1.75f, 1, 1},   {-1.25f, -2, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CellOf(c.v), c.cellOf) << c.v;
    EXPECT_EQ(TruncCell(c.v), c.trunc) << c.v;
  }
  // Out-of-range floats become far cells, never an out-of-range conversion.
  EXPECT_LT(TruncCell(kNaN), -(int64_t{1} << 40));
  // Large values stop at exactly 2^40 on either side, while NaN must land strictly below the lower
  // limit.
  EXPECT_EQ(TruncCell(1e30f), int64_t{1} << 40);
  EXPECT_EQ(TruncCell(-1e30f), -(int64_t{1} << 40));
}

TEST(CollisionCells, SegmentsIntersect2D) {
  struct Case {
    float s[8];
    bool meets;
  };
  // The first four numbers are the ends of one segment, the last four those of the other. In the
  // case without a note the second segment stops 0.01 short of the first, so nearly touching is
  // not a hit.
  const Case cases[] = {
      {{0, 0, 2, 2, 0, 2, 2, 0}, true},   // crossing
      {{0, 0, 1, 1, 1, 1, 2, 0}, true},   // touching ends
      {{0, 0, 1, 0, 0, 1, 1, 1}, false},  // parallel
      {{0, 0, 1, 0, 0, 0, 2, 0}, false},  // collinear counts as parallel
      {{0, 0, 1, 1, 3, 0, 2, 1}, false},  // apart
      {{0, 0, 2, 0, 1, -1, 1, -0.01f}, false},
      {{2, 2, 0, 0, 0, 2, 2, 0}, true},  // the other way round
  };
  for (const Case& c : cases) {
    const float* s = c.s;
    EXPECT_EQ(SegmentsIntersect2D(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]), c.meets)
        << s[0] << "," << s[1] << " " << s[4] << "," << s[5];
  }
}

TEST(CollisionGrid, OnlyUpwardFacesEnter) {
  CHeightGrid grid;
  grid.AddTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  grid.AddTriangle({0, 5, 0}, {1, 5, 0}, {0, 5, 1});  // the same listed the other way: down
  grid.AddTriangle({0, 0, 0}, {0, 1, 0}, {1, 0, 0});  // a wall
  grid.AddTriangle({0, 0, 0}, {1, 0, 0}, {2, 0, 0});  // degenerate
  ASSERT_EQ(grid.Polygons().size(), 1u);
  const PlanTriangle& t = grid.Polygons()[0];
  // The plane is normalised: b is the y part of its normal, exactly 1 for a level face.
  EXPECT_EQ(t.plane.b, 1.0f);
  // The face covers x + z up to 1 in plan: 0.2 + 0.2 lies inside, 0.8 + 0.8 lies beyond the
  // slanted edge.
  EXPECT_TRUE(t.ContainsPlan(0.2f, 0.2f));
  EXPECT_FALSE(t.ContainsPlan(0.8f, 0.8f));
}

TEST(CollisionGrid, HeightsAndStackedFloors) {
  std::vector<Face> faces = Square(0, 0, 4, 4, 1.0f, 0);
  for (const Face& f : Square(1, 1, 3, 3, 2.5f, 10)) faces.push_back(f);
  const CCollisionGrid collision = MakeCollisionGrid(faces);
  const CHeightGrid height = MakeHeightGrid(faces);
  struct Case {
    float x, z;
    bool found;
    float y;
  };
  const Case cases[] = {
      {0.5f, 0.5f, true, 1.0f},   // one floor
      {2.0f, 2.0f, true, 2.5f},   // the higher of two
      {5.5f, 0.5f, false, 0.0f},  // beside the floor, inside the widened cells
      {-30, 2, false, 0.0f},      // outside the grid
      {kNaN, 1, false, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collision.GetHeight(c.x, c.z), c.y) << c.x << "," << c.z;
    // No floor lies at -7, so finding it again shows that a miss leaves the output untouched. The
    // collision grid has no such flag and answers 0 for a miss, which cannot be told from a floor
    // at height 0.
    float y = -7.0f;
    EXPECT_EQ(height.GetHeight(c.x, c.z, y), c.found) << c.x << "," << c.z;
    EXPECT_EQ(y, c.found ? c.y : -7.0f);
  }
}

// A 4 x 4 floor of two squares side by side (their seam shared by vertex ids).
TEST(CollisionGrid, MovementStopsAtBoundaryEdgesOnly) {
  std::vector<Face> faces = Square(0, 0, 2, 4, 0.0f, 0);
  // The right square reuses ids 2 and 3 (the corners at x = 2) so the seam is shared.
  const Vec3 a{2, 0, 0}, b{2, 0, 4}, c{4, 0, 0}, d{4, 0, 4};
  // Ids 2 and 3 belong to the left square's corners (2, 0) and (2, 4), so the edge a-b here is the
  // same edge by id.
  faces.push_back({{a, b, c}, {2, 3, 4}});
  faces.push_back({{c, b, d}, {4, 3, 5}});
  const CCollisionGrid grid = MakeCollisionGrid(faces);
  struct Case {
    const char* what;
    Vec3 from, to, want;
  };
  // The radius is 0.5 and the outer edges lie at 4, hence 4 - 0.5 = 3.5. In the second and the
  // last case the path crosses no edge, yet it ends too close to one, so the push after the
  // clipping has to correct it.
  const Case cases[] = {
      {"across the wall at x = 4 ends 0.5 inside", {3, 0, 2}, {6, 0, 2}, {3.5f, 0, 2}},
      {"ending 0.3 from the wall is pushed back to 0.5", {3, 0, 2}, {3.7f, 0, 2}, {3.5f, 0, 2}},
      {"across the shared seam nothing stops", {1, 0, 2}, {3, 0, 2}, {3, 0, 2}},
      {"into the corner is pushed off both walls", {2, 0, 2}, {3.9f, 0, 3.9f}, {3.5f, 0, 3.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNear(grid.Move(c.from, c.to, 0.5f), c.want);
  }
  // Without a crossing the output is left alone.
  Vec3 out{9, 9, 9};
  EXPECT_FALSE(grid.ClipMovement({1, 0, 1}, {1.5f, 0, 1.5f}, 0.5f, out));
  ExpectNear(out, {9, 9, 9});
  // Far from the grid nothing is gathered, nothing moves.
  Vec3 far{100, 3, 100};
  grid.PushOutOfWalls(far, 0.5f);
  ExpectNear(far, {100, 3, 100});
}

TEST(CollisionGrid, SharedEdgesGoByVertexIdNotPosition) {
  // Two squares touching at x = 2 with equal positions but their own ids.
  std::vector<Face> faces = Square(0, 0, 2, 4, 0.0f, 0);
  for (const Face& f : Square(2, 0, 4, 4, 0.0f, 10)) faces.push_back(f);
  const CCollisionGrid grid = MakeCollisionGrid(faces);
  Vec3 out{};
  // The same step from x = 1 to x = 3 passes freely when the seam shares ids. Here the seam is a
  // wall, and the move ends at 2 - 0.5 = 1.5.
  ASSERT_TRUE(grid.ClipMovement({1, 0, 2}, {3, 0, 2}, 0.5f, out));
  ExpectNear(out, {1.5f, 0, 2});
  for (const CollisionPolygon& p : grid.Polygons()) {
    int shared = p.shared[0] + p.shared[1] + p.shared[2];
    EXPECT_EQ(shared, 1);  // only each square's own diagonal
  }
}

TEST(CollisionGrid, PickIncludingAStraightDownEyeRay) {
  std::vector<Face> faces = Square(0, 0, 4, 4, 1.0f, 0);
  for (const Face& f : Square(1, 1, 3, 3, 2.5f, 10)) faces.push_back(f);
  const CHeightGrid grid = MakeHeightGrid(faces);
  // The slanted ray falls 8 in all and reaches the lower floor at y = 1 after falling 4, halfway,
  // so x = 0.5 + 1.5 = 2. It misses the upper floor because z stays at 0.5, outside that square's
  // 1 to 3.
  const picktest::PickCase cases[] = {
      {"straight down inside one cell", {0.5f, 10, 0.5f}, {0.5f, -10, 0.5f}, true, {0.5f, 1, 0.5f}},
      {"straight down over both floors: the nearer",
       {2.2f, 10, 2.2f},
       {2.2f, -10, 2.2f},
       true,
       {2.2f, 2.5f, 2.2f}},
      {"slanted across cells", {0.5f, 5, 0.5f}, {3.5f, -3, 0.5f}, true, {2.0f, 1, 0.5f}},
      {"above the floor without reaching it", {0.5f, 10, 0.5f}, {0.5f, 5, 0.5f}, false, {}},
      {"beside the grid", {50, 10, 50}, {50, -10, 50}, false, {}},
  };
  picktest::ExpectPicks(grid, cases);
}

// Having no faces is not a failure: the build succeeds, and the queries then report a miss.
TEST(CollisionGrid, NoPolygonsAnswerEveryQueryAsEmpty) {
  CCollisionGrid collision;
  collision.AddTriangle({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 2});  // facing down: nothing enters
  collision.MarkSharedEdges();
  ASSERT_TRUE(collision.BuildCells());
  EXPECT_TRUE(collision.Cells().Empty());
  EXPECT_EQ(collision.GetHeight(0.2f, 0.2f), 0.0f);
  // Coordinates close to the float limits must be turned away before they serve as a cell index.
  EXPECT_EQ(collision.GetHeight(3.4e38f, -3.4e38f), 0.0f);
  // With no walls the target is reached in x and z, but its height 1 is not kept: the result has y
  // = 0.
  ExpectNear(collision.Move({0, 0, 0}, {5, 1, 5}, 0.5f), {5, 0, 5});

  CHeightGrid height;
  ASSERT_TRUE(height.BuildCells());
  float y = 0.0f;
  Vec3 out{};
  EXPECT_FALSE(height.GetHeight(0, 0, y));
  EXPECT_FALSE(height.IntersectSegment({0, 5, 0}, {0, -5, 0}, picktest::LookDown(), out));
}

TEST(CollisionGrid, HugeExtentsAreRefusedWithoutAllocating) {
  struct Case {
    const char* what;
    float far;
    bool builds;
    size_t polygons;
  };
  // 4096 * 4096 is 2^24, the largest grid that still builds. Moving the far face out by 2 adds two
  // cells a side, which is already too many.
  const Case cases[] = {
      {"4096 cells a side (with the widening) fits", 4092.5f, true, 2},
      {"just past 2^24 cells", 4094.5f, false, 2},
      {"huge coordinates", 1e9f, false, 2},
      // Non-finite corners give no upward normal: the face never enters.
      {"infinite coordinates", std::numeric_limits<float>::infinity(), true, 1},
      {"NaN coordinates", kNaN, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CHeightGrid grid;
    grid.AddTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    // At 1e9 neighbouring floats are 64 apart, so adding 1 would be rounded away and the corners
    // would coincide. Half of the distance keeps the face a real triangle.
    const float s = c.far > 1e6f ? c.far * 0.5f : 1.0f;
    grid.AddTriangle({c.far, 0, c.far}, {c.far, 0.1f, c.far + s}, {c.far + s, 0, c.far});
    EXPECT_EQ(grid.Polygons().size(), c.polygons);
    EXPECT_EQ(grid.BuildCells(), c.builds);
    float y = 0;
    // The near face covers this point in every case, so a miss comes from the refused build alone.
    EXPECT_EQ(grid.GetHeight(0.2f, 0.2f, y), c.builds);
    EXPECT_LE(grid.Cells().SizeX() * grid.Cells().SizeZ(), CPlanCells::kMaxCells);
  }
}

// Random terrains (holes, faces facing down, walls, a second floor) in every
// quadrant, wholly negative ones included: every query agrees with the walk over
// all faces.
TEST(CollisionGrid, AgreesWithTheAllFacesWalkOnRandomTerrains) {
  // One generator with a fixed seed runs through all the terrains, so adding or reordering cases
  // changes the terrains that come after.
  std::mt19937 rng(52);
  const Vec3 origins[] = {{0.3f, 0, 0.6f}, {-17.7f, -2, -13.2f}, {-9.1f, 1, 2.4f}, {-30, 0, -30}};
  for (const Vec3& origin : origins) {
    for (float step : {0.45f, 1.0f, 2.3f}) {
      SCOPED_TRACE(testing::Message() << origin.x << "," << origin.z << " step " << step);
      const std::vector<Face> faces = collision_reference::RandomTerrain(rng, 12, origin, step);
      const CCollisionGrid collision = MakeCollisionGrid(faces);
      const CHeightGrid height = MakeHeightGrid(faces);
      const collision_reference::Walkable model(faces);
      const float span = 12 * step;
      // Points are drawn up to 2 units past each side, so queries beside the terrain are covered
      // as well.
      std::uniform_real_distribution<float> x(origin.x - 2, origin.x + span + 2);
      std::uniform_real_distribution<float> z(origin.z - 2, origin.z + span + 2);
      std::uniform_real_distribution<float> radius(0.05f, 0.4f);
      for (int i = 0; i < 300; ++i) {
        const float px = x(rng), pz = z(rng);
        const std::optional<float> want = collision_reference::Height(model.up, px, pz);
        // The reference says "no floor" with an empty optional, which has to become 0 to match
        // this grid's answer. The comparison is exact: the grid may narrow down the faces, but not
        // change the arithmetic.
        EXPECT_EQ(collision.GetHeight(px, pz), want.value_or(0.0f)) << px << "," << pz;
        float y = 0;
        ASSERT_EQ(height.GetHeight(px, pz, y), want.has_value()) << px << "," << pz;
        if (want) {
          EXPECT_EQ(y, *want);
        }

        const Vec3 from{px, 0, pz}, to{x(rng), 0, z(rng)};
        const float r = radius(rng);
        ExpectNear(collision.Move(from, to, r), collision_reference::Move(model, from, to, r));

        // Every third ray keeps its z, so in plan it runs parallel to the x axis instead of
        // slanting across the cells.
        const Vec3 p0{px, 20, pz}, p1{to.x, -20, i % 3 == 0 ? pz : to.z};
        const common::Matrix4 view = common::MatrixLookAtLH(p0, p1, {0, 1, 0});
        Vec3 hit{};
        const std::optional<Vec3> wantHit = collision_reference::Pick(model, p0, p1, view);
        ASSERT_EQ(height.IntersectSegment(p0, p1, view, hit), wantHit.has_value());
        if (wantHit) ExpectNear(hit, *wantHit);
      }
    }
  }
}

TEST(CollisionGrid, SharedEdgesMatchTheAllPairsWalk) {
  std::mt19937 rng(7);
  const std::vector<Face> faces = collision_reference::RandomTerrain(rng, 10, {-3, 0, 1}, 0.8f);
  const CCollisionGrid grid = MakeCollisionGrid(faces);
  const std::vector<Face> up = collision_reference::UpwardFaces(faces);
  const auto shared = collision_reference::SharedAllPairs(up);
  // The flags are compared index by index, which relies on both sides keeping the upward faces in
  // the order they were given. Differing counts must stop the test before the loop reads past an
  // end.
  ASSERT_EQ(grid.Polygons().size(), up.size());
  for (size_t i = 0; i < up.size(); ++i) {
    for (int e = 0; e < 3; ++e) EXPECT_EQ(grid.Polygons()[i].shared[e], shared[i][e] ? 1 : 0);
  }
}

}  // namespace
}  // namespace collision_grid_test
