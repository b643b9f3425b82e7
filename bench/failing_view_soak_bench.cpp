// The looping sample (its headless copy without "AutoEnd") whose 3D view fails to
// build at every frame it is shown, for ZORNA_SOAK_SECONDS seconds (default 3: the
// benchmark stage runs it once; 60 is the soak), one zornarun process per failure
// kind, each on a home of its own with no shader cache: argument 0 the shader
// compiler missing, 1 a syntax error in "Data\Shader\ShadowMap\vs_shadowmap.fx",
// 2 SPIRV-Cross unreadable (an empty file of its name first on the library path).
// Counters: the game's resident MiB at the first failing frame (its first box), once
// it has settled (the view's first frames are paid then: over 4 s of its processor
// time it grew by 4 MiB at most, which a busy machine stretches over more of the
// clock), and at the end; the growth from the second to the last; the processor
// seconds it took to settle; and the boxes shown. A game that never settles within
// the soak has no settled size.
// 2026-12-15, Release, llvmpipe, a machine at load 25-30, ZORNA_SOAK_SECONDS=60, the
// build before and after run in turns (first failure / +5 s / end, MiB; boxes):
//   compiler missing   before 108.6 / 155.9 / 1035.7, 31   after 102.4 / 146.0 / 147.9, 3
//   syntax error       before 119.7 / 288.9 /  754.7, 31   after 111.6 / 145.2 / 150.3, 3
//   SPIRV-Cross        before 109.7 / 172.8 /  252.8, 37   after 103.4 / 141.1 / 146.5, 3
// Before, each failing frame made and dropped the shadow map's 4 MiB target and 2 MiB
// depth buffer (the live heap stayed near 40 MiB: glibc's heap kept what was freed),
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/soak_support.h"
#include "platform/process/spawn_program.h"
#include "tools/resident_watch.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using soak::CountOf;
using soak::ReadAll;
using soak::ResidentMiB;

constexpr double kWindowCpuSeconds = 4;
constexpr int64_t kSettled = int64_t{4} << 20;
constexpr auto kFirstFailureLimit = std::chrono::seconds(300);

// What the failure kind's first box must say: the failure is the one asked for.
const char* const kReasons[] = {
    "the shader compiler is not installed",
    "vs_shadowmap.fx",
    "SPIRV-Cross is not installed",
};

void BM_FailingViewSoak(benchmark::State& state) {
  const int64_t kind = state.range(0);
  const auto length = std::chrono::seconds(soak::Seconds());
  double first = 0, warm = 0, last = 0, settledCpu = 0;
  size_t boxes = 0;
  for (auto _ : state) {
    soak::Folders folders("view-soak-" + std::to_string(kind));
    if (!folders.ok()) return state.SkipWithError("the game's folders cannot be made");
    std::vector<std::string> env = soak::Environment(folders.Home());
    if (kind == 0) {
      env.push_back("ZORNA_TEST_SHADER_COMPILER=" +
                    (folders.Root() / "nowhere" / "zornarun-shaderc").string());
    } else if (kind == 1) {
      if (!benchsupport::WriteFixture(
              folders.Game() / "Data" / "Shader" / "ShadowMap" / "vs_shadowmap.fx",
              "\nthis is no shader {\n", "ab"))
        return state.SkipWithError("the broken shader cannot be written");
    } else {
      std::error_code ec;
      if (!fs::create_directory(folders.Root() / "hidden", ec) ||
          !benchsupport::WriteFixture(folders.Root() / "hidden" / "libspirv-cross-c-shared.so.0",
                                      ""))
        return state.SkipWithError("the empty library cannot be written");
      env.push_back("LD_LIBRARY_PATH=" + (folders.Root() / "hidden").string());
    }
    const fs::path transcript = folders.Transcript();
    const pid_t pid =
        platform::SpawnProgram({soak::Program(), "--headless", "--game", folders.Game().string()},
                               env, {}, folders.Game());
    if (pid < 0) return state.SkipWithError("zornarun does not start");
    const auto stop = [pid] {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    };
    const Clock::time_point limit = Clock::now() + kFirstFailureLimit;
    while (ReadAll(transcript).find("[message box]") == std::string::npos) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return state.SkipWithError("the game ended");
      if (Clock::now() > limit) {
        stop();
        return state.SkipWithError("no failure shown");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Clock::time_point failed = Clock::now();
    const double failedCpu = tools::ProcessCpuSeconds(pid);
    first = ResidentMiB(pid);
    tools::ResidentWatch resident(kWindowCpuSeconds, kSettled);
    while (Clock::now() < failed + length) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      resident.Add(tools::ProcessCpuSeconds(pid) - failedCpu, tools::ResidentBytes(pid));
      if (warm == 0 && resident.Settled()) {
        warm = static_cast<double>(resident.SettledSize()) / (1 << 20);
        settledCpu = resident.SettledAt();
      }
      last = ResidentMiB(pid);
    }
    const bool running = ::waitpid(pid, nullptr, WNOHANG) == 0;
    stop();
    const std::string said = ReadAll(transcript);
    if (!running) return state.SkipWithError("the game ended during the soak");
    if (said.find(kReasons[kind]) == std::string::npos)
      return state.SkipWithError("the failure is not the one asked for (no test hooks?)");
    boxes = CountOf(said, "[message box]");
  }
  state.counters["rss_first_failure_mib"] = first;
  state.counters["rss_settled_mib"] = warm;
  state.counters["settled_cpu_s"] = settledCpu;
  state.counters["rss_end_mib"] = last;
  state.counters["growth_after_settled_mib"] = warm > 0 ? last - warm : 0.0;
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_FailingViewSoak)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
