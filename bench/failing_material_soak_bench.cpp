// The looping sample with a syntax error in one of the material shaders' files
// (argument 0 "Data\Shader\Renderer\shader_vs.fx", 1 "shader_vs_output.fx", 2
// "shader_ps.fx"), so its 3D view fails to draw at every frame it is shown, beside
// the same sample unbroken, both started at once on homes of their own with no shader
// cache, for ZORNA_SOAK_SECONDS seconds (default 3: the benchmark stage runs it once;
// 240 is the soak) from the broken game's first box.
// Counters: each game's resident MiB halfway and at the end (the most in the last
// second), the broken game's size above the unbroken one's at the end, and its boxes.
// 2026-12-16, Release, llvmpipe, a machine at load 20-30, ZORNA_SOAK_SECONDS=240
// (halfway / end, MiB, broken against unbroken):
//   shader_vs.fx          before 283 / 287 against 170 / 171
// Before, an offscreen present only flushed: nothing in a frame whose view failed made
// the driver wait (an unbroken frame samples the shadow map it drew, which waits for
// it), so the driver queued up to its limit of frames, each holding its binned work.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/soak_support.h"
#include "platform/process/spawn_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kFirstFailureLimit = std::chrono::seconds(120);
const char* const kFiles[] = {"shader_vs.fx", "shader_vs_output.fx", "shader_ps.fx"};

// One game of the pair: started on its own folders, ended with SIGTERM.
struct Game {
  soak::Folders folders;
  pid_t pid = -1;
  double half = 0;
  double end = 0;

  explicit Game(const std::string& name) : folders(name) {}
  ~Game() { Stop(); }
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  bool Start() {
    pid = platform::SpawnProgram({soak::Program(), "--headless", "--game", folders.Game().string()},
                                 soak::Environment(folders.Home()), {}, folders.Game());
    return pid > 0;
  }
  bool Running() const { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }
  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

void BM_FailingMaterialShaderSoak(benchmark::State& state) {
  const char* file = kFiles[state.range(0)];
  const auto length = std::chrono::seconds(soak::Seconds());
  double goodHalf = 0, goodEnd = 0, brokenHalf = 0, brokenEnd = 0;
  size_t boxes = 0;
  for (auto _ : state) {
    Game good("material-soak-good");
    Game broken("material-soak-broken");
    if (!good.folders.ok() || !broken.folders.ok())
      return state.SkipWithError("the games' folders cannot be made");
    if (!benchsupport::WriteFixture(broken.folders.Game() / "Data" / "Shader" / "Renderer" / file,
                                    "\nthis is no shader {\n", "ab"))
      return state.SkipWithError("the broken shader cannot be written");
    if (!good.Start() || !broken.Start()) return state.SkipWithError("zornarun does not start");
    const Clock::time_point limit = Clock::now() + kFirstFailureLimit;
    while (soak::ReadAll(broken.folders.Transcript()).find("[message box]") == std::string::npos) {
      if (!broken.Running() || !good.Running()) return state.SkipWithError("a game ended");
      if (Clock::now() > limit) return state.SkipWithError("no failure shown");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Clock::time_point failed = Clock::now();
    const Clock::time_point half = failed + length / 2;
    const Clock::time_point lastSecond = failed + length - std::chrono::seconds(1);
    for (Clock::time_point now = failed; now < failed + length; now = Clock::now()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (Game* game : {&good, &broken}) {
        const double resident = soak::ResidentMiB(game->pid);
        if (game->half == 0 && now >= half) game->half = resident;
        if (now >= lastSecond) game->end = std::max(game->end, resident);
      }
    }
    if (!broken.Running() || !good.Running()) return state.SkipWithError("a game ended");
    broken.Stop();
    const std::string said = soak::ReadAll(broken.folders.Transcript());
    if (said.find(file) == std::string::npos)
      return state.SkipWithError("the failure is not the one asked for");
    boxes = soak::CountOf(said, "[message box]");
    goodHalf = good.half;
    goodEnd = good.end;
    brokenHalf = broken.half;
    brokenEnd = broken.end;
  }
  state.counters["good_rss_half_mib"] = goodHalf;
  state.counters["good_rss_end_mib"] = goodEnd;
  state.counters["broken_rss_half_mib"] = brokenHalf;
  state.counters["broken_rss_end_mib"] = brokenEnd;
  state.counters["above_good_end_mib"] = brokenEnd - goodEnd;
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_FailingMaterialShaderSoak)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
