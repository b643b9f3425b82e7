// The looping sample (its headless copy without "AutoEnd", so it never ends by
// itself) whose 3D view fails to build at every frame it is shown, three ways: a
// syntax error in the shadow map's vertex shader, the shader compiler missing, and
// SPIRV-Cross unreadable. Each runs on a home of its own (no shader cache). Once the
// failure began and the first frames' costs are paid, the game's resident memory
// stays flat (each failing frame made and dropped megabytes of shadow-map buffers, and
// the game grew by tens of megabytes a second), and each failing file is told once:
// the shadow map's in the engine's box of the view's build, which says the view is
// drawn without shadows, the material files (when no shader compiles) in its box of
// the view's draw, and nothing more while it lasts, each box naming the view first; the
// sprite engine tells nothing of its own; stderr gets each compile failure as the box
// words it, once.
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

#include "common/messages.h"
#include "engine3d/message_texts.h"
#include "platform/gpu/gl_device.h"
#include "platform/text.h"
#include "sprite/message_texts.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/resident_watch.h"

namespace failing_view_run_test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Start-up under the sanitizers on a loaded machine, up to the first failing frame.
constexpr auto kFirstFailureLimit = testsupport::kEventLimit;
// Time is the game's own processor time, which a busy machine stretches less than the
// clock's, and the watch is bounded by that time too. What the view's first frames
// take on top (the device's and Mesa's first programs) is paid once its resident size
// has grown by no more than kSettled over a window of it, within kSettlesWithin; from
// then on the size is watched for kWatched.
constexpr double kWindowCpuSeconds = 4;
constexpr int64_t kSettled = int64_t{4} << 20;
constexpr double kSettlesWithinCpuSeconds = 60;
constexpr double kWatchedCpuSeconds = 15;
// Its running size moves by a few megabytes as the sample's arrangements change; a
// failing frame that kept what it made grew the game by tens of megabytes a second.
constexpr int64_t kFlat = int64_t{12} << 20;

struct Failure {
  const char* name;
  // What breaks the game's folder, its environment entry (or none).
  bool brokenShader;
  std::string environment;
  // The engine's boxes: the build's, and the draw's when the material files fail too.
  size_t boxes;
  // The head of the cause the boxes and stderr name, the game's file or the compiler,
  // and the lines its message takes with its reason.
  const char* cause;
  int causeLines;
};

// The head of a compile failure of the game's file: "...シェーダファイル【 FILE 】".
constexpr char kFileFailed[] = "シェーダファイル【";

struct GameRun {
  const Failure* failure = nullptr;
  fs::path game;
  fs::path home;
  clitest::Child child;
  double failedAt = 0;  // its processor seconds at the first failing frame
  tools::ResidentWatch resident{kWindowCpuSeconds, kSettled};
  bool watched = false;
  int64_t early = 0;  // the largest resident size up to the settled state
  int64_t late = 0;   // and over the last window watched
};

std::string Transcript(const GameRun& run) {
  return clitest::ReadAll(run.home / "transcript");
}

