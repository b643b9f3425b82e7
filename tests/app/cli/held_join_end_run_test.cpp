// zornarun --headless with each thread that the game's end joins held for ever (the
// test hook ZORNA_TEST_HOLD_JOINS): the debugger's web server listener, each 3D loader
// of a scene instance stopped at its open of Data/3DData.red, and the HTTPDownloader's
// worker. The game ends, by SIGTERM or by the script's own system.Exit: exit 0, its
// settings written, the held thread named once on stderr. Before, the end joined each
// of them without a limit and the process never ended.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "platform/process/proc_stat.h"
#include "tests/app/cli/headless_run.h"
#include "tests/engine3d/script/harro_script_support.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"
#include "tools/writers/eqx_writer.h"

namespace held_join_end_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kRun[] = ZORNARUN;
// The end waits two seconds for the threads it joins; the rest of an end under the
// sanitizers on a machine with every core busy takes a few more. A game not gone by
// this has hung in a join.
constexpr auto kEndsWithin = std::chrono::seconds(90);

// Each held join's game: what the script starts before its "ready" box.
enum class Start { kDebugger, kPolyData, kLightParams, kMotion, kEffect, kDownload };

struct Case {
  const char* name;
  const char* hold;  // ZORNA_TEST_HOLD_JOINS
  Start start;
  // What stderr says of the thread left behind, once.
  const char* left;
};

constexpr char kLeft3D[] = "to end by itself: a 3D loader";

const Case kCases[] = {
    {"DebuggerListener", "debugger-listener=-1", Start::kDebugger,
     "debugger server: its listener has not ended within 2000 ms"},
    {"PolyDataLoader", "3d-open=-1", Start::kPolyData, kLeft3D},
    {"LightParamLoader", "3d-open=-1", Start::kLightParams, kLeft3D},
    {"MotionLoader", "3d-open=-1", Start::kMotion, kLeft3D},
    {"EffectLoader", "3d-open=-1", Start::kEffect, kLeft3D},
    {"DownloadWorker", "http=-1", Start::kDownload,
     "to end by itself: the HTTPDownloader's request"},
};

// The 3D calls: a plug-in loading on worker threads, one instance of `type`, loaded
// as `name`; for a motion, a plain instance named "M" loads the motion "Walk".
std::string Load3D(int type, const std::string& name, bool motion) {
  std::string text =
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    CALLHLL HarroEngine CreatePlugin\n"
      "    ASSIGN\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH 1\n"
      "    CALLHLL HarroEngine SetThreadLoadingMode\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:i\n    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n"
      "    CALLHLL HarroEngine CreateInstance\n    ASSIGN\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH_GLOBALPAGE\n    PUSH global:i\n"
      "    REF\n    PUSH " +
      std::to_string(type) +
      "\n    CALLHLL HarroEngine SetInstanceType\n    POP\n"
      "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH_GLOBALPAGE\n    PUSH global:i\n"
      "    REF\n    S_PUSH \"" +
      name + "\"\n    CALLHLL HarroEngine LoadInstance\n    POP\n";
  if (motion) {
    text +=
        "    PUSH_GLOBALPAGE\n    PUSH global:p\n    REF\n    PUSH_GLOBALPAGE\n    PUSH global:i\n"
        "    REF\n    S_PUSH \"Walk\"\n    CALLHLL HarroEngine LoadInstanceMotion\n    POP\n";
  }
  return text;
}

// The program: its start, "ready", then either system.Exit or a loop that pumps until
// the signal.
std::string Program(Start start, bool scriptEnds) {
  std::string text = ".main main\n.global int p\n.global int i\n";
  text += ".library HarroEngine\n";
  for (const harrotest::Declaration& d : harrotest::ReadDeclarations())
    text += ".libfunc " + d.name + " " + d.text + "\n";
  text += ".library HTTPDownloader\n.libfunc Get bool (string)\n";
  text += ".func main void\n";
  switch (start) {
    case Start::kDebugger:
      break;  // a debug-mode image: the server starts with the game
    case Start::kPolyData:
      text += Load3D(1, "M", false);
      break;
    case Start::kLightParams:
      text += Load3D(4, "L.lpm", false);
      break;
    case Start::kMotion:
      text += Load3D(0, "M", true);
      break;
    case Start::kEffect:
      text += Load3D(8, "E", false);
      break;
    case Start::kDownload:
      text += "    S_PUSH \"http://127.0.0.1:9/\"\n    CALLHLL HTTPDownloader Get\n    POP\n";
      break;
  }
  text += "    S_PUSH \"ready\"\n    CALLSYS system.MsgBox\n    S_POP\n";
  if (scriptEnds) {
    text += "    PUSH 0\n    CALLSYS system.Exit\n";
  } else {
    text += "loop:\n    PUSH 1\n    CALLSYS system.Sleep\n    CALLSYS system.Peek\n    JUMP loop\n";
  }
  text += "    RETURN\n";
  return text;
}

