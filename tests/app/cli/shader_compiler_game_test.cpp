// The sample game with the tests' fake shader compiler, which the material vertex
// shader asks to go wrong. One that hangs: the compile is stopped at its limit, the
// game says so once and plays its show to the end; an end signal that comes during
// such a compile ends the game at once, its compiler with it, and says nothing of the
// compile; and a game killed outright takes its compiler with it, even a stopped one.
// A compile's time is the compiler's: a game stopped and continued mid-compile takes
// the answer that came meanwhile and builds its view, and a compiler that is stopped
// fails that compile as the compiler's, so that a later frame builds the view.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "platform/process/proc_stat.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace shader_compiler_game_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using testsupport::kEventLimit;

constexpr char kVs[] = "Data/Shader/Renderer/shader_vs.fx";

// Processes of the program at `exe` whose parent is `parent` and whose name is `name`.
std::vector<pid_t> ChildrenRunning(pid_t parent, const fs::path& exe, const std::string& name) {
  std::vector<pid_t> found;
  for (const pid_t pid : platform::ListedProcesses()) {
    const fs::path entry = "/proc/" + std::to_string(pid);
    std::error_code ec;
    if (fs::read_symlink(entry / "exe", ec) != exe || ec) continue;
    if (clitest::ReadAll(entry / "comm") != name + "\n") continue;
    platform::ProcStat stat;
    if (platform::ReadProcStat(pid, stat) && stat.parent == parent) found.push_back(pid);
  }
  return found;
}

// A process's state letter ('T' stopped, 'Z' ended and not reaped); 0 once it is gone.
char StateOf(pid_t pid) {
  platform::ProcStat stat;
  return platform::ReadProcStat(pid, stat) ? stat.state : 0;
}

class ShaderCompilerGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
    game_ = root_.path() / "game";
    fs::copy(fs::path(ZORNA_SAMPLE) / "headless", game_, fs::copy_options::recursive);
    home_ = root_.path() / "home";
    clitest::MakeHome(home_);
    go_ = root_.path() / "go";
  }

  // The material vertex shader asks the fake for `marker`.
  void Mark(const std::string& marker) {
    const std::string material = clitest::ReadAll(game_ / kVs);
    root_.Write(std::string("game/") + kVs, "// " + marker + "\n" + material);
  }

  // The game plays until the test ends it.
  void Endless() { ASSERT_TRUE(fs::remove(game_ / "AutoEnd")); }

  // Whether an entry of the shader cache was compiled from the marked source (an
  // entry's key holds its source): a compile of it passed.
  bool MarkedSourceCached() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home_ / "cache" / "zornarun" / "shaders", ec))
      if (clitest::ReadAll(entry.path()).find(go_.string()) != std::string::npos) return true;
    return false;
  }

  // The game's compilers named `name`, once there is one.
  std::vector<pid_t> Compilers(pid_t game, const std::string& name = "fake-sleeping") {
    std::vector<pid_t> compilers;
    testsupport::Await([&] {
      compilers = ChildrenRunning(game, FAKE_SHADER_COMPILER, name);
      return !compilers.empty();
    });
    return compilers;
  }

  pid_t Start(int seconds) {
    std::vector<std::string> env = clitest::HeadlessEnvironment(home_, home_ / "transcript");
    env.push_back(std::string("ZORNA_TEST_SHADER_COMPILER=") + FAKE_SHADER_COMPILER);
    env.push_back("ZORNA_TEST_SHADER_COMPILE_SECONDS=" + std::to_string(seconds));
    return platform::SpawnProgram({ZORNARUN, "--headless", "--game", game_.string()}, env,
                                  {.err = home_ / "err"});
  }

  testsupport::TempFolder root_;
  fs::path game_, home_;
  fs::path go_;  // the file a compile that waits for it waits for
};