TEST(FailingViewRunTest, MemoryStaysFlatAndTheFailureIsToldOnce) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here: no 3D view";
  testsupport::TempFolder root;
  const std::vector<std::string> kOptional = {"libspirv-cross-c-shared.so.0"};
  const Failure failures[] = {
      {"syntax error", true, "", 1, kFileFailed, 3},
      {"compiler missing", false,
       "ZORNA_TEST_SHADER_COMPILER=" + (root.path() / "nowhere" / "zornarun-shaderc").string(), 2,
       "シェーダコンパイラ【 zornarun-shaderc 】", 2},
      {"SPIRV-Cross unreadable", false,
       clitest::HideOptionalLibraries(root.path() / "hidden", kOptional), 2, kFileFailed, 3},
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
    ASSERT_TRUE(testsupport::Await(
        [&] {
          return Transcript(run).find("[message box]") != std::string::npos ||
                 run.child.Ended(milliseconds(0)) != -1;
        },
        kFirstFailureLimit))
        << "no failure shown";
    ASSERT_NE(run.child.pid, -1) << "it ended: " << clitest::ReadAll(run.home / "err");
    run.failedAt = testsupport::ProcessCpuSeconds(run.child.pid);
  }

  // Each game settles, then is watched; under the sanitizers (whose allocator keeps
  // what is freed for a while) only its boxes are, over the same time. Every look
  // takes in all the games; each one's wait is bounded by its own processor time.
  const auto look = [&] {
    for (GameRun& run : runs) {
      if (run.watched) continue;
      const double cpu = testsupport::ProcessCpuSeconds(run.child.pid) - run.failedAt;
      run.resident.Add(cpu, clitest::Resident(run.child.pid));
#ifdef ZORNA_TEST_ASAN
      run.watched = cpu >= kWatchedCpuSeconds;
#else
      run.watched = run.resident.Settled() && cpu >= run.resident.SettledAt() + kWatchedCpuSeconds;
#endif
      if (run.watched) {
        run.early = run.resident.SettledSize();
        run.late = run.resident.LargestLately();
      }
    }
    std::this_thread::sleep_for(milliseconds(100));
  };
  std::vector<std::string> unwatched(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    GameRun& run = runs[i];
    const double bound = kSettlesWithinCpuSeconds + kWatchedCpuSeconds -
                         (testsupport::ProcessCpuSeconds(run.child.pid) - run.failedAt);
    const testsupport::Work end = testsupport::AwaitWork(run.child.pid, bound, [&] {
      look();
      return run.watched;
    });
    if (end == testsupport::Work::kSpent) {
      unwatched[i] =
          "its resident size never settled within " + std::to_string(kSettlesWithinCpuSeconds) +
          " s of its processor time: " + std::to_string(run.resident.SettledSize() >> 20) +
          " MiB, " + std::to_string(run.resident.LargestLately() >> 20) + " MiB lately";
    } else if (end != testsupport::Work::kDone) {
      unwatched[i] = "not watched: " + testsupport::WorkNotDone(end, bound);
    }
  }

  const std::string plugin = platform::SjisToUtf8Lossy(messages::sprite::kD3DPluginBuildFailed);
  const std::string build = platform::SjisToUtf8Lossy(messages::sprite::kDirect3DBuildFailed);
  // The view is drawn without shadows: the build's box says so, and not that it failed.
  const std::string dropped = platform::SjisToUtf8Lossy(
      common::FormatString(messages::engine3d::kEffectDropped, messages::engine3d::kEffectShadows));
  const std::string view = platform::SjisToUtf8Lossy(messages::engine3d::kViewBuildFailed);
  // The sample's one view, its plug-in number 0, named first in each of its boxes.
  const std::string named =
      platform::SjisToUtf8Lossy(common::FormatString(messages::engine3d::kViewsOfPlugins, "0"));
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.failure->name);
    EXPECT_TRUE(run.watched) << unwatched[static_cast<size_t>(&run - runs.data())];
    EXPECT_EQ(run.child.Ended(milliseconds(0)), -1) << clitest::ReadAll(run.home / "err");
    run.child.Stop();
    const std::string said = Transcript(run);
    // The build's story ends with the effect the view goes without; the sprite engine
    // tells no cause of its own.
    EXPECT_EQ(clitest::CountOf(said, "[message box]"), run.failure->boxes) << said;
    EXPECT_EQ(clitest::CountOf(said, named + "\n"), run.failure->boxes) << said;
    EXPECT_EQ(clitest::CountOf(said, dropped + "\n[buttons]"), 1u) << said;
    EXPECT_EQ(clitest::CountOf(said, view), 0u) << said;
    EXPECT_EQ(clitest::CountOf(said, plugin), 0u) << said;
    EXPECT_EQ(clitest::CountOf(said, build), 0u) << said;
    // Each compile failure, its cause and reason, reaches stderr as the box says it,
    // once.
    const std::string err = clitest::ReadAll(run.home / "err");
    const std::string compileFile = run.failure->cause;
    EXPECT_NE(err.find(compileFile), std::string::npos) << err;
    for (size_t at = err.find(compileFile); at != std::string::npos;
         at = err.find(compileFile, at + 1)) {
      const size_t from = err.rfind('\n', at) + 1;
      size_t to = from;
      for (int line = 0; line < run.failure->causeLines && to != std::string::npos; ++line)
        to = err.find('\n', to + 1);
      const std::string logged = err.substr(from, to - from);
      EXPECT_EQ(clitest::CountOf(err, logged), 1u) << err;
      EXPECT_NE(said.find(logged), std::string::npos) << logged << "\nnot in\n" << said;
    }
    RecordProperty(std::string(run.failure->name) + " MiB",
                   std::to_string(run.early >> 20) + " -> " + std::to_string(run.late >> 20));
#ifndef ZORNA_TEST_ASAN
    // The sanitizer's allocator keeps what is freed for a while: its size says
    // nothing of the game's.
    EXPECT_GT(run.early, 0);
    EXPECT_LT(run.late - run.early, kFlat)
        << (run.early >> 20) << " MiB once settled, " << (run.late >> 20) << " MiB "
        << kWatchedCpuSeconds << " s of its processor time on";
#endif
  }
}

}  // namespace
}  // namespace failing_view_run_test
