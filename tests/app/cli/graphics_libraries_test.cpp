// zornarun with a graphics library that libepoxy would open out of the loader's
// reach: the device cannot be made, the game says why in one line and draws in
// software instead; no library ends the process.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"

namespace graphics_libraries_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;

// One rectangle in view mode `mode` (1: through the device when there is one), shown,
// then the end.
std::string DrawThenEnd(int mode) {
  return R"(.main main
.library FennoSpriteEngine
.libfunc Update bool ()
.libfunc VIEW_SetMode bool (int)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.library SystemService
.libfunc UpdateView bool ()
.func main void
    PUSH )" +
         std::to_string(mode) +
         R"(
    CALLHLL FennoSpriteEngine, VIEW_SetMode
    POP
    PUSH 1
    PUSH 40
    PUSH 30
    PUSH 200
    PUSH 60
    PUSH 20
    PUSH 255
    CALLHLL FennoSpriteEngine, SP_Create
    POP
    CALLHLL FennoSpriteEngine, Update
    POP
    CALLHLL SystemService, UpdateView
    POP
    PUSH 0
    CALLSYS system.Exit
)";
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

class GraphicsLibrariesTest : public ::testing::Test {
 protected:
  // The game of `mode` run headless with `extraEnv`; its exit (negative: the signal
  // that ended it), its stderr and the frame it showed.
  int Run(int mode, const std::vector<std::string>& extraEnv, std::string& err,
          testsupport::Picture& frame) {
    const fs::path game = folder_.path() / ("game" + std::to_string(runs_));
    const fs::path home = folder_.path() / ("home" + std::to_string(runs_));
    const fs::path dump = folder_.path() / ("frame" + std::to_string(runs_) + ".png");
    ++runs_;
    fs::create_directories(game);
    EXPECT_EQ(clitest::AssembleInto(game / "code.tvb", DrawThenEnd(mode)), "");
    std::ofstream(game / "ZornaStart.ini") << "GameName = \"Libraries\"\r\nCodeName = "
                                              "\"code.tvb\"\r\nViewWidth = 64\r\nViewHeight = "
                                              "48\r\n";
    std::vector<std::string> env = extraEnv;
    env.push_back("ZORNA_FRAME_DUMP=" + dump.string());
    const int exit =
        clitest::SpawnHeadless(kRun, {"--headless", "--game", game.string()}, game, home, env, err);
    EXPECT_TRUE(testsupport::ReadPng(dump, frame)) << err;
    return exit;
  }

  testsupport::TempFolder folder_;
  int runs_ = 0;
};

// Each library libepoxy opens by name, unloadable in its turn (a file of its name that
// is no library stands first on the search path): the game ends cleanly, one line
// names the library, and the frame is the one the software view draws.
TEST_F(GraphicsLibrariesTest, AnUnloadableGraphicsLibraryCostsTheDeviceNotTheGame) {
  std::string err;
  testsupport::Picture software;
  ASSERT_EQ(Run(0, {}, err, software), 0) << err;
  ASSERT_EQ(software.width, 64);

  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string says;
  } kCases[] = {
      {"egl", {"libEGL.so.1"}, "OpenGL: EGL cannot be opened: "},
      {"gl", {"libGL.so.1", "libOpenGL.so.0"}, "OpenGL: the OpenGL library cannot be opened: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path hidden = folder_.path() / c.name;
    const std::string environment = clitest::HideOptionalLibraries(hidden, c.files);
    testsupport::Picture shown;
    EXPECT_EQ(Run(1, {environment}, err, shown), 0) << err;
    const std::vector<std::string> said = LinesStarting(err, "OpenGL");
    ASSERT_EQ(said.size(), 1u) << err;
    EXPECT_EQ(said[0].rfind(c.says, 0), 0u) << said[0];
    EXPECT_NE(said[0].find((hidden / c.files.front()).string()), std::string::npos) << said[0];
    EXPECT_EQ(shown.width, software.width);
    EXPECT_EQ(shown.height, software.height);
    EXPECT_TRUE(shown.bgr == software.bgr);
  }
}

}  // namespace
}  // namespace graphics_libraries_test
