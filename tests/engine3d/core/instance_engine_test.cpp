// Instances inside a running engine: a skinned model and its motion read from the
// packed 3D archive, advanced by the model build.
#include <gtest/gtest.h>

#include "engine3d/core/engine_core.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "tests/engine3d/core/core_host.h"
#include "tests/engine3d/scene/scene_fixture.h"
#include "tools/writers/eqx_writer.h"

namespace {

using harroengine::CInstance;

// SetUp packs one chain model and its motion "turn" into an archive in the host's game folder, so
// both tests load through the engine's own resource path and not from objects built in memory.
class InstanceEngineTest : public coretest::CoreHost {
 protected:
  void SetUp() override {
    CoreHost::SetUp();
    const std::vector<tools::EqxWriterEntry> entries = {
        {harroengine::MakePolFileName("chara\\chain"), tools::WritePOL(scenetest::ChainModel())},
        {harroengine::MakeMotionFileName("chara\\chain", "turn"),
         tools::WriteMot(scenetest::ChainMotion(5))},
    };
    const std::vector<uint8_t> archive = tools::WriteEQX(entries);
    game_.Write("Data/3DData.red", std::string(archive.begin(), archive.end()));
    ASSERT_TRUE(harroengine::CreateApp(Supplier()));
    ASSERT_EQ(App().CreatePlugin(), 0);
    engine = App().GetEngine(0);
    // Turned off before any Add, because Add hands the scene's loading flag to the new instance.
    // The suspend test turns it on again first for the same reason.
    engine->SetThreadLoadingMode(false);
  }
  CInstance& Add() {
    harroengine::CScene& scene = engine->Scene();
    const int32_t n =
        harroengine::AddNewInstance(scene.instances, scene.instanceResources, scene.threadLoading);
    return *scene.instances[n];
  }

  harroengine::CGossaEngine* engine = nullptr;
};

TEST_F(InstanceEngineTest, TheModelBuildPosesAPackedSkinnedModel) {
  // Stays without type or model, so the bone transform below must hand its point back unchanged.
  CInstance& empty = Add();
  CInstance& i = Add();
  i.SetType(harroengine::kInstanceSkinnedModel);
  ASSERT_FALSE(i.threadLoading);
  ASSERT_TRUE(i.Load("chara\\chain"));
  ASSERT_TRUE(i.LoadMotion("turn"));
  i.motionTimer.frame = 2.25f;  // stopped there
  // Repeats in doubles the heading, pitch, bank, scale and position given to the instance; the two
  // sets must stay equal, or the reference point belongs to another placement.
  const scenetest::Placement at{60, 15, -30, {1.5, 2, 0.5}, {1, 2, 3}};
  i.heading = at.heading;
  i.pitch = at.pitch;
  i.bank = at.bank;
  i.scale = {1.5f, 2.0f, 0.5f};
  i.position = {1.0f, 2.0f, 3.0f};
  ASSERT_TRUE(engine->BuildModel());

  const common::Vec3 p{0.3f, -0.2f, 0.1f};
  // Frame 2.25 lies a quarter of the way from frame 2 to 3, so the check covers a pose between
  // frames as well.
  const glm::dvec3 want = scenetest::ChainReference(2, 2.25, {p.x, p.y, p.z}, at);
  const common::Vec3 got = i.TransformPosByBone(2, p);
  EXPECT_NEAR(got.x, want.x, 1e-3);
  EXPECT_NEAR(got.y, want.y, 1e-3);
  EXPECT_NEAR(got.z, want.z, 1e-3);
  const common::Vec3 unmoved = empty.TransformPosByBone(2, p);
  EXPECT_EQ(unmoved.x, p.x);
  EXPECT_EQ(unmoved.y, p.y);
  EXPECT_EQ(unmoved.z, p.z);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(InstanceEngineTest, SuspendWaitsForThreadedLoadsOfRealInstances) {
  engine->SetThreadLoadingMode(true);
  CInstance& i = Add();
  i.SetType(harroengine::kInstanceSkinnedModel);
  ASSERT_TRUE(i.threadLoading);
  ASSERT_TRUE(i.Load("chara\\chain"));
  ASSERT_TRUE(i.IsThreadLoading());
  EXPECT_FALSE(engine->Suspend());
  while (i.IsThreadLoading()) ASSERT_TRUE(engine->BuildModel());
  EXPECT_NE(i.polyData, nullptr);
  EXPECT_TRUE(engine->Suspend());
  EXPECT_TRUE(engine->Resume());
  // One message in all: the refused Suspend left it, while the later Suspend and Resume added
  // none.
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kSuspendWhileLoading});
}

}  // namespace
