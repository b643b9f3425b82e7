#include "engine3d/core/engine_core.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "engine3d/core/renderer.h"
#include "engine3d/engine_error.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/light_param_list.h"
#include "engine3d/scene/instance.h"
#include "tests/engine3d/core/core_host.h"

namespace {

using harroengine::CGossaEngine;

// An instance that notes the milliseconds it is advanced by and can report and
// fail, or pretend a load still runs on a thread.
class FakeInstance final : public harroengine::CInstance {
 public:
  int32_t AddRef() override { return ++count_; }
  int32_t Release() override {
    if (--count_ > 0) return count_;
    delete this;
    return 0;
  }
  bool Update(int32_t elapsedMs) override {
    steps.push_back(elapsedMs);
    for (const std::string& text : reports) harroengine::ReportEngineError("%s", text.c_str());
    return updateAnswer;
  }
  bool IsThreadLoading() override { return loading; }
  void SetThreadLoadingMode(bool threaded) override { threadedLoads = threaded; }

  std::vector<int32_t> steps;
  std::vector<std::string> reports;
  bool updateAnswer = true;
  bool loading = false;
  bool threadedLoads = true;

 private:
  ~FakeInstance() override = default;
  int32_t count_ = 1;
};

class EngineCoreTest : public coretest::CoreHost {
 protected:
  void SetUp() override {
    CoreHost::SetUp();
    ASSERT_TRUE(harroengine::CreateApp(Supplier()));
    ASSERT_EQ(App().CreatePlugin(), 0);
    engine = App().GetEngine(0);
    instance = new FakeInstance();
    engine->Scene().instances = {nullptr, instance};  // the scene's reference
    clock_.Set(1000);
  }

  CGossaEngine* engine = nullptr;
  FakeInstance* instance = nullptr;
};

TEST_F(EngineCoreTest, ANewSceneHasTheDefaultView) {
  const harroengine::CScene& scene = engine->Scene();
  EXPECT_EQ(scene.viewport.x, 0);
  EXPECT_EQ(scene.viewport.width, 800);
  EXPECT_EQ(scene.viewport.height, 600);
  EXPECT_EQ(scene.projection.width, 800);
  EXPECT_EQ(scene.projection.height, 600);
  EXPECT_FLOAT_EQ(scene.projection.nearZ, 10.0f);
  EXPECT_FLOAT_EQ(scene.projection.farZ, 70.0f);
  EXPECT_FLOAT_EQ(scene.projection.fieldOfView, 45.0f);
  EXPECT_EQ(scene.lightParams->values.size(), size_t{harroengine::kLightParamCount});
  EXPECT_EQ(scene.instanceResourceManager, engine->ResourceManager());
  EXPECT_EQ(scene.instanceTextureCache, engine->TextureCache());
  EXPECT_EQ(scene.backgroundCGLayers.size(), 16u);
  EXPECT_EQ(scene.backgroundCGLayers[15].cgNumber, -1);
  EXPECT_EQ(scene.drawOptions.at(0), 1);
  EXPECT_EQ(scene.drawOptions.at(2), 0);
  EXPECT_EQ(scene.renderMode, 0);
  EXPECT_EQ(engine->Renderer(), nullptr);
}

TEST_F(EngineCoreTest, TheModelBuildCountsOneMillisecondOnFirstAndUnchangedFrames) {
  const struct {
    const char* step;
    int advance;
    int elapsed;
  } frames[] = {
      {"first frame", 0, 1}, {"16 ms on", 16, 16}, {"clock unchanged", 0, 1},
      {"5 ms on", 5, 5},     {"resumed", 40, 1},   {"7 ms after resume", 7, 7},
  };
  int32_t total = 0;
  for (const auto& f : frames) {
    if (std::string(f.step) == "resumed") {
      ASSERT_TRUE(engine->Suspend());
      ASSERT_TRUE(engine->Resume());
    }
    clock_.Advance(f.advance);
    ASSERT_TRUE(dunlo::UpdateModels()) << f.step;  // the model engine's update
    EXPECT_EQ(engine->ElapsedMs(), f.elapsed) << f.step;
    EXPECT_EQ(instance->steps.back(), f.elapsed) << f.step;
    total += f.elapsed;
  }
  EXPECT_EQ(engine->Scene().totalTime, total);
  EXPECT_TRUE(TakeMessages().empty());
}

// The box's first line names the view (its plug-in's number).
std::string Named(const std::string& story) {
  return common::FormatString(messages::engine3d::kViewsOfPlugins, "0") + "\n" + story;
}

TEST_F(EngineCoreTest, AFailedModelBuildShowsThePhaseInOneBoxEndingWithItsMessage) {
  instance->reports = {"first", "second"};
  EXPECT_TRUE(engine->BuildModel());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{Named("first\nsecond\n")});
  EXPECT_TRUE(harroengine::EngineErrorsImmediate());