std::set<std::string> SettingsWritten(const fs::path& home, const std::string& game) {
  std::set<std::string> written;
  const fs::path saves = home / "Documents" / "RozevUzor" / game / "SaveData";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(saves, error))
    if (entry.is_regular_file()) written.insert(entry.path().filename().string());
  return written;
}

struct GameRun {
  const Case* c = nullptr;
  bool scriptEnds = false;
  std::string game;
  fs::path home;
  pid_t pid = -1;
};

class HeldJoinEndRunTest : public ::testing::Test {
 protected:
  // The game folder of one run: its code image (a debug one for the debugger: the
  // debug plug-ins start the server) and an archive with every entry the loaders open.
  fs::path MakeGame(const GameRun& run) {
    const fs::path folder = work_.path() / run.game;
    fs::create_directories(folder / "Data");
    const std::string source = Program(run.c->start, run.scriptEnds);
    if (run.c->start == Start::kDebugger) {
      std::ofstream(folder / "code.zasm") << source;
      std::string err;
      EXPECT_EQ(
          clitest::SpawnHeadless(
              ZORNA_TOOL, {"asm", "code.zasm", "-o", "code.tvb", "--debug-key", "1", "--debuga"},
              folder, run.home / "asm", {}, err),
          0)
          << err;
    } else {
      EXPECT_EQ(clitest::AssembleInto(folder / "code.tvb", source), "");
    }
    // Never read: each loader is held at its open.
    const std::vector<uint8_t> some(64, 1);
    const std::vector<uint8_t> archive = tools::WriteEQX({{"M\\M.pol", some, false},
                                                          {"L.lpm", some, false},
                                                          {"M\\Walk.mot", some, false},
                                                          {"E\\E.3de", some, false}});
    EXPECT_FALSE(archive.empty());
    std::ofstream(folder / "Data" / "3DData.red", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()),
               static_cast<std::streamsize>(archive.size()));
    std::ofstream(folder / "ZornaStart.ini")
        << "GameName = \"" << run.game << "\"\r\nCodeName = \"code.tvb\"\r\n";
    return folder;
  }

  testsupport::TempFolder work_;
};

TEST_F(HeldJoinEndRunTest, AJoinHeldForEverNeitherKeepsTheGameFromEndingNorLosesItsSettings) {
  std::vector<GameRun> runs;
  for (const Case& c : kCases) {
    for (const bool scriptEnds : {false, true}) {
      GameRun run;
      run.c = &c;
      run.scriptEnds = scriptEnds;
      run.game = std::string(c.name) + (scriptEnds ? "ScriptEnds" : "Signalled");
      run.home = work_.path() / ("home-" + run.game);
      clitest::MakeHome(run.home);
      const fs::path game = MakeGame(run);
      std::vector<std::string> env =
          clitest::HeadlessEnvironment(run.home, run.home / "transcript");
      env.push_back(std::string("ZORNA_TEST_HOLD_JOINS=") + c.hold);
      run.pid = platform::SpawnProgram({kRun, "--headless", "--game", game.string()}, env,
                                       {.err = run.home / "err"});
      ASSERT_GT(run.pid, 0);
      runs.push_back(std::move(run));
    }
  }
  // All at once, each end under one bound: on the old tree every game hangs.
  const auto until = Clock::now() + kEndsWithin;
  const auto left = [&] {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()),
                    std::chrono::milliseconds(0));
  };
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.game);
    const auto ready = [&] {
      return clitest::ReadAll(run.home / "transcript").find("ready") != std::string::npos;
    };
    testsupport::Await([&] { return ready() || ::waitpid(run.pid, nullptr, WNOHANG) != 0; },
                       testsupport::kEventLimit);
    EXPECT_TRUE(ready()) << "the script never got past its start:\n"
                         << clitest::ReadAll(run.home / "err");
    if (!run.scriptEnds) ::kill(run.pid, SIGTERM);
  }
  for (GameRun& run : runs) {
    SCOPED_TRACE(run.game);
    clitest::Child child(run.pid);
    const int code = child.Ended(left());
    const std::string err = clitest::ReadAll(run.home / "err");
    if (code < 0) {
      ADD_FAILURE() << "still running " << kEndsWithin.count() << " s after its end began:\n"
                    << err;
      ::kill(run.pid, SIGKILL);
      continue;  // the child reaps it
    }
    EXPECT_EQ(code, 0) << err;
    EXPECT_EQ(SettingsWritten(run.home, run.game),
              (std::set<std::string>{"MouseCursorSetting.sav", "Volume.sav", "WindowSetting.sav"}));
    EXPECT_EQ(clitest::CountOf(err, run.c->left), 1u) << err;
  }
}

