// zornarun with a real window on SDL's offscreen display: the frame it shows (read
// back through ZORNA_FRAME_DUMP) is the main surface, copied one to one or scaled by
// the device. Scripts cannot draw into the surface yet, so the picture is the
// cleared surface (opaque black); the window setting picks the way it is shown.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/png_picture.h"
#include "tests/support/test_support.h"
#include "tools/asm/assembler.h"

extern char** environ;

namespace present_smoke_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr int32_t kViewWidth = 64;
constexpr int32_t kViewHeight = 32;
constexpr char kGame[] = "Present Smoke";

// Lets the window's first events (showing, exposing) be handled, then ends.
constexpr char kPresentAndExit[] =
    ".main main\n.func main void\n    CALLSYS system.Peek\n    CALLSYS system.Peek\n"
    "    PUSH 0\n    CALLSYS system.Exit\n";

using testsupport::Picture;
using testsupport::ReadPng;

using clitest::WindowSettingFile;

struct Outcome {
  int exitCode = -1;
  std::string err;
};

struct Case {
  const char* name;
  bool vsync;
  bool restorePlacement;
  int32_t clientWidth, clientHeight;
};

class PresentSmokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<uint8_t> image;
    std::string errors;
    ASSERT_TRUE(tools::AssembleFile(kPresentAndExit, tools::AssembleOptions{}, image, errors))
        << errors;
    game_.Write("code.tvb", std::string(image.begin(), image.end()));
    std::ostringstream start;
    start << "GameName = \"" << kGame
          << "\"\r\nCodeName = \"code.tvb\"\r\nViewWidth = " << kViewWidth
          << "\r\nViewHeight = " << kViewHeight << "\r\n";
    game_.Write("ZornaStart.ini", start.str());
  }

  // The window on the offscreen driver: not headless.
  Outcome Start(const fs::path& dump) {
    const std::string home = home_.path().string();
    std::vector<std::string> envStore;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("ZORNA_", 0) != 0 && entry.rfind("XDG_", 0) != 0 &&
          entry.rfind("HOME=", 0) != 0 && entry.rfind("SDL_", 0) != 0)
        envStore.push_back(entry);
    }
    for (const std::string& entry : std::vector<std::string>{
             "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy",
             "ZORNA_FRAME_DUMP=" + dump.string(),
             "ZORNA_TRANSCRIPT=" + (logs_.path() / "transcript").string(), "HOME=" + home,
             "XDG_DOCUMENTS_DIR=" + home + "/Documents", "XDG_DATA_HOME=" + home + "/data",
             "XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + home + "/run"})
      envStore.push_back(entry);
    fs::create_directories(home_.path() / "run");
    fs::permissions(home_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = kRun;
    char* argv[] = {program.data(), nullptr};
    const fs::path errPath = logs_.path() / "err";
    Outcome run;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (::chdir(game_.path().c_str()) != 0 || null < 0 || err < 0 || ::dup2(null, 0) < 0 ||
          ::dup2(null, 1) < 0 || ::dup2(err, 2) < 0)
        ::_exit(126);
      ::execve(program.c_str(), argv, envp.data());
      ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
      ADD_FAILURE() << "cannot run " << kRun;
      return run;
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    std::ifstream in(errPath);
    std::ostringstream text;
    text << in.rdbuf();
    run.err = text.str();
    return run;
  }

  void ExpectShownFrame(const Case& c, size_t index);

  fs::path SettingsFolder() const {
    return home_.path() / "Documents" / "RozevUzor" / kGame / "SaveData";
  }

  testsupport::TempFolder game_;
  testsupport::TempFolder home_;
  testsupport::TempFolder logs_;
};

// The plain copy and the device's picture are read back alike: each shown frame
// must be the cleared surface at the client's size, bands included, all black.
void PresentSmokeTest::ExpectShownFrame(const Case& c, size_t index) {
  SCOPED_TRACE(c.name);
  fs::remove_all(SettingsFolder());
  if (c.vsync || c.restorePlacement) {
    fs::create_directories(SettingsFolder());
    std::ofstream(SettingsFolder() / "WindowSetting.sav", std::ios::binary)
        << WindowSettingFile(c.vsync, c.restorePlacement, c.clientWidth, c.clientHeight);
  }
  const fs::path dump = logs_.path() / ("frame" + std::to_string(index) + ".png");
  const Outcome run = Start(dump);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Picture frame;
  ASSERT_TRUE(ReadPng(dump, frame)) << "no frame shown; " << run.err;
  EXPECT_EQ(frame.width, c.restorePlacement ? c.clientWidth : kViewWidth);
  EXPECT_EQ(frame.height, c.restorePlacement ? c.clientHeight : kViewHeight);
  for (size_t at = 0; at < frame.bgr.size(); ++at)
    ASSERT_EQ(frame.bgr[at], 0) << "pixel " << at / 3 << " of " << frame.width << " per row";
}

TEST_F(PresentSmokeTest, AWindowAsLargeAsTheViewShowsTheSurfaceCopied) {
  ExpectShownFrame({"the client is the view", false, false, 0, 0}, 0);
}

TEST_F(PresentSmokeTest, TheDeviceShowsTheSurfaceUnscaledOrScaled) {
  if (!platform::gpu::OpenGLAvailable()) GTEST_SKIP() << "no OpenGL context here";
  // 200 x 96: the view scaled to 192 x 96 and centred between two black bands.
  const Case cases[] = {
      {"vsync asked: through the device, unscaled", true, false, 0, 0},
      {"a larger client: scaled by the device", false, true, 200, 96},
  };
  for (size_t i = 0; i < std::size(cases); ++i) ExpectShownFrame(cases[i], i);
}

}  // namespace
}  // namespace present_smoke_test
