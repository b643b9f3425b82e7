// zornarun, zorna-tool and the shader compiler started with LD_LIBRARY_PATH entries
// that the loader takes from the current folder ("." and empty ones), run in a game
// folder that holds a decoy of every library they open by name: no decoy loads, and
// each program finds the real library.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gpu/gl_device.h"
#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"

namespace library_search_test {
namespace {

namespace fs = std::filesystem;

// Libraries opened by name on first use, never by the loader at a program's start.
const std::vector<std::string>& kOpenedOnFirstUse = clitest::kOptionalLibraries;
// EGL and GL, which libepoxy opens by name. Some builds link EGL too, and the loader
// then looks for it in the folder the program starts in, before any code of ours runs:
// these decoys lie only in a folder the program enters later.
const std::vector<std::string> kOpenedByLibepoxy = {"libEGL.so.1", "libGL.so.1", "libOpenGL.so.0"};

// A request to a port where nothing answers, waited for; then the end.
const std::string kDownload = clitest::UnansweredDownload(false);

// The decoys' records ("loaded-NAME-by-PROGRAM") in `folder`.
std::vector<std::string> Loaded(const fs::path& folder) {
  std::vector<std::string> records;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("loaded-", 0) == 0)
      records.push_back(entry.path().filename().string());
  return records;
}

// `args` run in `folder` with the headless environment of `home` and `search` as
// LD_LIBRARY_PATH; the exit code, its errors in `err`.
int RunSearching(const std::vector<std::string>& args, const fs::path& folder, const fs::path& home,
                 const std::string& search, std::string& err) {
  clitest::MakeHome(home);
  std::vector<std::string> env;
  for (const std::string& entry : clitest::HeadlessEnvironment(home, home / "transcript"))
    if (entry.rfind("LD_LIBRARY_PATH=", 0) != 0) env.push_back(entry);
  env.push_back("LD_LIBRARY_PATH=" + search);
  const pid_t pid = platform::SpawnProgram(args, env, {.err = home / "err"}, folder);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  err = clitest::ReadAll(home / "err");
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(LibrarySearchTest, RelativeSearchEntriesNeverReachTheGameFolder) {
  testsupport::TempFolder root;
  const fs::path game = root.path() / "game";
  const fs::path home = root.path() / "home";
  fs::create_directories(game);
  std::ofstream(game / "code.zasm") << kDownload;
  std::ofstream(game / "ZornaStart.ini") << "GameName = \"Search\"\r\nCodeName = \"code.tvb\"\r\n"
                                            "ViewWidth = 64\r\nViewHeight = 48\r\n";
  std::string err;
  // In debug mode: the game starts its debugger's web server.
  ASSERT_EQ(clitest::SpawnHeadless(
                ZORNA_TOOL, {"asm", "code.zasm", "-o", "code.tvb", "--debug-key", "1", "--debuga"},
                game, home / "asm", {}, err),
            0)
      << err;
  // The game's folder holds every decoy; zornarun starts elsewhere and enters it. The
  // tool starts in a folder of shaders with the decoys of first use, and compiles
  // there, as its compiler did.
  for (const auto& names : {kOpenedOnFirstUse, kOpenedByLibepoxy})
    for (const std::string& name : names) fs::copy_file(ZORNA_DECOY_LIBRARY, game / name);
  const fs::path start = root.path() / "start";
  const fs::path shaders = root.path() / "shaders";
  fs::create_directories(start);
  fs::create_directories(shaders);
  fs::copy(fs::path(ZORNA_SAMPLE) / "headless" / "Data", shaders / "Data",
           fs::copy_options::recursive);
  for (const std::string& name : kOpenedOnFirstUse)
    fs::copy_file(ZORNA_DECOY_LIBRARY, shaders / name);
  const fs::path elsewhere = root.path() / "lib";
  fs::create_directories(elsewhere);
  const bool gl = platform::gpu::OpenGLAvailable();

  for (const std::string& search :
       {std::string("."), elsewhere.string() + ":", ":" + elsewhere.string(), std::string("")}) {
    SCOPED_TRACE("LD_LIBRARY_PATH=" + search);
    // The web server and a download in the game.
    EXPECT_EQ(RunSearching({ZORNARUN, "--headless", "--game", game.string()}, start, home / "game",
                           search, err),
              0)
        << err;
    EXPECT_NE(err.find("debugger at http://127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("Couldn't connect to server"), std::string::npos) << err;  // libcurl's
    // A variant compiled as the shader manager compiles it: the tool opens SPIRV-Cross
    // for the cache's key and EGL and GL for its device, the compiler SPIRV-Cross.
    if (gl) {
      EXPECT_EQ(RunSearching({ZORNA_TOOL, "shader3d", "compile", "--game", shaders.string(), "--vs",
                              "0x18000000"},
                             shaders, home / "tool", search, err),
                0)
          << err;
    }
    for (const fs::path& folder : {game, start, shaders}) {
      const std::vector<std::string> loaded = Loaded(folder);
      EXPECT_TRUE(loaded.empty()) << loaded.size() << " loaded, the first " << loaded[0];
      for (const std::string& record : loaded) fs::remove(folder / record);
    }
  }
}

}  // namespace
}  // namespace library_search_test
