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

// The libraries opened by name: GTK, libcurl, SPIRV-Cross, our web server's, and the
// EGL and GL that libepoxy opens.
const std::vector<std::string> kOpenedByName = {
    "libgtk-3.so.0",   "libcurl.so.4", "libspirv-cross-c-shared.so.0",
    "libzorna_web.so", "libEGL.so.1",  "libGL.so.1",
    "libOpenGL.so.0"};

// A request to a port where nothing answers, waited for; then the end.
constexpr char kDownload[] = R"(.main main
.library HTTPDownloader
.libfunc Get bool (string)
.libfunc IsRun bool ()
.func main void
    S_PUSH "http://127.0.0.1:9/"
    CALLHLL HTTPDownloader Get
    POP
wait:
    CALLHLL HTTPDownloader IsRun
    IFZ done
    PUSH 1
    CALLSYS system.Sleep
    JUMP wait
done:
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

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
  fs::copy(fs::path(ZORNA_SAMPLE) / "headless" / "Data", game / "Data",
           fs::copy_options::recursive);
  for (const std::string& name : kOpenedByName) fs::copy_file(ZORNA_DECOY_LIBRARY, game / name);
  const fs::path elsewhere = root.path() / "lib";
  fs::create_directories(elsewhere);
  const bool gl = platform::gpu::OpenGLAvailable();

  for (const std::string& search :
       {std::string("."), elsewhere.string() + ":", ":" + elsewhere.string(), std::string("")}) {
    SCOPED_TRACE("LD_LIBRARY_PATH=" + search);
    // The web server and a download in the game.
    EXPECT_EQ(RunSearching({ZORNARUN, "--headless", "--game", game.string()}, game, home / "game",
                           search, err),
              0)
        << err;
    EXPECT_NE(err.find("debugger at http://127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("Couldn't connect to server"), std::string::npos) << err;  // libcurl's
    // A variant compiled as the shader manager compiles it: the tool opens SPIRV-Cross
    // for the cache's key and the device's EGL and GL, its compiler SPIRV-Cross.
    if (gl) {
      EXPECT_EQ(RunSearching({ZORNA_TOOL, "shader3d", "compile", "--game", game.string(), "--vs",
                              "0x18000000"},
                             game, home / "tool", search, err),
                0)
          << err;
    }
    const std::vector<std::string> loaded = Loaded(game);
    EXPECT_TRUE(loaded.empty()) << loaded.size() << " loaded, the first " << loaded[0];
    for (const std::string& record : loaded) fs::remove(game / record);
  }
}

}  // namespace
}  // namespace library_search_test