TEST_F(ShaderCompilerGameTest, AHangingCompilerIsStoppedAtItsLimitAndTheGamePlaysOn) {
  Mark("FAKE_SLEEP");
  // Long enough for every other compile on a loaded machine under the sanitizers.
  const pid_t game = Start(5);
  ASSERT_GT(game, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(game, &status, 0), game);
  const std::string transcript = clitest::ReadAll(home_ / "transcript");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << clitest::ReadAll(home_ / "err");
  // One box names the compiler (not the game's file, which is sound) and what happened.
  EXPECT_EQ(clitest::CountOf(transcript, kVs), 0u) << transcript;
  const std::string compiler = "【 zornarun-shaderc 】";
  EXPECT_EQ(clitest::CountOf(transcript, compiler), 1u) << transcript;
  const size_t named = transcript.find(compiler);
  EXPECT_NE(transcript.find("the shader compiler took longer than 5 s", named), std::string::npos)
      << transcript;
}

TEST_F(ShaderCompilerGameTest, AnEndSignalDuringACompileEndsTheGameAndItsCompiler) {
  Mark("FAKE_SLEEP");
  const pid_t game = Start(600);
  ASSERT_GT(game, 0);
  // The game waits on its compiler, which sleeps.
  const std::vector<pid_t> compilers = Compilers(game);
  ASSERT_FALSE(compilers.empty()) << "no compile hangs";
  const Clock::time_point signalled = Clock::now();
  const double working = testsupport::ProcessCpuSeconds(game);
  ASSERT_EQ(::kill(game, SIGTERM), 0);
  clitest::Child ending(game);
  double worked = 0;
  EXPECT_EQ(ending.Ended(kEventLimit, &worked), 0) << clitest::ReadAll(home_ / "err");
  const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  RecordProperty("seconds_to_end", std::to_string(seconds));
  // It does not wait on its compiler: a second of its own time at most (the clock's
  // when the machine is not loaded).
  EXPECT_LT(worked - working, 1.0);
  for (const pid_t compiler : compilers)
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(compiler))) << "the compiler outlived it";
  // The end is the end's: neither a box nor a line reports the compile it cut short,
  // nor what failed for want of it.
  EXPECT_EQ(clitest::ReadAll(home_ / "transcript"), "");
  EXPECT_EQ(clitest::ReadAll(home_ / "err"), "");
}

// Killed, the game cannot end its compiler, and a stopped compiler does not see its
// socket close: the kernel ends it with the game all the same.
TEST_F(ShaderCompilerGameTest, AGameKilledWhileItsCompilerIsStoppedLeavesNoCompiler) {
  Mark("FAKE_SLEEP");
  const pid_t game = Start(600);
  ASSERT_GT(game, 0);
  const std::vector<pid_t> compilers = Compilers(game);
  ASSERT_FALSE(compilers.empty()) << "no compile hangs";
  for (const pid_t compiler : compilers) ASSERT_EQ(::kill(compiler, SIGSTOP), 0);
  for (const pid_t compiler : compilers)
    ASSERT_TRUE(testsupport::Await([&] { return StateOf(compiler) == 'T'; })) << StateOf(compiler);
  ASSERT_EQ(::kill(game, SIGKILL), 0);
  ASSERT_EQ(::waitpid(game, nullptr, 0), game);
  for (const pid_t compiler : compilers) {
    // Gone, or ended and waiting for whoever took it over to reap it.
    testsupport::Await([&] { return StateOf(compiler) == 0 || StateOf(compiler) == 'Z'; });
    const char state = StateOf(compiler);
    EXPECT_TRUE(state == 0 || state == 'Z') << "a compiler is left behind, state " << state;
    if (state != 0 && state != 'Z') ::kill(compiler, SIGKILL);
  }
}