  instance->updateAnswer = false;
  EXPECT_FALSE(dunlo::UpdateModels());
  EXPECT_EQ(TakeMessages(),
            std::vector<std::string>{Named(std::string("first\nsecond\n") +
                                           messages::engine3d::kModelBuildFailed + "\n")});
  EXPECT_TRUE(harroengine::EngineErrorsImmediate());
}

// A view built frame after frame without an effect it cannot make (its shadow maps)
// says so in one box, not one a frame: the effect it goes without, and nothing of the
// view failing. A build that succeeds makes the next failure heard.
TEST_F(EngineCoreTest, AViewBuildThatKeepsFailingIsToldOnce) {
  ASSERT_TRUE(App().SetRenderMode(0, 2));
  platform::gpu::SharedRecordingLog().failing.insert("CreateDepthStencilSurface");
  const std::string dropped =
      common::FormatString(messages::engine3d::kEffectDropped, messages::engine3d::kEffectShadows) +
      "\n";
  for (int round = 0; round < 2; ++round) {
    engine->Scene().shadowMode = 1;
    for (int frame = 0; frame < 5; ++frame) {
      EXPECT_FALSE(engine->BuildView());
      EXPECT_TRUE(engine->ViewDrawnWithoutEffect());
    }
    const std::vector<std::string> boxes = TakeMessages();
    ASSERT_EQ(boxes.size(), 1u) << round;
    EXPECT_TRUE(boxes[0].ends_with(dropped)) << boxes[0];
    EXPECT_EQ(boxes[0].find(messages::engine3d::kViewBuildFailed), std::string::npos) << boxes[0];
    engine->Scene().shadowMode = 0;
    EXPECT_TRUE(engine->BuildView());
    EXPECT_FALSE(engine->ViewDrawnWithoutEffect());
  }
  platform::gpu::SharedRecordingLog().failing.clear();
}

// A model build that fails frame after frame for one cause says so once; a failure
// that says something new is told, and so is a failure after a success.
TEST_F(EngineCoreTest, AModelBuildThatKeepsFailingIsToldOnceUntilItsStoryChanges) {
  const std::string failed = std::string(messages::engine3d::kModelBuildFailed) + "\n";
  const struct {
    const char* step;
    bool answer;
    std::vector<std::string> reports;
    std::vector<std::string> boxes;
  } frames[] = {
      {"first failure", false, {"texture a.png"}, {Named("texture a.png\n" + failed)}},
      {"the same again", false, {"texture a.png"}, {}},
      {"saying less", false, {}, {}},
      {"saying something new", false, {"motion b.mot"}, {Named("motion b.mot\n" + failed)}},
      {"both, told before", false, {"motion b.mot", "texture a.png"}, {}},
      {"a success", true, {}, {}},
      {"the first cause again", false, {"texture a.png"}, {Named("texture a.png\n" + failed)}},
  };
  for (const auto& f : frames) {
    instance->updateAnswer = f.answer;
    instance->reports = f.reports;
    EXPECT_EQ(dunlo::UpdateModels(), f.answer) << f.step;
    EXPECT_EQ(TakeMessages(), f.boxes) << f.step;
    EXPECT_TRUE(harroengine::EngineErrorsImmediate()) << f.step;
  }
}

