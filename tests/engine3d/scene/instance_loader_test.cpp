// Threaded loads held at the fake source's latch: when results arrive, what a
// second start while one runs answers, and what each take keeps.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/file_image.h"
#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "engine3d/scene/instance.h"
#include "tests/engine3d/scene/scene_fixture.h"
#include "tests/support/waiting.h"

namespace {

using harroengine::CInstance;
namespace msg = messages::engine3d;

// Supplies two models and two motions that tests can load at once or on workers. Closing the latch
// in resources holds workers inside their read, so a test can look at an instance while its load
// is certain to be running.
class InstanceLoaderTest : public scenetest::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    PutModel("chain", scenetest::ChainModel());
    PutModel("other", scenetest::ChainModel());
    // The frame counts differ, 4 against 3, so a test can tell which motion ended up in which
    // place.
    PutMotion("chain", "walk", scenetest::ChainMotion(4));
    PutMotion("chain", "run", scenetest::ChainMotion(3));
  }
  void TearDown() override {
    // A test that stops at a failed ASSERT may leave the latch closed. Releasing an instance waits
    // for its worker, so the latch has to open before the base class cleans up.
    resources.Open();
    InstanceTest::TearDown();
  }
};

TEST_F(InstanceLoaderTest, AThreadedLoadArrivesInTheFirstUpdateAfterItsWorkerEnded) {
  CInstance& i = Make(harroengine::kInstanceSkinnedModel, true);
  // Closed before the load starts; otherwise the worker could finish before the checks on the
  // running state.
  resources.Close();
  ASSERT_TRUE(i.Load("chain"));
  EXPECT_TRUE(i.polyDataLoading);
  EXPECT_TRUE(harroengine::IsAnyInstanceLoading(list));
  // Waits until the worker is inside its read, so the next Update meets a load that is really
  // under way.
  resources.AwaitEntered(1);
  EXPECT_TRUE(i.Update(16));  // still held
  EXPECT_EQ(i.polyData, nullptr);
  EXPECT_TRUE(i.IsThreadLoading());

  EXPECT_FALSE(i.LoadPolyData("other"));  // the running load goes on undisturbed
  resources.Open();
  while (i.IsThreadLoading()) ASSERT_TRUE(i.Update(1));
  ASSERT_NE(i.polyData, nullptr);
  EXPECT_EQ(i.polyData->Name(), "chain");
  EXPECT_EQ(i.skeleton.bone_list.Count(), 3);
  EXPECT_FALSE(harroengine::IsAnyInstanceLoading(list));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{msg::kPolyDataAlreadyLoading});
}

TEST_F(InstanceLoaderTest, ASecondStartOfAnyKindWhileOneRunsIsRefused) {
  CInstance& i = Make(harroengine::kInstanceSkinnedModel, false);
  ASSERT_TRUE(i.Load("chain"));
  // The model was loaded at once so that the motions have something to belong to. Threading is
  // switched on only now, which leaves just the later loads held.
  i.threadLoading = true;
  resources.files["a.litp"] = {};
  resources.Close();
  ASSERT_TRUE(i.LoadMotion("walk"));
  ASSERT_TRUE(i.LoadNextMotion("run"));
  CInstance& l = Make(harroengine::kInstanceLightParam, true);
  ASSERT_TRUE(l.Load("a.litp"));
  CInstance& e = Make(harroengine::kInstanceEffect, true);
  ASSERT_TRUE(e.Load("fx"));
  resources.AwaitEntered(5);  // the model load, then four held
  EXPECT_FALSE(i.LoadMotion("run"));
  EXPECT_FALSE(i.LoadNextMotion("walk"));
  EXPECT_FALSE(l.LoadLightParam("b.litp"));
  EXPECT_FALSE(e.LoadEffect("fx2"));
  resources.Open();
  while (l.IsThreadLoading()) l.Update(1);  // its failure first, whichever worker ends first
  // Results are taken only by updates, so the list must keep being updated until no flag is left;
  // waiting alone would never end the loop.
  while (harroengine::IsAnyInstanceLoading(list)) {
    harroengine::UpdateAllInstances(list, 1);
  }
  ASSERT_NE(i.motion, nullptr);
  ASSERT_NE(i.nextMotion, nullptr);
  // 4 frames is "walk" and 3 is "run": the refused starts, which asked for them the other way
  // round, changed nothing.
  EXPECT_EQ(i.motion->Motion()->FrameCount(), 4);
  EXPECT_EQ(i.nextMotion->Motion()->FrameCount(), 3);
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                msg::kMotionAlreadyLoading,
                                msg::kNextMotionAlreadyLoading,
                                msg::kLightParamAlreadyLoading,
                                msg::kEffectAlreadyLoading,
                                // the missing files show when taken
                                common::FormatString(msg::kLightParamReadFailed, "a.litp"),
                                msg::kEffectReadFailed,
                            }));
}

