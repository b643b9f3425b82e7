// The shader sources of a hostile game folder (brackets nested ten thousand deep,
// forty macros that double, used once, and two that crash glslang's parser) through
// every program that compiles a game's shaders, run as a user runs them: zorna-tool
// shaderc, shader3d sweep and view3d fail with the compiler's reason, and the game
// shows it in a box and plays on to its end. None is ended by a signal, and none takes
// more than a minute of processor time or 256 MiB beyond what the same command takes
// on the untouched sample (the brackets crashed every one of them; the macros took
// 13.9 GB). A watchdog kills a run that passes 2 GiB or hangs, so that a regression
// fails here instead of taking the machine.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "tests/app/cli/headless_run.h"
#include "tests/platform/gpu/hostile_shader_sources.h"
#include "tests/support/test_support.h"

namespace hostile_shader_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kGrowthLimit = int64_t{256} << 20;
constexpr int64_t kWatchdogLimit = int64_t{2} << 30;
// Processor time a hostile run may take beyond the good one's (its own and its
// compiler's), which a busy machine does not stretch as it stretches the clock.
constexpr auto kTimeLimit = std::chrono::seconds(60);
// What the game's own run may take beyond that: it plays its show to the end.
constexpr auto kGameTimeLimit = std::chrono::seconds(240);
// The watchdog's clock only ends a run that hangs.
constexpr auto kWatchdogTime = std::chrono::minutes(30);

using clitest::ReadAll;

struct Launch {
  std::vector<std::string> args;
  fs::path folder;  // its home: the transcript and the error output go there
  pid_t pid = -1;
  // Once ended:
  int status = -1;  // the exit code, or 128 + the signal
  int64_t peak = 0;
  double seconds = 0;  // processor time, its children's included
  bool watchdog = false;
};

