// The motion loader, threaded and at once, with a maker held at a gate: the
// worker's result is taken only after it ended, a reset waits for it, and a load
// that fails leaves nothing.
#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/motion/motion_data_loader.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/support/waiting.h"
#include "tools/writers/mot_writer.h"

namespace {

using harroengine::CMotionDataRef;
using harroengine::MotionDataLoader;

// The maker is a plain function, so its gate is one for the program.
struct MakerGate {
  std::atomic<int> entered{0};
  std::latch open{1};
  std::atomic<int> made{0};
};
MakerGate* g_gate = nullptr;

harroengine::CMotionDataBase* MakeGatedMotionData() {
  ++g_gate->entered;
  g_gate->entered.notify_all();
  g_gate->open.wait();
  ++g_gate->made;
  return harroengine::MakeMotionData();
}

std::string TwoBoneMot(int frames) {
  tools::MotWriterImage image;
  image.bones.push_back({"root", 1, -1, std::vector<tools::MotWriterKey>(frames)});
  image.bones.push_back({"arm", 2, 1, std::vector<tools::MotWriterKey>(frames)});
  const std::vector<uint8_t> bytes = tools::WriteMot(image);
  return std::string(bytes.begin(), bytes.end());
}

class MotionLoaderTest : public resourcetest::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    gate_.emplace();
    g_gate = &*gate_;
    game_.Write("Chara/Hero/Walk.mot", TwoBoneMot(3));
    game_.Write("Chara/Hero/Bad.mot", "MOT");
    manager_ = MakeManager(true);
    manager_->SetMotionDataMaker(MakeGatedMotionData);
  }

  void TearDown() override {
    if (!gate_->open.try_wait()) gate_->open.count_down();  // a failed test left it shut
    loader_.reset();
    g_gate = nullptr;
    ResourceTest::TearDown();
  }

  std::unique_ptr<MotionDataLoader> NewLoader() {
    auto loader = std::make_unique<MotionDataLoader>();
    loader->SetManager(manager_.get());
    return loader;
  }

  static void WaitUntilEntered() { g_gate->entered.wait(0); }
  static void WaitForEnd(MotionDataLoader& loader) {
    while (loader.Loading()) std::this_thread::yield();
  }

  std::optional<MakerGate> gate_;
  std::unique_ptr<harroengine::CResourceManager> manager_;
  std::unique_ptr<MotionDataLoader> loader_;
};

TEST_F(MotionLoaderTest, AThreadedLoadIsTakenOnceTheWorkerEnded) {
  loader_ = NewLoader();
  ASSERT_TRUE(loader_->Start("Chara\\Hero", "Walk"));
  WaitUntilEntered();
  EXPECT_TRUE(loader_->Loading());
  EXPECT_EQ(loader_->Take(), nullptr);

  gate_->open.count_down();
  WaitForEnd(*loader_);
  CMotionDataRef* taken = loader_->Take();
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->GetBoneTrackCount(), 2);
  ASSERT_NE(taken->Motion(), nullptr);
  EXPECT_EQ(taken->Motion()->FrameCount(), 3);
  EXPECT_EQ(taken->Manager(), manager_.get());
  // Each take is a reference of its own; the reset drops only the loader's.
  EXPECT_EQ(loader_->Take(), taken);
  loader_->Reset();
  EXPECT_EQ(loader_->Take(), nullptr);
  EXPECT_EQ(taken->Release(), 1);
  EXPECT_EQ(taken->Release(), 0);
}

// Every way of ending a load under way waits for its worker, which then has
// made its motion; the result of that load is dropped.
TEST_F(MotionLoaderTest, AResetWaitsForTheWorker) {
  struct Case {
    const char* name;
    std::function<void()> reset;
    bool emptyHolderAfter;  // the restart's load of no motion
  };
  const Case cases[] = {
      {"Reset", [this] { loader_->Reset(); }, false},
      {"Start", [this] { ASSERT_TRUE(loader_->Start("Chara\\Hero", "")); }, true},
      {"destruction", [this] { loader_.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.emplace();
    g_gate = &*gate_;
    loader_ = NewLoader();
    ASSERT_TRUE(loader_->Start("Chara\\Hero", "Walk"));
    WaitUntilEntered();
    // Opened once this thread waits for the worker.
    const pid_t self = testsupport::ThisThread();
    std::thread opener([self] {
      testsupport::AwaitAsleep(self);
      g_gate->open.count_down();
    });
    c.reset();
    EXPECT_EQ(g_gate->made, 1);
    opener.join();
    if (!loader_) continue;
    WaitForEnd(*loader_);
    CMotionDataRef* taken = loader_->Take();
    ASSERT_EQ(taken != nullptr, c.emptyHolderAfter);
    if (taken == nullptr) continue;
    EXPECT_EQ(taken->Motion(), nullptr);
    taken->Release();
  }
}

TEST_F(MotionLoaderTest, ALoadThatFailsLeavesNoResultAnEmptyNameAnEmptyHolder) {
  gate_->open.count_down();
  struct Case {
    const char* motion;
    bool withManager;
    bool loads;
  };
  const Case cases[] = {
      {"Walk", true, true},     {"", true, true},     {"", false, true},
      {"Missing", true, false}, {"Bad", true, false}, {"Walk", false, false},
  };
  for (const Case& c : cases) {
    for (const bool threaded : {false, true}) {
      SCOPED_TRACE(std::string(c.motion) + (c.withManager ? "" : ", no manager") +
                   (threaded ? ", threaded" : ", at once"));
      MotionDataLoader loader;
      loader.SetManager(c.withManager ? manager_.get() : nullptr);
      if (threaded) {
        ASSERT_TRUE(loader.Start("Chara\\Hero", c.motion));
        WaitForEnd(loader);
      } else {
        loader.SetNames("Chara\\Hero", c.motion);
        EXPECT_EQ(loader.Run(), c.loads);
      }
      CMotionDataRef* taken = loader.Take();
      ASSERT_EQ(taken != nullptr, c.loads);
      if (taken == nullptr) continue;
      EXPECT_EQ(taken->GetBoneTrackCount(), c.motion[0] == '\0' ? 0 : 2);
      taken->Release();
    }
  }
  EXPECT_TRUE(TakeMessages().empty());
}

}  // namespace