TEST_F(InstanceLoaderTest, NewPolyDataDropsTheCurrentMotionAndKeepsTheNext) {
  CInstance& i = Make(harroengine::kInstanceSkinnedModel, false);
  ASSERT_TRUE(i.Load("chain"));
  ASSERT_TRUE(i.LoadMotion("walk"));
  ASSERT_TRUE(i.LoadNextMotion("run"));  // always on a worker
  EXPECT_TRUE(i.nextMotionLoading);
  while (i.IsThreadLoading()) ASSERT_TRUE(i.Update(1));
  ASSERT_NE(i.motion, nullptr);
  ASSERT_NE(i.nextMotion, nullptr);
  // From here on loads are threaded, so the state between start and arrival can be examined.
  i.threadLoading = true;
  ASSERT_TRUE(i.Load("other"));
  // The old model and its bone matrices go when the load starts, not when the new model arrives.
  // Until an Update takes the result, the instance has neither.
  EXPECT_EQ(i.polyData, nullptr);
  EXPECT_TRUE(i.boneMatrices.empty());
  while (i.IsThreadLoading()) ASSERT_TRUE(i.Update(1));
  EXPECT_NE(i.polyData, nullptr);
  EXPECT_EQ(i.motion, nullptr);
  EXPECT_NE(i.nextMotion, nullptr);
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(InstanceLoaderTest, AnEmptyEffectNameWaitsForTheRunningLoadAndLeavesNoEffect) {
  resources.files["fx\\fx.3de"] = {'t'};
  CInstance& e = Make(harroengine::kInstanceEffect, true);
  resources.Close();
  ASSERT_TRUE(e.Load("fx"));
  resources.AwaitEntered(1);
  // Opened once this thread waits for the worker.
  const pid_t self = testsupport::ThisThread();
  // The id is taken outside the lambda, where it names the test thread and not the opener. Opening
  // only once that thread sleeps ensures that the call below really had to wait; opened earlier,
  // the worker might already have ended.
  std::thread opener([&] {
    testsupport::AwaitAsleep(self);
    resources.Open();
  });
  EXPECT_TRUE(e.LoadEffect(""));  // blocks until the opener lets the worker end
  opener.join();
  EXPECT_FALSE(e.effectLoading);
  EXPECT_EQ(e.effect, nullptr);
  // The abandoned load did finish, so a further Update checks that its result is not picked up
  // late and turned into an effect.
  EXPECT_TRUE(e.Update(1));
  EXPECT_EQ(e.effect, nullptr);
}

TEST_F(InstanceLoaderTest, ReleasingAnInstanceWaitsForItsRunningLoaders) {
  CInstance& i = Make(harroengine::kInstanceSkinnedModel, true);
  resources.Close();
  ASSERT_TRUE(i.Load("chain"));
  resources.AwaitEntered(1);
  // Opened once this thread waits for the worker.
  const pid_t self = testsupport::ThisThread();
  std::thread opener([&] {
    testsupport::AwaitAsleep(self);
    resources.Open();
  });
  harroengine::ReleaseEveryInstance(list);  // ASan sees a worker outliving its record
  opener.join();
  // The release ends the life of the instance behind i, so only the list may be looked at from
  // here on.
  EXPECT_TRUE(list.empty());
}

TEST_F(InstanceLoaderTest, AThreadedLightListNeverOverwritesOneMadeMeanwhile) {
  harroengine::CLightParamList file;
  file.values[0] = 0.5f;
  fileimage::CFileImageMaker image;
  ASSERT_TRUE(file.Save(image));
  resources.files["a.litp"] = image.bytes;
  CInstance& l = Make(harroengine::kInstanceLightParam, true);
  resources.Close();
  ASSERT_TRUE(l.Load("a.litp"));
  // Makes a default list while the load is still pending. The result can only arrive in an Update,
  // so it does not matter how far the worker has come.
  ASSERT_TRUE(l.EnsureLightParamList());  // the script writes a value meanwhile
  harroengine::CLightParamList* made = l.lightParams;
  made->values[0] = 7.0f;
  resources.Open();
  while (l.IsThreadLoading()) ASSERT_TRUE(l.Update(1));
  // Both the pointer and the 7.0 must survive: when a list already exists, the 0.5 from the file
  // is dropped.
  EXPECT_EQ(l.lightParams, made);
  EXPECT_EQ(l.lightParams->values[0], 7.0f);

  // The same file without a list made in between: 0.5 arrives, so the result above comes from the
  // existing list and not from a file that failed to load.
  CInstance& fresh = Make(harroengine::kInstanceLightParam, true);
  ASSERT_TRUE(fresh.Load("a.litp"));
  while (fresh.IsThreadLoading()) ASSERT_TRUE(fresh.Update(1));
  ASSERT_NE(fresh.lightParams, nullptr);
  EXPECT_EQ(fresh.lightParams->values[0], 0.5f);
}

}  // namespace