// The sample game's material vertex shader compiled by the tests' fake compiler, which
// sleeps; SIGTERM during the compile kills the compiler, and the reap of a compiler that
// does not go when killed (held by the hook, as one stuck in the kernel) is left to the
// system. Before, the game waited in waitpid for as long as the compiler stayed.
TEST_F(HeldJoinEndRunTest, AKilledCompilerThatDoesNotGoIsLeftToTheSystem) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context: no 3D view";
  const fs::path game = work_.path() / "compile";
  fs::copy(fs::path(ZORNA_SAMPLE) / "headless", game, fs::copy_options::recursive);
  fs::remove(game / "AutoEnd");  // the game plays until the signal
  const fs::path vs = game / "Data/Shader/Renderer/shader_vs.fx";
  const std::string material = clitest::ReadAll(vs);
  std::ofstream(vs, std::ios::trunc) << "// FAKE_SLEEP\n" << material;
  const fs::path home = work_.path() / "home-compile";
  clitest::MakeHome(home);
  std::vector<std::string> env = clitest::HeadlessEnvironment(home, home / "transcript");
  env.push_back(std::string("ZORNA_TEST_SHADER_COMPILER=") + FAKE_SHADER_COMPILER);
  env.push_back("ZORNA_TEST_SHADER_COMPILE_SECONDS=600");
  env.push_back("ZORNA_TEST_HOLD_JOINS=compiler-reap=-1");
  clitest::Child child(platform::SpawnProgram({kRun, "--headless", "--game", game.string()}, env,
                                              {.err = home / "err"}));
  ASSERT_GT(child.pid, 0);
  // The game waits on its compiler, which sleeps.
  const std::string compilerName = "fake-sleeping\n";
  const bool compiling = testsupport::Await([&] {
    for (const pid_t pid : platform::ListedProcesses()) {
      if (clitest::ReadAll("/proc/" + std::to_string(pid) + "/comm") != compilerName) continue;
      platform::ProcStat stat;
      if (platform::ReadProcStat(pid, stat) && stat.parent == child.pid) return true;
    }
    return false;
  });
  ASSERT_TRUE(compiling) << clitest::ReadAll(home / "err");
  ::kill(child.pid, SIGTERM);
  const int code = child.Ended(kEndsWithin);
  const std::string err = clitest::ReadAll(home / "err");
  if (code < 0) {
    ADD_FAILURE() << "still running " << kEndsWithin.count() << " s after SIGTERM:\n" << err;
    ::kill(child.pid, SIGKILL);
    return;
  }
  EXPECT_EQ(code, 0) << err;
  std::set<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(home / "Documents"))
    if (entry.is_regular_file()) written.insert(entry.path().filename().string());
  for (const char* settings : {"MouseCursorSetting.sav", "Volume.sav", "WindowSetting.sav"})
    EXPECT_TRUE(written.contains(settings)) << settings << "\n" << err;
  EXPECT_EQ(clitest::CountOf(err, "the shader compiler did not go when killed"), 1u) << err;
}

}  // namespace
}  // namespace held_join_end_run_test
