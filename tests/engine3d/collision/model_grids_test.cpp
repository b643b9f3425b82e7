// The grids and the path finder built from a loaded model's meshes: which meshes
// count, and the refusals that leave them empty.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/collision/collision_grid.h"
#include "engine3d/collision/path_finder.h"
#include "engine3d/model/poly_data.h"

namespace model_grids_test {
namespace {

using common::Vec3;
using namespace harroengine;

// The model is given up through Release() rather than delete, so the smart pointer needs its own
// deleter.
struct PolyDataDeleter {
  void operator()(CPolyData* data) const { data->Release(); }
};
using PolyDataPtr = std::unique_ptr<CPolyData, PolyDataDeleter>;

// A 2 x 2 square at height y as one mesh over four new positions.
void AddSquareMesh(CPolyData& data, const std::string& name, float y, bool heightDetection) {
  // Corner indices count from the start of the model's single position list, so each mesh is
  // offset by what is already there: the third square uses 8 to 11.
  const int base = static_cast<int>(data.Positions().size());
  for (Vec3 p : {Vec3{0, y, 0}, Vec3{0, y, 2}, Vec3{2, y, 0}, Vec3{2, y, 2}}) {
    data.Positions().push_back({p, {}, {}});
  }
  auto mesh = std::make_unique<CPolyMesh>(0, 0, false, false, false);
  mesh->SetNameFlags(name);
  // Set after the name flags, so the caller's value stands whatever the name may have switched.
  mesh->height_detection = heightDetection;
  // Both faces are listed to face up, and they meet in the diagonal between corners 1 and 2.
  for (const std::array<int, 3>& corners :
       {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{2, 1, 3}}) {
    CPolyTriangle triangle;
    for (int c = 0; c < 3; ++c) triangle.corners[c].position_index = base + corners[c];
    mesh->triangles.push_back(triangle);
  }
  data.Meshes().push_back(std::move(mesh));
}

// Each square has its own height, 1, 5 or 3, so the height a query returns tells which mesh was
// used.
PolyDataPtr Model() {
  PolyDataPtr data(new CPolyData("stage", nullptr, nullptr, MakeHeightGrid));
  AddSquareMesh(*data, "collision", 1.0f, false);
  AddSquareMesh(*data, "wall(collision)", 5.0f, false);  // not named exactly "collision"
  AddSquareMesh(*data, "floor", 3.0f, true);
  return data;
}

TEST(ModelGrids, EachGridTakesItsOwnMeshes) {
  const PolyDataPtr data = Model();
  CCollisionGrid collision;
  ASSERT_TRUE(collision.Build(*data));
  EXPECT_EQ(collision.built, 1);
  // Had "wall(collision)" been taken too, its higher floor at 5 would have won.
  EXPECT_EQ(collision.GetHeight(0.5f, 0.5f), 1.0f);
  // The two faces of the square share their diagonal by position index.
  EXPECT_EQ(collision.Polygons()[0].shared[1], 1);
  EXPECT_EQ(collision.Polygons()[0].shared[0], 0);

  CHeightGrid height;
  ASSERT_TRUE(height.Build(*data));
  float y = 0;
  ASSERT_TRUE(height.GetHeight(0.5f, 0.5f, y));
  EXPECT_EQ(y, 3.0f);

  CPathFinder finder;
  ASSERT_TRUE(finder.Build(*data));
  // Each mesh holds two triangles, so two nodes mean that a single mesh was taken. Edge 1 of the
  // first face is the diagonal, and across it lies node 1.
  EXPECT_EQ(finder.Nodes().size(), 2u);
  EXPECT_EQ(finder.Nodes()[0].neighbours[1], 1);
}

TEST(ModelGrids, ABadMeshFailsTheBuildAndLeavesItEmpty) {
  struct Case {
    const char* what;
    void (*spoil)(CPolyData&);
  };
  const Case cases[] = {
      {"an empty mesh slot", [](CPolyData& d) { d.Meshes().push_back(nullptr); }},
      {"a corner past the positions",
       [](CPolyData& d) {
         // The three squares give 12 positions, so this index is 12, the first one past the end.
         d.Meshes()[0]->triangles[1].corners[2].position_index =
             static_cast<int>(d.Positions().size());
       }},
      {"a negative corner",
       [](CPolyData& d) { d.Meshes()[0]->triangles[0].corners[0].position_index = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new model for each case, since spoiling changes it in place.
    PolyDataPtr data = Model();
    c.spoil(*data);
    CCollisionGrid collision;
    EXPECT_FALSE(collision.Build(*data));
    EXPECT_EQ(collision.built, 0);
    // The valid faces read before the bad one must not remain either: a failed build leaves
    // nothing to query.
    EXPECT_TRUE(collision.Polygons().empty());
    EXPECT_EQ(collision.GetHeight(0.5f, 0.5f), 0.0f);
    CPathFinder finder;
    EXPECT_FALSE(finder.Build(*data));
    EXPECT_EQ(finder.FindNode(0.5f, 0.5f), -1);
  }
}

TEST(ModelGrids, NoHeightDetectionMeshAnswersFalse) {
  PolyDataPtr data(new CPolyData("plain", nullptr, nullptr, MakeHeightGrid));
  AddSquareMesh(*data, "collision", 1.0f, false);
  CHeightGrid height;
  // A model without such a mesh still builds. It is the queries that answer false, even though the
  // "collision" floor lies right under the point.
  ASSERT_TRUE(height.Build(*data));
  float y = 0;
  EXPECT_FALSE(height.GetHeight(0.5f, 0.5f, y));
  Vec3 out{};
  EXPECT_FALSE(height.IntersectSegment({0.5f, 9, 0.5f}, {0.5f, -9, 0.5f},
                                       common::MatrixLookAtLH({0, 9, 0}, {0, 0, 0.1f}, {0, 1, 0}),
                                       out));
}

}  // namespace
}  // namespace model_grids_test
