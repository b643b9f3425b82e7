// The sample game with a shader compiler that hangs (the tests' fake one, asked to
// sleep by the material vertex shader): the compile is stopped at its limit, the game
// says so once and plays its show to the end; an end signal that comes during such a
// compile ends the game at once, its compiler with it; and a game killed outright
// takes its compiler with it, even a stopped one.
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
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"

namespace shader_compiler_game_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kVs[] = "Data/Shader/Renderer/shader_vs.fx";

// Processes of the program at `exe` whose parent is `parent` and whose name is `name`.
std::vector<pid_t> ChildrenRunning(pid_t parent, const fs::path& exe, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(entry.path() / "exe", ec) != exe || ec) continue;
    if (clitest::ReadAll(entry.path() / "comm") != name + "\n") continue;
    // The parent's pid is the fourth field of stat, after the name in brackets.
    const std::string stat = clitest::ReadAll(entry.path() / "stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) found.push_back(std::stoi(pid));
  }
  return found;
}

// A process's state letter ('T' stopped, 'Z' ended and not reaped); 0 once it is gone.
char StateOf(pid_t pid) {
  const std::string stat = clitest::ReadAll("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

class ShaderCompilerGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
    game_ = root_.path() / "game";
    fs::copy(fs::path(ZORNA_SAMPLE) / "headless", game_, fs::copy_options::recursive);
    const std::string material = clitest::ReadAll(game_ / kVs);
    root_.Write(std::string("game/") + kVs, "// FAKE_SLEEP\n" + material);
    home_ = root_.path() / "home";
    clitest::MakeHome(home_);
  }

  // The game's compilers, once one of them waits in its sleeping compile.
  std::vector<pid_t> SleepingCompilers(pid_t game) {
    std::vector<pid_t> compilers;
    for (const auto start = Clock::now();
         compilers.empty() && Clock::now() - start < std::chrono::seconds(120);) {
      compilers = ChildrenRunning(game, FAKE_SHADER_COMPILER, "fake-sleeping");
      if (compilers.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
};

TEST_F(ShaderCompilerGameTest, AHangingCompilerIsStoppedAtItsLimitAndTheGamePlaysOn) {
  // Long enough for every other compile on a loaded machine under the sanitizers.
  const pid_t game = Start(5);
  ASSERT_GT(game, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(game, &status, 0), game);
  const std::string transcript = clitest::ReadAll(home_ / "transcript");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << clitest::ReadAll(home_ / "err");
  // One box names the file and what happened.
  EXPECT_EQ(clitest::CountOf(transcript, kVs), 1u) << transcript;
  const size_t named = transcript.find(kVs);
  EXPECT_NE(transcript.find("the shader compiler took longer than 5 s", named), std::string::npos)
      << transcript;
}

TEST_F(ShaderCompilerGameTest, AnEndSignalDuringACompileEndsTheGameAndItsCompiler) {
  const pid_t game = Start(600);
  ASSERT_GT(game, 0);
  // The game waits on its compiler, which sleeps.
  const std::vector<pid_t> compilers = SleepingCompilers(game);
  ASSERT_FALSE(compilers.empty()) << "no compile hangs";
  const Clock::time_point signalled = Clock::now();
  ASSERT_EQ(::kill(game, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(game, &status, 0), game);
  const double seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  RecordProperty("seconds_to_end", std::to_string(seconds));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << clitest::ReadAll(home_ / "err");
  EXPECT_LT(seconds, 30.0);  // a second when the machine is not loaded
  for (const pid_t compiler : compilers)
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(compiler))) << "the compiler outlived it";
  // The end is the end's: no box reports the stopped compile.
  EXPECT_EQ(clitest::ReadAll(home_ / "transcript").find("shader compiler"), std::string::npos);
}

// Killed, the game cannot end its compiler, and a stopped compiler does not see its
// socket close: the kernel ends it with the game all the same.
TEST_F(ShaderCompilerGameTest, AGameKilledWhileItsCompilerIsStoppedLeavesNoCompiler) {
  const pid_t game = Start(600);
  ASSERT_GT(game, 0);
  const std::vector<pid_t> compilers = SleepingCompilers(game);
  ASSERT_FALSE(compilers.empty()) << "no compile hangs";
  for (const pid_t compiler : compilers) ASSERT_EQ(::kill(compiler, SIGSTOP), 0);
  for (const pid_t compiler : compilers) {
    for (const auto start = Clock::now();
         StateOf(compiler) != 'T' && Clock::now() - start < std::chrono::seconds(10);)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(StateOf(compiler), 'T');
  }
  ASSERT_EQ(::kill(game, SIGKILL), 0);
  ASSERT_EQ(::waitpid(game, nullptr, 0), game);
  const Clock::time_point killed = Clock::now();
  for (const pid_t compiler : compilers) {
    // Gone, or ended and waiting for whoever took it over to reap it.
    while (StateOf(compiler) != 0 && StateOf(compiler) != 'Z' &&
           Clock::now() - killed < std::chrono::seconds(1))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const char state = StateOf(compiler);
    EXPECT_TRUE(state == 0 || state == 'Z') << "a compiler is left behind, state " << state;
    if (state != 0 && state != 'Z') ::kill(compiler, SIGKILL);
  }
}

}  // namespace
}  // namespace shader_compiler_game_test
