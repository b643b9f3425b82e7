// The sample game's first frames, each start a zornarun process of its own (headless,
// llvmpipe): the first frame the device draws (the sample's first arrangement of
// sprites and text) and the first that draws its 3D view, each from Update to the
// view shown as the game's own clock reads it (first_2d_ms, first_3d_ms and their
// ratio), the process's wall time (the benchmark's time) and its CPU time, all
// threads (process_cpu_ms). Argument 0: every cache empty, Mesa's too (a first start
// on the machine); 1: the caches an earlier start filled (every later start); 2: our
// shader cache empty beside Mesa's filled one; 3: our shader cache unusable (a file
// where its folder goes) beside Mesa's filled one, which is how every start ran
// before the shader cache.
// 2026-12-15, Release, cores 0-1 of a machine at load 22-37 (two sittings: medians of
// 3 and of 5 rounds of 3 starts), first 2D / first 3D frame, process CPU:
//   every cache empty          480 /  780 ms, 1701 ms   922 / 1213 ms, 2627 ms
//   filled by an earlier start 241 /  273 ms,  973 ms   207 /  277 ms,  965 ms
//   ours empty, Mesa's filled  309 /  369 ms, 1208 ms   316 /  370 ms, 1173 ms
//   ours unusable (as before)  392 /  404 ms, 1317 ms   312 /  355 ms, 1159 ms
// A later start's 3D frame was 1.17x and 1.31x its 2D frame there, 1.55x in a quiet
// sitting (122 / 190 ms). Both frames gained: the 2D one no longer compiles the
// fixed-function programs' GLSL in Mesa (a first compile and link there, of the
// smallest program, took 85-200 ms), the 3D one neither our HLSL (its first compile,
// glslang's set-up and the library's load with it, took 110-130 ms) nor Mesa's GLSL.
// Then the later start's 3D frame was found spending 60-70 ms on llvmpipe compiling
// the internal blit shaders of glGenerateMipmap (Mesa caches no internal shader),
// ~5 ms mapping the shader compiler's library only to read containers and its
// identity, and its shadow maps' (and the 2D frame its sprites') first touch of
// buffers of zeros. Mip levels are now averaged on the CPU, the compiler is not
// mapped when every shader comes from the cache, and textures are cleared in place.
// 2026-12-15, same bench, a machine at load 3-6, medians of 3 rounds of 3 starts:
//   every cache empty          304 /  515 ms, 1069 ms
//   filled by an earlier start 116 /   88 ms,  443 ms   (quiet, 5 rounds: 98 / 70 ms, 372 ms)
//   ours empty, Mesa's filled  147 /  170 ms,  558 ms
//   ours unusable (as before)  149 /  164 ms,  561 ms
// A later start's 3D frame is now 0.71-0.75x its 2D frame.
// 2026-12-15, shaders compiled in their own process (zornarun-shaderc) instead of in the
// game's: the same bench, the build before and after run in turns, three rounds of 3
// starts each, a machine at load 15-17; first 2D / first 3D frame, per round:
//   every cache empty, before  541 /  942, 572 /  935, 677 / 1056 ms
//   every cache empty, after   656 /  854, 518 / 1047, 727 /  956 ms
//   filled earlier, before     330 /  235, 268 /  190, 398 /  240 ms
//   filled earlier, after      256 /  177, 267 /  220, 279 /  249 ms
// The cold 3D frame's median moves from 942 to 956 ms (1.01x); a warm start starts no
// compiler. process_cpu_ms counts the game's process only, not its compiler's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/temp_folder.h"
#include "platform/process/spawn_program.h"
#include "tools/first_frame_game.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct FirstFrames {
  bool ok = false;
  int32_t frame2d = 0;
  int32_t frame3d = 0;
  double cpuSeconds = 0;  // the process's, all its threads
};

// The game and the home folders of the starts, under the temporary folder.
class FirstFrameFolders {
 public:
  FirstFrameFolders() {
    if (!root_.ok()) {
      error = "no folder for the game";
      return;
    }
    ready = tools::WriteFirstFrameGame(std::string(ZORNA_SOURCE_DIR) + "/samples/main.zasm",
                                       ZORNA_SAMPLE_GAME, Game().string(), error);
  }
  FirstFrameFolders(const FirstFrameFolders&) = delete;
  FirstFrameFolders& operator=(const FirstFrameFolders&) = delete;

  fs::path Game() const { return root_.path() / "game"; }
  fs::path Home() const { return root_.path() / "home"; }

  bool ready = false;
  std::string error;

 private:
  benchsupport::TempFolder root_{"first-frames"};
};

// One start with `home` for every user folder, Mesa's shader cache among them.
FirstFrames Start(const fs::path& game, const fs::path& home) {
  for (const char* sub : {"Documents", "data", "config", "cache", "run"})
    fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
  const fs::path transcript = home / "transcript";
  fs::remove(transcript);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZORNA_", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
        entry.rfind("HOME=", 0) == 0 || entry.rfind("MESA_SHADER_CACHE", 0) == 0)
      continue;
    env.push_back(entry);
  }
  const std::string h = home.string();
  for (const std::string& entry :
       std::vector<std::string>{"ZORNA_HEADLESS=1", "SDL_VIDEODRIVER=offscreen",
                                "SDL_AUDIODRIVER=dummy", "ZORNA_TRANSCRIPT=" + transcript.string(),
                                "HOME=" + h, "XDG_DOCUMENTS_DIR=" + h + "/Documents",
                                "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                                "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h + "/run"})
    env.push_back(entry);
  FirstFrames frames;
  const pid_t pid = platform::SpawnProgram({ZORNARUN, "--headless", "--game", game.string()}, env);
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return frames;
  frames.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  std::ifstream in(transcript);
  std::ostringstream text;
  text << in.rdbuf();
  frames.ok = tools::ReadFirstFrameTimes(text.str(), frames.frame2d, frames.frame3d);
  return frames;
}

void BM_SampleFirstFrames(benchmark::State& state) {
  FirstFrameFolders folders;
  if (!folders.ready) return state.SkipWithError(folders.error.c_str());
  const fs::path home = folders.Home();
  const int64_t caches = state.range(0);
  // Filled caches are the first start's.
  if (caches != 0 && !Start(folders.Game(), home).ok)
    return state.SkipWithError("the game does not start");
  double frame2d = 0, frame3d = 0, cpu = 0;
  int64_t starts = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (caches == 0) fs::remove_all(home / "cache");
    if (caches >= 2) fs::remove_all(home / "cache" / "zornarun");
    if (caches == 3 && !benchsupport::WriteFixture(home / "cache" / "zornarun", "x"))
      return state.SkipWithError("the file in the cache folder's place cannot be written");
    state.ResumeTiming();
    const FirstFrames frames = Start(folders.Game(), home);
    if (!frames.ok) return state.SkipWithError("the game does not start or show its times");
    frame2d += frames.frame2d;
    frame3d += frames.frame3d;
    cpu += frames.cpuSeconds;
    ++starts;
  }
  state.counters["first_2d_ms"] = frame2d / static_cast<double>(starts);
  state.counters["first_3d_ms"] = frame3d / static_cast<double>(starts);
  state.counters["ratio_3d_2d"] = frame2d > 0 ? frame3d / frame2d : 0.0;
  state.counters["process_cpu_ms"] = cpu * 1000.0 / static_cast<double>(starts);
}
BENCHMARK(BM_SampleFirstFrames)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