// A loader thread's report that lands after the model build's flush and before a view
// build that fails again is shown then, not dropped with the repeated failure's own.
TEST_F(EngineCoreTest, ALoaderReportIsKeptAcrossRepeatedViewBuildFailures) {
  ASSERT_TRUE(App().SetRenderMode(0, 2));
  platform::gpu::SharedRecordingLog().failing.insert("CreateDepthStencilSurface");
  engine->Scene().shadowMode = 1;
  ASSERT_TRUE(dunlo::UpdateModels());
  EXPECT_FALSE(engine->BuildView());
  ASSERT_EQ(TakeMessages().size(), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(dunlo::UpdateModels());
    std::thread([frame] {
      harroengine::ReportEngineError("Model\\tree%d.pol was not read", frame);
    }).join();
    EXPECT_FALSE(engine->BuildView());
    EXPECT_EQ(TakeMessages(), std::vector<std::string>{"Model\\tree" + std::to_string(frame) +
                                                       ".pol was not read\n"})
        << frame;
  }
  platform::gpu::SharedRecordingLog().failing.clear();
}

TEST_F(EngineCoreTest, SuspendAndResumeRefuseWhileALoadRunsAndResumeRemakesTheRenderer) {
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  instance->loading = true;
  EXPECT_FALSE(engine->Suspend());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kSuspendWhileLoading});
  EXPECT_FALSE(engine->IsSuspended());

  instance->loading = false;
  ASSERT_TRUE(engine->BuildView());  // the views follow the instances once built
  ASSERT_TRUE(engine->Suspend());
  EXPECT_TRUE(engine->Suspend());
  EXPECT_EQ(engine->Renderer(), nullptr);
  // Suspended: the view neither builds nor draws, and a render mode makes nothing.
  EXPECT_TRUE(engine->BuildView());
  EXPECT_TRUE(engine->DrawView());
  EXPECT_TRUE(engine->SetDrawMode(2));
  EXPECT_EQ(engine->Renderer(), nullptr);

  instance->loading = true;
  EXPECT_FALSE(engine->Resume());
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{messages::engine3d::kResumeWhileLoading});
  EXPECT_TRUE(engine->IsSuspended());
  instance->loading = false;
  ASSERT_TRUE(engine->Resume());
  EXPECT_TRUE(engine->Resume());
  ASSERT_NE(engine->Renderer(), nullptr);
  EXPECT_EQ(engine->Renderer()->GraphEngine(), engine_);

  // With the render mode off nothing is made on resume.
  ASSERT_TRUE(App().SetRenderMode(0, 0));
  ASSERT_TRUE(engine->Suspend());
  ASSERT_TRUE(engine->Resume());
  EXPECT_EQ(engine->Renderer(), nullptr);
}

TEST_F(EngineCoreTest, ThreadLoadingReachesInstancesRendererAndSceneOnlyWhenItChanges) {
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  instance->threadedLoads = false;  // its own flag, left alone by the same value
  engine->SetThreadLoadingMode(true);
  EXPECT_FALSE(instance->threadedLoads);

  engine->SetThreadLoadingMode(false);
  EXPECT_FALSE(engine->ThreadLoadingMode());
  EXPECT_FALSE(engine->Scene().threadLoading);
  EXPECT_FALSE(engine->Renderer()->ThreadLoadingMode());
  instance->threadedLoads = true;
  engine->SetThreadLoadingMode(false);
  EXPECT_TRUE(instance->threadedLoads);
  // A renderer made later takes the engine's flag.
  ASSERT_TRUE(App().SetRenderMode(0, 0));
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  EXPECT_FALSE(engine->Renderer()->ThreadLoadingMode());
}

TEST_F(EngineCoreTest, ReleaseLeavesTheModelEngineAndDropsEverythingTwiceOver) {
  ASSERT_TRUE(App().SetRenderMode(0, 1));
  EXPECT_EQ(dunlo::CountModels(), 1);
  engine->Release();
  engine->Release();
  EXPECT_EQ(dunlo::CountModels(), 0);
  EXPECT_EQ(engine->Renderer(), nullptr);
  EXPECT_EQ(engine->GraphEngine(), nullptr);
  EXPECT_EQ(engine->ResourceManager(), nullptr);
  EXPECT_TRUE(engine->Scene().instances.empty());
  // Init binds it again.
  ASSERT_TRUE(engine->Init(engine_, Supplier()));
  EXPECT_EQ(dunlo::CountModels(), 1);
}

}  // namespace
