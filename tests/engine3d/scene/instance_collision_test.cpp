// Ground height, circle moves and paths over an instance's "collision" meshes.
#include <array>
#include <memory>

#include <gtest/gtest.h>

#include "engine3d/model/poly_mesh.h"
#include "engine3d/scene/instance.h"
#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using harroengine::CInstance;
using scenetest::InstanceTest;

// A 2 x 2 square at height y over four new positions.
void AddSquareMesh(harroengine::CPolyData& data, const char* name, float y) {
  // Triangle corners index the whole position list, so they are shifted by its size before this
  // square. The second square would otherwise reuse the first one's corners and height.
  const int base = static_cast<int>(data.Positions().size());
  for (common::Vec3 p : {common::Vec3{0, y, 0}, common::Vec3{0, y, 2}, common::Vec3{2, y, 0},
                         common::Vec3{2, y, 2}}) {
    data.Positions().push_back({p, {}, {}});
  }
  auto mesh = std::make_unique<harroengine::CPolyMesh>(0, 0, false, false, false);
  mesh->SetNameFlags(name);
  // Both triangles share the diagonal from corner 1 to corner 2, and together they cover x and z
  // from 0 to 2.
  for (const std::array<int, 3>& corners :
       {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{2, 1, 3}}) {
    harroengine::CPolyTriangle triangle;
    for (int c = 0; c < 3; ++c) triangle.corners[c].position_index = base + corners[c];
    mesh->triangles.push_back(triangle);
  }
  data.Meshes().push_back(std::move(mesh));
}

TEST_F(InstanceTest, CollisionQueriesBuildTheirGridsOnFirstUseAndAgainAfterALoad) {
  PutModel("stage", scenetest::ChainModel());
  PutModel("other", scenetest::ChainModel());
  CInstance& i = Make(harroengine::kInstanceStaticModel);
  // Starts away from zero, so the zero sum below shows that failed queries clear the output.
  common::Vec3 out{9, 9, 9};
  EXPECT_EQ(i.Calc2DDetectionHeight(0.5f, 0.5f), 0.0f);  // no model yet
  EXPECT_FALSE(i.Calc2DDetection({0, 0, 0}, {1, 0, 1}, 0.1f, out));
  EXPECT_FALSE(i.FindPath({0.3f, 0, 0.3f}, {1.7f, 0, 1.7f}, {}));
  EXPECT_FALSE(i.IntersectEyeVec({1, 5, 1}, {1, -5, 1}, common::MatrixIdentity(), out));
  EXPECT_EQ(out.x + out.y + out.z, 0.0f);

  ASSERT_TRUE(i.Load("stage"));
  AddSquareMesh(*i.polyData, "collision", 1.0f);
  // Lies above the other square over the same ground: were it counted, the height could come out
  // as 3.
  AddSquareMesh(*i.polyData, "floor", 3.0f);  // not a collision mesh
  EXPECT_EQ(i.Calc2DDetectionHeight(0.5f, 0.5f), 1.0f);
  // A miss gives 0, the same answer as having no model.
  EXPECT_EQ(i.Calc2DDetectionHeight(5.0f, 5.0f), 0.0f);
  EXPECT_EQ(i.collisionGrid.built, 1);
  ASSERT_TRUE(i.Calc2DDetection({0.5f, 0, 0.5f}, {1.0f, 0, 1.2f}, 0.1f, out));
  // The whole move stays inside the square, so x and z arrive unchanged, while y is taken from the
  // mesh and not from the input 0.
  EXPECT_NEAR(out.x, 1.0f, 1e-5f);
  EXPECT_NEAR(out.z, 1.2f, 1e-5f);
  EXPECT_EQ(out.y, 1.0f);
  EXPECT_TRUE(i.FindPath({0.3f, 1, 0.3f}, {1.7f, 1, 1.7f}, {}));
  EXPECT_FALSE(i.pathFinder.Path().empty());
  EXPECT_EQ(i.pathFinder.built, 1);

  ASSERT_TRUE(i.Load("other"));  // a new model clears both grids
  EXPECT_EQ(i.collisionGrid.built, 0);
  EXPECT_EQ(i.pathFinder.built, 0);
  EXPECT_EQ(i.Calc2DDetectionHeight(0.5f, 0.5f), 0.0f);
}

}  // namespace