// Starts every run at once and waits for all; the watchdog ends one that passes the
// memory limit or hangs.
void RunAll(std::vector<Launch>& runs) {
  const Clock::time_point start = Clock::now();
  for (Launch& r : runs) {
    clitest::MakeHome(r.folder);
    r.pid = platform::SpawnProgram(r.args,
                                   clitest::HeadlessEnvironment(r.folder, r.folder / "transcript"),
                                   {.err = r.folder / "err"}, r.folder);
    ASSERT_GT(r.pid, 0) << r.args[0];
  }
  for (size_t running = runs.size(); running > 0;) {
    for (Launch& r : runs) {
      if (r.pid <= 0) continue;
      if (clitest::Resident(r.pid) > kWatchdogLimit || Clock::now() - start > kWatchdogTime) {
        r.watchdog = true;
        ::kill(r.pid, SIGKILL);
      }
      int status = 0;
      rusage usage{};
      if (::wait4(r.pid, &status, WNOHANG, &usage) != r.pid) continue;
      r.pid = -1;
      --running;
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      r.peak = int64_t{usage.ru_maxrss} * 1024;
      r.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

struct Hostile {
  const char* name;
  std::string prefix;
  const char* reason;
};

const std::vector<Hostile>& HostileSources() {
  static const std::vector<Hostile> sources = {
      {"brackets", shadertest::NestedBrackets(10000), "brackets nest more than 128 deep"},
      {"macros", shadertest::DoublingMacros(40),
       "statements hold more than 4096 tokens inside one another (in the expansion of macro "
       "'L40')"},
      // Two that crash glslang's HLSL front end: the compiler's process ends, the game's
      // does not.
      {"plus_run", shadertest::IncrementRunInAReturn(), "the shader compiler stopped (signal"},
      {"stray_bytes", shadertest::StrayBytesThenNestedDo(), "the shader compiler stopped (signal"},
  };
  return sources;
}

constexpr char kVs[] = "Data/Shader/Renderer/shader_vs.fx";
// A file zorna-tool shaderc compiles alone, beside the game's own.
constexpr char kAlone[] = "alone.fx";
constexpr char kAloneShader[] = "float4 vs(float4 p : POSITION) : POSITION { return p; }\n";

class HostileShaderRunTest : public ::testing::Test {
 protected:
  // The sample's headless copy, untouched ("good"), and once per hostile source with
  // that source before its material vertex shader.
  void SetUp() override {
    const fs::path sample = fs::path(ZORNA_SAMPLE) / "headless";
    fs::copy(sample, root_.path() / "good", fs::copy_options::recursive);
    const std::string material = ReadAll(sample / kVs);
    root_.Write(std::string("good/") + kAlone, kAloneShader);
    for (const Hostile& h : HostileSources()) {
      fs::copy(sample, root_.path() / h.name, fs::copy_options::recursive);
      root_.Write(std::string(h.name) + "/" + kVs, h.prefix + material);
      root_.Write(std::string(h.name) + "/" + kAlone, h.prefix + kAloneShader);
    }
  }

  // `command` (with "{game}" for the game folder and "{out}" for an output file) run on
  // the good copy and on each hostile one at once.
  std::vector<Launch> Runs(const std::vector<std::string>& command) {
    std::vector<Launch> runs;
    std::vector<std::string> games = {"good"};
    for (const Hostile& h : HostileSources()) games.push_back(h.name);
    for (const std::string& game : games) {
      Launch r;
      r.folder = root_.path() / ("home-" + game);
      for (const std::string& a : command) {
        if (a.rfind("{game}", 0) == 0)
          r.args.push_back((root_.path() / game).string() + a.substr(6));
        else if (a == "{out}")
          r.args.push_back((r.folder / "out").string());
        else
          r.args.push_back(a);
      }
      runs.push_back(std::move(r));
    }
    RunAll(runs);
    return runs;
  }

  // The hostile runs ended by themselves, with `code`, and took at most `limit` of
  // processor time beyond the good one's, and at most kGrowthLimit beyond its peak;
  // their stderr (or the transcript, for the game) holds the reason.
  static void ExpectRefused(const std::vector<Launch>& runs, int code, bool transcript,
                            std::chrono::seconds limit) {
    const Launch& good = runs[0];
    EXPECT_FALSE(good.watchdog);
    for (size_t i = 1; i < runs.size(); ++i) {
      const Launch& r = runs[i];
      const Hostile& h = HostileSources()[i - 1];
      SCOPED_TRACE(h.name);
      const std::string said = ReadAll(r.folder / (transcript ? "transcript" : "err"));
      EXPECT_FALSE(r.watchdog) << "past " << (kWatchdogLimit >> 20) << " MiB or hung";
      EXPECT_EQ(r.status, code) << said;
      EXPECT_LT(r.seconds, good.seconds + static_cast<double>(limit.count()));
      EXPECT_LT(r.peak - good.peak, kGrowthLimit) << r.peak << " against " << good.peak;
      EXPECT_NE(said.find(h.reason), std::string::npos) << said;
      EXPECT_NE(said.find("Data/Shader/Renderer/shader_vs.fx"), std::string::npos) << said;
      RecordProperty(std::string(h.name) + "_seconds", std::to_string(r.seconds));
      RecordProperty(std::string(h.name) + "_peak_mib", std::to_string(r.peak >> 20));
      RecordProperty("good_peak_mib", std::to_string(good.peak >> 20));
    }
  }

  testsupport::TempFolder root_;
};

TEST_F(HostileShaderRunTest, ShadercFailsWithTheReason) {
  const std::vector<Launch> runs = Runs({ZORNA_TOOL, "shaderc", "{game}/" + std::string(kAlone),
                                         "--entry", "vs", "--profile", "vs_3_0", "-o", "{out}"});
  EXPECT_EQ(runs[0].status, 0) << ReadAll(runs[0].folder / "err");
  for (size_t i = 1; i < runs.size(); ++i) {
    const Hostile& h = HostileSources()[i - 1];
    SCOPED_TRACE(h.name);
    const std::string said = ReadAll(runs[i].folder / "err");
    EXPECT_EQ(runs[i].status, 1) << said;
    EXPECT_NE(said.find("zorna-tool shaderc: "), std::string::npos) << said;
    EXPECT_NE(said.find(h.reason), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(runs[i].folder / "out"));
  }
}

TEST_F(HostileShaderRunTest, Shader3dSweepFailsWithTheReason) {
  const std::vector<Launch> runs = Runs({ZORNA_TOOL, "shader3d", "sweep", "--game", "{game}"});
  if (ReadAll(runs[0].folder / "err").find("no graphics device") != std::string::npos)
    GTEST_SKIP() << "no graphics device here";
  EXPECT_EQ(runs[0].status, 0) << ReadAll(runs[0].folder / "err");
  ExpectRefused(runs, 1, false, kTimeLimit);
}

TEST_F(HostileShaderRunTest, View3dFailsWithTheReason) {
  const std::vector<Launch> runs =
      Runs({ZORNA_TOOL, "view3d", "--game", "{game}", "-o", "{out}", "--size", "160,120", "totem"});
  if (runs[0].status != 0) GTEST_SKIP() << ReadAll(runs[0].folder / "err");  // no device
  ExpectRefused(runs, 1, false, kTimeLimit);
  for (size_t i = 1; i < runs.size(); ++i)
    EXPECT_NE(
        ReadAll(runs[i].folder / "err").find("zorna-tool view3d: totem: the view does not draw"),
        std::string::npos);
}

// The game's box says which file failed and why; the show goes on to its end.
TEST_F(HostileShaderRunTest, TheGameShowsTheReasonAndPlaysOn) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here: no 3D view";
  const std::vector<Launch> runs = Runs({ZORNARUN, "--game", "{game}"});
  EXPECT_EQ(runs[0].status, 0);
  ExpectRefused(runs, 0, true, kGameTimeLimit);
}

}  // namespace
}  // namespace hostile_shader_run_test
