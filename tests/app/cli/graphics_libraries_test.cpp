// zornarun with a graphics library that libepoxy would open out of the loader's
// reach: the device cannot be made, the game says why in one line, tells the player
// once however often it asks for the device, and draws in software instead; no
// library ends the process. zorna-tool names the library in its one failure line.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/message_texts.h"
#include "platform/text.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"

namespace graphics_libraries_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kTool[] = ZORNA_TOOL;

// One rectangle in view mode `mode` (1: through the device when there is one), asked
// for three times as a game that retries would, shown, then the end.
std::string DrawThenEnd(int mode) {
  std::string setMode;
  for (int i = 0; i < 3; ++i)
    setMode += "    PUSH " + std::to_string(mode) +
               "\n    CALLHLL FennoSpriteEngine, VIEW_SetMode\n    POP\n";
  return R"(.main main
.library FennoSpriteEngine
.libfunc Update bool ()
.libfunc VIEW_SetMode bool (int)
.libfunc SP_Create bool (int, int, int, int, int, int, int)
.library SystemService
.libfunc UpdateView bool ()
.func main void
)" + setMode +
         R"(    PUSH 1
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

// Each library libepoxy opens by name, with the files that stand for it and the words
// that say it cannot be opened.
struct Library {
  const char* name;
  std::vector<std::string> files;
  std::string says;
};
const Library kLibraries[] = {
    {"egl", {"libEGL.so.1"}, "EGL cannot be opened: "},
    {"gl", {"libGL.so.1", "libOpenGL.so.0"}, "the OpenGL library cannot be opened: "},
};

class GraphicsLibrariesTest : public ::testing::Test {
 protected:
  // The game of `mode` run headless with `extraEnv`; its exit (negative: the signal
  // that ended it), its stderr, the frame it showed and its boxes' transcript.
  int Run(int mode, const std::vector<std::string>& extraEnv, std::string& err,
          testsupport::Picture& frame, std::string* boxes = nullptr) {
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
    if (boxes != nullptr) *boxes = clitest::ReadAll(home / "transcript");
    return exit;
  }

  // `library` hidden from the loader: the environment entry that does so.
  std::string Hide(const Library& library) {
    return clitest::HideOptionalLibraries(folder_.path() / library.name, library.files);
  }
  std::string HiddenFile(const Library& library) {
    return (folder_.path() / library.name / library.files.front()).string();
  }

  testsupport::TempFolder folder_;
  int runs_ = 0;
};

// Each library libepoxy opens by name, unloadable in its turn (a file of its name that
// is no library stands first on the search path): the game ends cleanly, one line
// names the library, one box tells the player though the game asked for the device
// three times, and the frame is the one the software view draws.
TEST_F(GraphicsLibrariesTest, AnUnloadableGraphicsLibraryCostsTheDeviceNotTheGame) {
  std::string err;
  testsupport::Picture software;
  ASSERT_EQ(Run(0, {}, err, software), 0) << err;
  ASSERT_EQ(software.width, 64);

  const std::string deviceFailed =
      platform::SjisToUtf8Lossy(messages::graphics::kDeviceFailedMessage);
  for (const Library& library : kLibraries) {
    SCOPED_TRACE(library.name);
    testsupport::Picture shown;
    std::string boxes;
    EXPECT_EQ(Run(1, {Hide(library)}, err, shown, &boxes), 0) << err;
    const std::vector<std::string> said = LinesStarting(err, "OpenGL");
    ASSERT_EQ(said.size(), 1u) << err;
    EXPECT_EQ(said[0].rfind("OpenGL: " + library.says, 0), 0u) << said[0];
    EXPECT_NE(said[0].find(HiddenFile(library)), std::string::npos) << said[0];
    EXPECT_EQ(clitest::CountOf(boxes, "[message box]"), 1u) << boxes;
    EXPECT_EQ(clitest::CountOf(boxes, deviceFailed), 1u) << boxes;
    EXPECT_EQ(shown.width, software.width);
    EXPECT_EQ(shown.height, software.height);
    EXPECT_TRUE(shown.bgr == software.bgr);
  }
}

// zorna-tool's drawing command without the library: exit 1 with one line that names
// the library's file and why the loader refused it.
TEST_F(GraphicsLibrariesTest, TheToolNamesTheLibraryThatCannotBeOpened) {
  for (const Library& library : kLibraries) {
    SCOPED_TRACE(library.name);
    const fs::path home = folder_.path() / (std::string("tool-") + library.name);
    const fs::path out = home / "out";
    std::string err;
    EXPECT_EQ(clitest::SpawnHeadless(kTool, {"gfxprobe", "--out", out.string()}, folder_.path(),
                                     home, {Hide(library)}, err),
              1);
    const std::vector<std::string> lines = LinesStarting(err, "");
    ASSERT_EQ(lines.size(), 1u) << err;
    EXPECT_EQ(lines[0].rfind("zorna-tool gfxprobe: no graphics device can be made here: " +
                                 library.says + HiddenFile(library),
                             0),
              0u)
        << lines[0];
  }
}

}  // namespace
}  // namespace graphics_libraries_test
