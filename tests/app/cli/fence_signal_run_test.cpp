// The sample played through (its headless copy, which ends by itself: two rounds draw
// through the device, each with two screen transitions that capture the 3D view) with
// the software rasterizer's threads, every core kept busy, and each fence signal of
// those threads paused inside the fence's mutex (fence_pause preloaded: the signalling
// thread preempted between its count and its unlock, as on a loaded machine). The
// driver's main thread then frees fences that a paused thread still holds; each free
// must wait for the unlock, or the unlock writes four zero bytes into the freed block:
// under the sanitizer the paused thread finds its fence freed and ends the game, in
// Release the heap breaks and malloc crashes, as one start in fifty did on a loaded
// machine.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"

namespace fence_signal_run_test {
namespace {

namespace fs = std::filesystem;

// The sample's show under the sanitizer, its fences paused and every core busy, with
// room to spare; the wait ends when the game does.
constexpr auto kPlayLimit = std::chrono::minutes(20);
constexpr int kFreedUnderItsSignaller = 86;

// One spinning thread per core at normal priority, for the object's life.
class BusyCores {
 public:
  BusyCores() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      spinners_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& spinner : spinners_) spinner.join();
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> spinners_;
};

TEST(FenceSignalRunTest, NoFenceIsFreedWhileItsSignallerHoldsItThroughTheSamplesTransitions) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  testsupport::TempFolder root;
  const fs::path game = root.path() / "game";
  const fs::path home = root.path() / "home";
  const fs::path paused = root.path() / "paused";
  fs::copy(fs::path(ZORNA_SAMPLE) / "headless", game, fs::copy_options::recursive);
  clitest::MakeHome(home);
  std::vector<std::string> env = clitest::HeadlessEnvironment(home, home / "transcript");
  // The test programs draw without the rasterizer's threads; the game draws with them.
  std::erase_if(env, [](const std::string& e) { return e.rfind("LP_NUM_THREADS=", 0) == 0; });
  env.push_back(std::string("LD_PRELOAD=") + ZORNA_FENCE_PAUSE);
  env.push_back("ZORNA_TEST_FENCE_PAUSED=" + paused.string());

  int status = -1;
  {
    BusyCores busy;
    clitest::Child child(platform::SpawnProgram({ZORNARUN, "--headless", "--game", game.string()},
                                                env, {.err = home / "err"}, game));
    ASSERT_GT(child.pid, 0);
    status = child.Ended(std::chrono::duration_cast<std::chrono::milliseconds>(kPlayLimit));
  }
  const std::string err = clitest::ReadAll(home / "err");
  ASSERT_NE(status, -1) << "the show did not end in time";
  EXPECT_NE(status, kFreedUnderItsSignaller) << err;
  EXPECT_EQ(status, 0) << err;
  EXPECT_TRUE(fs::exists(paused)) << "the rasterizer's threads never signalled a fence";
  EXPECT_EQ(clitest::ReadAll(home / "transcript"), "");
}

}  // namespace
}  // namespace fence_signal_run_test