// The game stopped while its compiler works (as Ctrl-Z stops it), the compiler
// answers meanwhile, and the game goes on long after the limit has passed on the
// clock: the answer is taken, no box, and the view's shaders are compiled.
TEST_F(ShaderCompilerGameTest, AGameStoppedAndContinuedMidCompileBuildsItsView) {
  Mark("FAKE_RUNNABLE_UNTIL:" + go_.string());
  Endless();
  constexpr int kLimit = 5;
  clitest::Child game(Start(kLimit));
  ASSERT_GT(game.pid, 0);
  const std::vector<pid_t> compilers = Compilers(game.pid, "fake-spinning");
  ASSERT_EQ(compilers.size(), 1u) << "no compile waits";
  ASSERT_EQ(::kill(game.pid, SIGSTOP), 0);
  ASSERT_TRUE(testsupport::Await([&] { return StateOf(game.pid) == 'T'; }));
  const Clock::time_point stopped = Clock::now();
  std::ofstream(go_).flush();
  // The compiler has answered and waits for the next request.
  ASSERT_FALSE(Compilers(game.pid, "fake-answering").empty());
  ASSERT_TRUE(testsupport::Await([&] { return StateOf(compilers[0]) == 'S'; }));
  for (const Clock::time_point late = stopped + std::chrono::seconds(2 * kLimit);
       Clock::now() < late;)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(game.pid, SIGCONT), 0);
  EXPECT_TRUE(testsupport::Await([&] { return MarkedSourceCached(); }))
      << clitest::ReadAll(home_ / "err");
  ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
  EXPECT_EQ(game.Ended(kEventLimit), 0) << clitest::ReadAll(home_ / "err");
  const std::string transcript = clitest::ReadAll(home_ / "transcript");
  EXPECT_EQ(transcript.find("[message box]"), std::string::npos) << transcript;
}

// A compiler stopped as it works fails that compile, said once in the view's box, as
// the compiler's: the box names the compiler, never the game's sound file, the source
// is not held against it, and a later frame compiles it on a new compiler and builds
// the view.
TEST_F(ShaderCompilerGameTest, AStoppedCompilerFailsItsCompileAndALaterFrameBuildsTheView) {
  Mark("FAKE_RUNNABLE_UNTIL:" + go_.string());
  Endless();
  clitest::Child game(Start(20));
  ASSERT_GT(game.pid, 0);
  const std::vector<pid_t> compilers = Compilers(game.pid, "fake-spinning");
  ASSERT_EQ(compilers.size(), 1u) << "no compile waits";
  ASSERT_EQ(::kill(compilers[0], SIGSTOP), 0);
  // The game gives up on it: gone, so any later compile passes.
  EXPECT_TRUE(testsupport::Await([&] { return StateOf(compilers[0]) == 0; }))
      << "state " << StateOf(compilers[0]);
  std::ofstream(go_).flush();
  EXPECT_TRUE(testsupport::Await([&] { return MarkedSourceCached(); }))
      << clitest::ReadAll(home_ / "err");
  // The frame the compile failed in goes on without the shadows it was for, and says
  // so once it is drawn.
  EXPECT_TRUE(testsupport::Await([&] {
    return clitest::ReadAll(home_ / "transcript").find("[message box]") != std::string::npos;
  })) << clitest::ReadAll(home_ / "err");
  ASSERT_EQ(::kill(game.pid, SIGTERM), 0);
  EXPECT_EQ(game.Ended(kEventLimit), 0) << clitest::ReadAll(home_ / "err");
  const std::string transcript = clitest::ReadAll(home_ / "transcript");
  EXPECT_EQ(clitest::CountOf(transcript, kVs), 0u) << transcript;
  EXPECT_EQ(clitest::CountOf(transcript, "【 zornarun-shaderc 】"), 1u)
      << transcript << clitest::ReadAll(home_ / "err");
  EXPECT_EQ(clitest::CountOf(transcript, "the shader compiler was stopped"), 1u) << transcript;
  if (::kill(compilers[0], 0) == 0) ::kill(compilers[0], SIGKILL);
}

}  // namespace
}  // namespace shader_compiler_game_test
