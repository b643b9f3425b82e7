// The sanitizer build's leak check over whole runs of the programs: what a module
// that a library loads and unloads behind the program keeps is not the program's leak,
// whichever version of that library a machine has; a leak the module really makes is
// reported under its name, and so is one of a game's own extension library, which the
// game unloads before the check; and the program's own leak still fails its run.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/sanitizers.h"
#include "tests/support/test_support.h"

namespace leak_check_run_test {
namespace {

namespace fs = std::filesystem;

constexpr char kExitAtOnce[] =
    ".main main\n.func main void\n    CALLSYS system.Peek\n    PUSH 0\n    CALLSYS system.Exit\n";

enum class Memory { kNone, kModuleKeeps, kModuleLoses, kProgramLoses, kExtensionLoses };

// The game of the runs with the extension library that leaks: named as the game names
// it, loaded from the game folder, unloaded as the game ends.
constexpr char kLeakyExtension[] = "leaky_extension";

struct Program {
  const char* path;
  std::vector<std::string> args;  // after the program's path; the game folder is added
  bool game = false;
  bool window = false;  // a real window on SDL's offscreen display: EGL and the driver
};

struct Outcome {
  int exitCode = -1;
  std::string err;
};

class LeakCheckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZORNA_TEST_ASAN
    GTEST_SKIP() << "the leak check is the sanitizer build's";
#endif
    for (const testsupport::TempFolder* game : {&game_, &extensionGame_}) {
      ASSERT_EQ(clitest::AssembleInto(game->path() / "code.tvb", kExitAtOnce), "");
      std::string ini =
          "GameName = \"Leak Check\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = 64\r\n"
          "ViewHeight = 48\r\n";
      if (game == &extensionGame_)
        ini += std::string("LoadDLL = { \"") + kLeakyExtension + ".dll\" }\r\n";
      std::ofstream(game->path() / "ZornaStart.ini", std::ios::binary) << ini;
    }
    fs::copy_file(ZORNA_TEST_LEAKY_EXTENSION,
                  extensionGame_.path() / (std::string(kLeakyExtension) + ".so"));
  }

  Outcome Run(const Program& program, Memory memory) {
    const fs::path home = root_.path() / ("home" + std::to_string(runs_++));
    clitest::MakeHome(home);
    std::vector<std::string> env;
    // The check is on whatever the suite's environment says (the compiler's own
    // default is off): the run's options are those with the leak check last.
    std::string sanitizer = "ASAN_OPTIONS=";
    for (const std::string& entry : clitest::HeadlessEnvironment(home, home / "transcript")) {
      if (program.window &&
          (entry.rfind("ZORNA_HEADLESS=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0))
        continue;
      if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
        sanitizer = entry + ":";
        continue;
      }
      env.push_back(entry);
    }
    env.push_back(sanitizer + "detect_leaks=1");
    if (program.window) env.push_back("SDL_VIDEODRIVER=offscreen");
    if (memory == Memory::kModuleKeeps || memory == Memory::kModuleLoses) {
      env.push_back(std::string("LD_PRELOAD=") + ZORNA_TEST_MODULE_UNLOADER);
      env.push_back(std::string("ZORNA_TEST_MODULE=") + ZORNA_TEST_KEPT_MEMORY_MODULE);
    }
    if (memory == Memory::kModuleLoses) env.push_back("ZORNA_TEST_MODULE_LOSES=1");
    if (memory == Memory::kProgramLoses) env.push_back("ZORNA_TEST_LEAK=1");
    std::vector<std::string> args = {program.path};
    args.insert(args.end(), program.args.begin(), program.args.end());
    const fs::path game = memory == Memory::kExtensionLoses ? extensionGame_.path() : game_.path();
    if (program.game) {
      if (!program.window) args.push_back("--headless");
      args.insert(args.end(), {"--game", game.string()});
    }
    Outcome outcome;
    clitest::Child child(platform::SpawnProgram(args, env, {.err = home / "err"}, game));
    EXPECT_GT(child.pid, 0) << "cannot run " << program.path;
    outcome.exitCode = child.Ended(testsupport::kEventLimit);
    outcome.err = clitest::ReadAll(home / "err");
    return outcome;
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder extensionGame_;
  testsupport::TempFolder root_;
  int runs_ = 0;
};

TEST_F(LeakCheckRunTest, OnlyWhatIsLostIsReportedUnderTheNameOfWhoLostIt) {
  const Program programs[] = {
      {ZORNARUN, {}, true, false},
      {ZORNARUN, {}, true, true},
      {ZORNA_TOOL, {"--help"}},
      {ZORNARUN_SHADERC, {"--help"}},
  };
  for (const Program& program : programs) {
    SCOPED_TRACE(std::string(program.path) + (program.window ? " on a window" : ""));
    for (const Memory memory : {Memory::kNone, Memory::kModuleKeeps}) {
      const Outcome run = Run(program, memory);
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
    }
    const Outcome moduleLost = Run(program, Memory::kModuleLoses);
    EXPECT_NE(moduleLost.exitCode, 0);
    EXPECT_NE(moduleLost.err.find("LeakSanitizer: detected memory leaks"), std::string::npos)
        << moduleLost.err;
    // Its frame names the module's function and source, or the module's file.
    EXPECT_NE(moduleLost.err.find("kept_memory_module"), std::string::npos)
        << "the leak is not told under the module's name:\n"
        << moduleLost.err;
    EXPECT_EQ(moduleLost.err.find("<unknown module>"), std::string::npos) << moduleLost.err;

    const Outcome ownLost = Run(program, Memory::kProgramLoses);
    EXPECT_NE(ownLost.exitCode, 0);
    EXPECT_NE(ownLost.err.find("LoseABlockForTheLeakCheck"), std::string::npos) << ownLost.err;
  }
}

// A game's extension library goes when the game lets it go, before the leak check at
// the exit; a block it lost is still told under its name (its function and source, or
// its file), never as an unknown module's. Before, its frames had no module left.
TEST_F(LeakCheckRunTest, ALeakOfAGamesExtensionLibraryIsToldUnderItsName) {
  for (const bool window : {false, true}) {
    SCOPED_TRACE(window ? "on a window" : "headless");
    const Outcome run = Run({ZORNARUN, {}, true, window}, Memory::kExtensionLoses);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("LeakSanitizer: detected memory leaks"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kLeakyExtension), std::string::npos)
        << "the leak is not told under the library's name:\n"
        << run.err;
    EXPECT_EQ(run.err.find("<unknown module>"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace leak_check_run_test
