// The looping sample (its headless copy without "AutoEnd", so it never ends by
// itself) whose 3D view fails to build at every frame it is shown, three ways: a
// syntax error in the shadow map's vertex shader, the shader compiler missing, and
// SPIRV-Cross unreadable. Each runs on a home of its own (no shader cache). Once the
// failure began the game's resident memory stays flat (each failing frame made and
// dropped megabytes of shadow-map buffers, and the game grew by tens of megabytes a
// second), and the failure is told once: the engine's box with the whole story, then
// the sprite engine's two, and nothing more while it lasts.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine3d/message_texts.h"
#include "platform/gpu/gl_device.h"
#include "platform/text.h"
#include "sprite/message_texts.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"

namespace failing_view_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Start-up under the sanitizers on a loaded machine, up to the first failing frame.
constexpr auto kFirstFailureLimit = seconds(120);
// What the view's first frames take on top (the device's and Mesa's first programs)
// before the memory has its running size.
constexpr auto kWarmUp = seconds(5);
// How long the memory is watched after the warm-up (the game grew by 25 to 230 MB
// in 12 s, by the machine's load); under the sanitizers only the boxes are counted.
#ifdef ZORNA_TEST_ASAN
constexpr auto kWatched = seconds(3);
#else
constexpr auto kWatched = seconds(15);
#endif
// Its running size moves by a few megabytes as the sample's arrangements change.
constexpr int64_t kFlat = int64_t{12} << 20;

struct Failure {
  const char* name;
  // What breaks the game's folder, its environment entry (or none).
  bool brokenShader;
  std::string environment;
};

struct GameRun {
  const Failure* failure = nullptr;
  fs::path game;
  fs::path home;
  clitest::Child child;
  Clock::time_point firstFailure{};
  int64_t early = 0;  // the largest resident size in the first second after the warm-up
  int64_t late = 0;   // and in the last second watched
};

std::string Transcript(const GameRun& run) {
  return clitest::ReadAll(run.home / "transcript");
}

TEST(FailingViewRunTest, MemoryStaysFlatAndTheFailureIsToldOnce) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here: no 3D view";
  testsupport::TempFolder root;
  const std::vector<std::string> kOptional = {"libspirv-cross-c-shared.so.0"};
  const Failure failures[] = {
      {"syntax error", true, ""},
      {"compiler missing", false,
       "ZORNA_TEST_SHADER_COMPILER=" + (root.path() / "nowhere" / "zornarun-shaderc").string()},
      {"SPIRV-Cross unreadable", false,
       clitest::HideOptionalLibraries(root.path() / "hidden", kOptional)},
  };

  // All at once: the watch takes its seconds once.
  std::vector<GameRun> runs(std::size(failures));
  for (size_t i = 0; i < runs.size(); ++i) {
    GameRun& run = runs[i];
    run.failure = &failures[i];
    run.game = root.path() / ("game" + std::to_string(i));
    run.home = root.path() / ("home" + std::to_string(i));
    fs::copy(fs::path(ZORNA_SAMPLE) / "headless", run.game, fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(run.game / "AutoEnd"));
    if (run.failure->brokenShader) {
      std::ofstream(run.game / "Data" / "Shader" / "ShadowMap" / "vs_shadowmap.fx", std::ios::app)
          << "\nthis is no shader {\n";
    }
    clitest::MakeHome(run.home);
    std::vector<std::string> env = clitest::HeadlessEnvironment(run.home, run.home / "transcript");
    if (!run.failure->environment.empty()) env.push_back(run.failure->environment);
    run.child.pid = platform::SpawnProgram({ZORNARUN, "--headless", "--game", run.game.string()},
                                           env, {.err = run.home / "err"}, run.game);
    ASSERT_GT(run.child.pid, 0);
  }

  // The first box is the first failing frame's.
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.failure->name);
    const Clock::time_point until = Clock::now() + kFirstFailureLimit;
    while (Transcript(run).find("[message box]") == std::string::npos) {
      ASSERT_EQ(run.child.Ended(milliseconds(0)), -1) << clitest::ReadAll(run.home / "err");
      ASSERT_LT(Clock::now(), until) << "no failure shown";
      std::this_thread::sleep_for(milliseconds(50));
    }
    run.firstFailure = Clock::now();
  }

  const Clock::time_point last = std::max_element(runs.begin(), runs.end(), [](auto& a, auto& b) {
                                   return a.firstFailure < b.firstFailure;
                                 })->firstFailure;
  const Clock::time_point earlyEnd = last + kWarmUp + seconds(1);
  const Clock::time_point lateStart = last + kWarmUp + kWatched - seconds(1);
  for (Clock::time_point now = Clock::now(); now < lateStart + seconds(1); now = Clock::now()) {
    for (GameRun& run : runs) {
      if (now < run.firstFailure + kWarmUp) continue;
      const int64_t resident = clitest::Resident(run.child.pid);
      if (now < earlyEnd) run.early = std::max(run.early, resident);
      if (now >= lateStart) run.late = std::max(run.late, resident);
    }
    std::this_thread::sleep_for(milliseconds(100));
  }

  const std::string plugin = platform::SjisToUtf8Lossy(messages::sprite::kD3DPluginBuildFailed);
  const std::string build = platform::SjisToUtf8Lossy(messages::sprite::kDirect3DBuildFailed);
  const std::string view = platform::SjisToUtf8Lossy(messages::engine3d::kViewBuildFailed);
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.failure->name);
    EXPECT_EQ(run.child.Ended(milliseconds(0)), -1) << clitest::ReadAll(run.home / "err");
    run.child.Stop();
    const std::string said = Transcript(run);
    // The engine's story ends with its own message; the sprite engine's two follow.
    EXPECT_EQ(clitest::CountOf(said, "[message box]"), 3u) << said;
    EXPECT_EQ(clitest::CountOf(said, view + "\n[buttons]"), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, plugin), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, build), 1u) << said;
    RecordProperty(std::string(run.failure->name) + " MiB",
                   std::to_string(run.early >> 20) + " -> " + std::to_string(run.late >> 20));
#ifndef ZORNA_TEST_ASAN
    // The sanitizer's allocator keeps what is freed for a while: its size says
    // nothing of the game's.
    EXPECT_GT(run.early, 0);
    EXPECT_LT(run.late - run.early, kFlat)
        << (run.early >> 20) << " MiB after the warm-up, " << (run.late >> 20) << " MiB "
        << kWatched.count() << " s on";
#endif
  }
}

}  // namespace
}  // namespace failing_view_run_test