namespace {

TEST_F(InstanceLoaderTest, AWorkerThatCannotStartFailsWithItsMessageAndNoFlag) {
  CInstance& i = Make(harroengine::kInstanceSkinnedModel, false);
  ASSERT_TRUE(i.Load("chain"));
  i.threadLoading = true;
  CInstance& l = Make(harroengine::kInstanceLightParam, true);
  CInstance& e = Make(harroengine::kInstanceEffect, true);
  CInstance& m = Make(harroengine::kInstanceStaticModel, true);
  // The switch is not part of the fixture, so it has to be set back before the test ends. The
  // checks in between use EXPECT, which does not leave the test early and skip that.
  harroengine::LoaderStartsFail() = true;
  EXPECT_FALSE(i.LoadMotion("walk"));
  EXPECT_FALSE(i.LoadNextMotion("run"));
  EXPECT_FALSE(l.Load("a.litp"));
  EXPECT_FALSE(e.Load("fx"));
  EXPECT_FALSE(m.Load("other"));
  harroengine::LoaderStartsFail() = false;
  // A flag left set by a failed start would keep the instance loading with no worker to finish it,
  // and the next start would be refused as already running.
  EXPECT_FALSE(harroengine::IsAnyInstanceLoading(list));
  EXPECT_EQ(TakeMessages(), (std::vector<std::string>{
                                msg::kMotionThreadStartFailed,
                                msg::kNextMotionThreadStartFailed,
                                common::FormatString(msg::kLightParamThreadStartFailed, "a.litp"),
                                msg::kEffectThreadStartFailed,
                                common::FormatString(msg::kPolyDataThreadStartFailed, "other"),
                            }));
  // The next start works again.
  EXPECT_TRUE(i.LoadMotion("walk"));
  while (i.IsThreadLoading()) ASSERT_TRUE(i.Update(1));
  // The same instance and motion name that failed above now load, so a failed start leaves nothing
  // behind that blocks a retry.
  EXPECT_NE(i.motion, nullptr);
}

}  // namespace
