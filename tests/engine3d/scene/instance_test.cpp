// The instance's own state: defaults, placement matrices, indexed fields, the list.
#include "engine3d/scene/instance.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "tests/engine3d/scene/scene_fixture.h"

namespace {

using harroengine::CInstance;
using scenetest::InstanceTest;

// The tolerance is absolute, which suits the small coordinates used in these tests.
void ExpectPoint(const common::Vec3& got, float x, float y, float z) {
  EXPECT_NEAR(got.x, x, 1e-5f);
  EXPECT_NEAR(got.y, y, 1e-5f);
  EXPECT_NEAR(got.z, z, 1e-5f);
}

TEST_F(InstanceTest, ANewInstanceHasItsDefaults) {
  CInstance& i = Make(0);
  EXPECT_EQ(i.type, 0);
  EXPECT_TRUE(i.name.empty());
  ExpectPoint(i.position, 0, 0, 0);
  ExpectPoint(i.vector, 1, 0, 0);
  ExpectPoint(i.scale, 1, 1, 1);
  EXPECT_EQ(i.heading + i.pitch + i.bank + i.zBias + i.specular, 0.0f);
  // Each of these colours has equal red, green and blue, so a single number stands for all three:
  // diffuse is white, ambient and globe diffuse are black, and alpha is 1 throughout.
  for (const auto& [color, r, a] :
       {std::tuple{i.diffuse, 1.0f, 1.0f}, std::tuple{i.ambient, 0.0f, 1.0f},
        std::tuple{i.globeDiffuse, 0.0f, 1.0f}}) {
    EXPECT_EQ(color.r, r);
    EXPECT_EQ(color.g, r);
    EXPECT_EQ(color.b, r);
    EXPECT_EQ(color.a, a);
  }
  EXPECT_EQ(i.alpha, 1.0f);
  EXPECT_EQ(i.attenuationNear, 0.0f);
  EXPECT_EQ(i.attenuationFar, 1.0f);
  EXPECT_TRUE(i.draw);
  EXPECT_TRUE(i.drawBump);
  EXPECT_FALSE(i.drawShadow);
  EXPECT_FALSE(i.drawMakeShadow);
  EXPECT_EQ(i.drawParams, (std::vector<int32_t>{1, 1}));
  ASSERT_EQ(i.points.size(), 16u);
  for (const common::Vec3& p : i.points) ExpectPoint(p, 0, 0, 0);
  // -1 marks a target that is not set; GetTargetInstance answers null for it.
  EXPECT_EQ(i.targets, std::vector<int32_t>(16, -1));
  ASSERT_EQ(i.vertexPositions.size(), 4u);
  EXPECT_EQ(i.columnHeight, 1.0f);
  EXPECT_EQ(i.columnRadius, 1.0f);
  EXPECT_EQ(i.fps, 30.0f);
  EXPECT_EQ(i.shadowVolumeBoneRadius, 0.1f);
  EXPECT_EQ(i.motionTimer.state, 0);
  EXPECT_EQ(i.motionTimer.end, 0.0f);
  EXPECT_FALSE(i.IsThreadLoading());
  EXPECT_FALSE(i.threadLoading);  // as the list said
}

// The reference composes scale, heading, pitch, bank and position with glm's
// column-vector matrices (the transposed order of the engine's row vectors).
glm::vec3 Reference(const CInstance& i, glm::vec3 p) {
  // Each glm call multiplies on the right, so the last one written acts on the point first: scale,
  // heading about Y, pitch about X, bank about Z, and the move at the end.
  glm::mat4 m(1.0f);
  m = glm::translate(m, {i.position.x, i.position.y, i.position.z});
  m = glm::rotate(m, glm::radians(i.bank), {0, 0, 1});
  m = glm::rotate(m, glm::radians(i.pitch), {1, 0, 0});
  m = glm::rotate(m, glm::radians(i.heading), {0, 1, 0});
  m = glm::scale(m, {i.scale.x, i.scale.y, i.scale.z});
  return glm::vec3(m * glm::vec4(p, 1.0f));
}

TEST_F(InstanceTest, TheWorldMatrixScalesTurnsByHeadingPitchBankThenMoves) {
  // The last case fixes the order of the turns. Heading 90 takes +X to -Z, and pitch 90 then takes
  // -Z to +Y. Pitch first would leave +X alone, and heading would then end at -Z.
  const struct {
    const char* what;
    float heading, pitch, bank;
    common::Vec3 in, out;
  } cases[] = {
      {"heading", 90, 0, 0, {1, 0, 0}, {0, 0, -1}},
      {"pitch", 0, 90, 0, {0, 1, 0}, {0, 0, 1}},
      {"bank", 0, 0, 90, {1, 0, 0}, {0, 1, 0}},
      {"heading then pitch", 90, 90, 0, {1, 0, 0}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh instance sits at the origin with scale 1, so its world matrix and its rotation
    // matrix must give the same point.
    CInstance& i = Make(0);
    i.heading = c.heading;
    i.pitch = c.pitch;
    i.bank = c.bank;
    ExpectPoint(common::TransformCoord(i.GetWorldMatrix(), c.in), c.out.x, c.out.y, c.out.z);
    ExpectPoint(common::TransformCoord(i.GetRotationMatrix(), c.in), c.out.x, c.out.y, c.out.z);
  }
  // All parts at once, checked against glm. The uneven scale matters here: scaling after the turns
  // instead of before them would give other points.
  CInstance& i = Make(0);
  i.heading = 30;
  i.pitch = -50;
  i.bank = 125;
  i.scale = {2, 0.5f, 3};
  i.position = {4, -1, 7};
  for (const glm::vec3 p : {glm::vec3(1, 2, 3), glm::vec3(-0.5f, 0, 9)}) {
    const glm::vec3 want = Reference(i, p);
    ExpectPoint(common::TransformCoord(i.GetWorldMatrix(), {p.x, p.y, p.z}), want.x, want.y,
                want.z);
  }
}

// There are 16 points and 4 vertex positions, so 16 and 4 are the first indices past the end. A
// refused write returns false, and reading a bad point gives zero. The last valid indices, 15 and
// 3, must still work.
TEST_F(InstanceTest, BadIndicesFailOrAnswerNeutrally) {
  CInstance& i = Make(0);
  for (const int32_t bad : {-1, 16, 1000}) {
    EXPECT_FALSE(i.SetPointPos(bad, {1, 1, 1}));
    ExpectPoint(i.GetPointPos(bad), 0, 0, 0);
    EXPECT_EQ(i.GetTargetInstance(bad), nullptr);
  }
  for (const int32_t bad : {-1, 4}) EXPECT_FALSE(i.SetVertexPos(bad, {1, 1, 1}));
  EXPECT_TRUE(i.SetPointPos(15, {1, 2, 3}));
  ExpectPoint(i.GetPointPos(15), 1, 2, 3);
  EXPECT_TRUE(i.SetVertexPos(3, {1, 2, 3}));
  ExpectPoint(i.vertexPositions[3], 1, 2, 3);

  // Without a model: no bones, materials or texts, and points stay where they are.
  common::Vec3 angles{};
  std::string material;
  std::vector<common::Matrix4> bind;
  EXPECT_FALSE(i.GetBoneEulerAngle(0, angles));
  EXPECT_FALSE(i.GetMaterialName(0, material));
  EXPECT_FALSE(i.GetBindPoseMatrices(bind));
  EXPECT_TRUE(i.GetInfoText().empty());
  ExpectPoint(i.TransformPosByBone(0, {1, 2, 3}), 1, 2, 3);
}

TEST_F(InstanceTest, SlotsAreReusedAndTargetsOfReleasedInstancesAnswerNone) {
  CInstance& first = Make(0);
  Make(0);
  Make(0);
  // Targets are indices into the instance list, not pointers. The three Make calls fill slots 0 to
  // 2, so 1 and 2 name live instances and 9 lies past the end.
  first.targets[0] = 1;
  first.targets[1] = 2;
  first.targets[2] = 9;
  EXPECT_EQ(first.GetTargetInstance(0), list[1]);
  // The slot has to be set to null along with the release; the lookup and the search for a free
  // slot both go by the list entry.
  list[1]->Release();
  list[1] = nullptr;
  EXPECT_EQ(first.GetTargetInstance(0), nullptr);
  EXPECT_EQ(first.GetTargetInstance(1), list[2]);
  EXPECT_EQ(first.GetTargetInstance(2), nullptr);
  EXPECT_EQ(first.GetTargetInstance(3), nullptr);  // unset
  // Slot 1 is the first empty one and is filled again. After that no slot is free, so the next
  // instance is appended as number 3. The last argument ends up in the new instance's
  // threadLoading.
  EXPECT_EQ(harroengine::AddNewInstance(list, &resources, true), 1);
  EXPECT_TRUE(list[1]->threadLoading);
  EXPECT_EQ(harroengine::AddNewInstance(list, &resources, false), 3);
}

}  // namespace
