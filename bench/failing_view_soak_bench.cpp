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
// and every arrangement of the sample that shows the view told the failure again.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/spawn_program.h"
#include "tools/resident_watch.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int64_t kDefaultSeconds = 3;
constexpr double kWindowCpuSeconds = 4;
constexpr int64_t kSettled = int64_t{4} << 20;
constexpr auto kFirstFailureLimit = std::chrono::seconds(300);

// ZORNA_SOAK_PROGRAM names another zornarun to soak (an older build, to compare).
std::string Program() {
  const char* program = std::getenv("ZORNA_SOAK_PROGRAM");
  return program != nullptr && *program != '\0' ? program : ZORNARUN;
}

int64_t SoakSeconds() {
  const char* text = std::getenv("ZORNA_SOAK_SECONDS");
  const int64_t seconds = text != nullptr ? std::atoll(text) : 0;
  return seconds > 0 ? seconds : kDefaultSeconds;
}

int64_t Resident(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

double ResidentMiB(pid_t pid) {
  return static_cast<double>(Resident(pid)) / (1 << 20);
}

// The process's processor seconds so far (its threads', user and system).
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string skipped;
  for (int field = 0; field < 11; ++field) fields >> skipped;
  unsigned long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The game's folder and home under the temporary folder, gone with the object.
class SoakFolders {
 public:
  explicit SoakFolders(int64_t kind) {
    root_ = fs::temp_directory_path() /
            ("zorna-view-soak-" + std::to_string(::getpid()) + "-" + std::to_string(kind));
    fs::remove_all(root_);
    fs::create_directories(root_);
    fs::copy(ZORNA_SAMPLE_GAME, Game(), fs::copy_options::recursive);
    fs::remove(Game() / "AutoEnd");
    for (const char* sub : {"Documents", "data", "config", "cache", "run"})
      fs::create_directories(Home() / sub);
    fs::permissions(Home() / "run", fs::perms::owner_all, fs::perm_options::replace);
  }
  ~SoakFolders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  SoakFolders(const SoakFolders&) = delete;
  SoakFolders& operator=(const SoakFolders&) = delete;

  fs::path Root() const { return root_; }
  fs::path Game() const { return root_ / "game"; }
  fs::path Home() const { return root_ / "home"; }

 private:
  fs::path root_;
};

std::vector<std::string> Environment(const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("ZORNA_", 0) == 0 || entry.rfind("XDG_", 0) == 0 ||
        entry.rfind("HOME=", 0) == 0 || entry.rfind("LD_LIBRARY_PATH=", 0) == 0)
      continue;
    env.push_back(entry);
  }
  const std::string h = home.string();
  for (const std::string& entry :
       std::vector<std::string>{"ZORNA_HEADLESS=1", "SDL_VIDEODRIVER=offscreen",
                                "SDL_AUDIODRIVER=dummy", "ZORNA_TRANSCRIPT=" + h + "/transcript",
                                "HOME=" + h, "XDG_DOCUMENTS_DIR=" + h + "/Documents",
                                "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                                "XDG_CACHE_HOME=" + h + "/cache", "XDG_RUNTIME_DIR=" + h + "/run"})
    env.push_back(entry);
  return env;
}

// What the failure kind's first box must say: the failure is the one asked for.
const char* const kReasons[] = {
    "the shader compiler is not installed",
    "vs_shadowmap.fx",
    "SPIRV-Cross is not installed",
};

void BM_FailingViewSoak(benchmark::State& state) {
  const int64_t kind = state.range(0);
  const auto soak = std::chrono::seconds(SoakSeconds());
  double first = 0, warm = 0, last = 0, settledCpu = 0;
  size_t boxes = 0;
  for (auto _ : state) {
    SoakFolders folders(kind);
    std::vector<std::string> env = Environment(folders.Home());
    if (kind == 0) {
      env.push_back("ZORNA_TEST_SHADER_COMPILER=" +
                    (folders.Root() / "nowhere" / "zornarun-shaderc").string());
    } else if (kind == 1) {
      std::ofstream(folders.Game() / "Data" / "Shader" / "ShadowMap" / "vs_shadowmap.fx",
                    std::ios::app)
          << "\nthis is no shader {\n";
    } else {
      fs::create_directories(folders.Root() / "hidden");
      std::ofstream(folders.Root() / "hidden" / "libspirv-cross-c-shared.so.0").flush();
      env.push_back("LD_LIBRARY_PATH=" + (folders.Root() / "hidden").string());
    }
    const fs::path transcript = folders.Home() / "transcript";
    const pid_t pid = platform::SpawnProgram(
        {Program(), "--headless", "--game", folders.Game().string()}, env, {}, folders.Game());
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
    const double failedCpu = CpuSeconds(pid);
    first = ResidentMiB(pid);
    tools::ResidentWatch resident(kWindowCpuSeconds, kSettled);
    while (Clock::now() < failed + soak) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      resident.Add(CpuSeconds(pid) - failedCpu, Resident(pid));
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
