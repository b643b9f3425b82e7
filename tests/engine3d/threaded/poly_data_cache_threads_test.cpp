// Model loads from several loader threads against the main thread's upkeep and
// purges. Run under ThreadSanitizer too: a poly data that reported itself idle
// while holding its own lock would show there as a lock-order inversion.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "engine3d/resource/resource_manager.h"
#include "platform/end_signal.h"
#include "platform/window/window.h"
#include "tests/engine3d/resource/resource_fake_poly_data.h"
#include "tests/engine3d/resource/resource_fixtures.h"
#include "tests/support/waiting.h"

namespace {

using harroengine::CPolyDataBase;
using resourcetest::g_polyDataLog;

class PolyDataThreadsTest : public resourcetest::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    resourcetest::ResetPolyDataLog();
    for (int i = 0; i < kModels; ++i)
      game_.Write(ModelName(i) + "/" + ModelName(i) + ".pol", "pol");
    manager_ = MakeManager(true);
    manager_->SetPolyDataMaker(resourcetest::MakeFakePolyData);
  }

  void TearDown() override {
    manager_.reset();
    EXPECT_EQ(g_polyDataLog.destroyed, g_polyDataLog.made);
    ResourceTest::TearDown();
  }

  static std::string ModelName(int i) { return "Model" + std::to_string(i); }

  static constexpr int kModels = 6;
  static constexpr int kThreads = 4;
  std::unique_ptr<harroengine::CResourceManager> manager_;
};

TEST_F(PolyDataThreadsTest, ThreadsAskingOneNameLoadItOnce) {
  // Each thread asks for every model, starting at a different one.
  std::vector<std::vector<CPolyDataBase*>> got(kThreads, std::vector<CPolyDataBase*>(kModels));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int k = 0; k < kModels; ++k) {
        const int model = (t + k) % kModels;
        got[t][model] = manager_->LoadPolyData(ModelName(model));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(g_polyDataLog.loads, kModels);
  for (int model = 0; model < kModels; ++model) {
    ASSERT_NE(got[0][model], nullptr);
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(got[t][model], got[0][model]);
      got[t][model]->Release();
    }
  }
}

TEST_F(PolyDataThreadsTest, LoadsOfDifferentModelsDecodeSideBySide) {
  // Each decode waits (up to a bound) for the other to begin: both see the other
  // only when no lock holds one load up behind the other.
  std::atomic<int> decoding{0};
  std::atomic<int> met{0};
  g_polyDataLog.during = [&](const std::string&) {
    ++decoding;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kEventLimit;
    while (decoding < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (decoding == 2) ++met;
  };
  CPolyDataBase* second = nullptr;
  std::thread other([&] { second = manager_->LoadPolyData(ModelName(1)); });
  CPolyDataBase* first = manager_->LoadPolyData(ModelName(0));
  other.join();
  EXPECT_EQ(met, 2);
  for (CPolyDataBase* polyData : {first, second}) {
    ASSERT_NE(polyData, nullptr);
    polyData->Release();
  }
}

TEST_F(PolyDataThreadsTest, APurgeDuringALoadKeepsItsResultOutOfTheCache) {
  std::atomic<bool> inside{false};
  std::atomic<bool> purged{false};
  g_polyDataLog.during = [&](const std::string&) {
    inside = true;
    while (!purged) std::this_thread::yield();
  };
  CPolyDataBase* loaded = nullptr;
  std::thread loader([&] { loaded = manager_->LoadPolyData(ModelName(0)); });
  while (!inside) std::this_thread::yield();
  manager_->ClearCache();
  purged = true;
  loader.join();
  ASSERT_NE(loaded, nullptr);
  // Read before the purge, so the next request reads the model anew.
  CPolyDataBase* again = manager_->LoadPolyData(ModelName(0));
  EXPECT_NE(again, loaded);
  EXPECT_EQ(g_polyDataLog.loads, 2);
  for (CPolyDataBase* polyData : {loaded, again}) {
    if (polyData != nullptr) polyData->Release();
  }
  manager_->PolyDataCache().Update();
}

TEST_F(PolyDataThreadsTest, ReleasesOnLoaderThreadsRaceTheUpkeepAndPurges) {
  constexpr int kRounds = 300;
  std::atomic<int> running{kThreads};
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        CPolyDataBase* held = manager_->LoadPolyData(ModelName((t + round) % kModels));
        CPolyDataBase* other = manager_->LoadPolyData(ModelName(round % kModels));
        for (CPolyDataBase* polyData : {held, other}) {
          if (polyData == nullptr)
            ++missing;
          else
            polyData->Release();
        }
      }
      --running;
    });
  }
  // The main thread's model build, with an occasional script ClearCache.
  for (int frame = 0; running > 0; ++frame) {
    manager_->PolyDataCache().Update();
    if (frame % 7 == 0) manager_->ClearCache();
    std::this_thread::yield();
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missing, 0);
}

// In the child, since the end cannot be taken back: another thread's load of the model
// is stalled in its file for good, as on a network share that stopped answering. Once
// the game is ending, a load of the same model gives up as a load of its own would,
// instead of waiting behind it.
[[noreturn]] void LoadBehindAStalledLoadWhileEnding(harroengine::CResourceManager& manager,
                                                    const std::string& model) {
  std::atomic<bool> inside{false};
  g_polyDataLog.during = [&](const std::string&) {
    inside = true;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  };
  std::thread([&] { manager.LoadPolyData(model); }).detach();
  while (!inside) std::this_thread::yield();
  // The watchdog says what the old wait did rather than let the test hang.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    std::fprintf(stderr, "the load still waited for the stalled one 60 s after the end\n");
    std::_Exit(2);
  }).detach();
  platform::CatchEndSignals();
  std::raise(SIGTERM);
  common::ClearRefusal();
  if (manager.LoadPolyData(model) != nullptr) {
    std::fprintf(stderr, "the model loaded while the game was ending\n");
    std::_Exit(1);
  }
  if (common::LastRefusal() != "the game is ending") {
    std::fprintf(stderr, "refused for '%s'\n", common::LastRefusal().c_str());
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST_F(PolyDataThreadsTest, ALoadBehindAStalledOneGivesUpOnceTheGameIsEnding) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoadBehindAStalledLoadWhileEnding(*manager_, ModelName(0)),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
