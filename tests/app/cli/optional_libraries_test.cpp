// zornarun and zorna-tool with the libraries they open on first use hidden from the
// loader: the game starts and runs, and only the feature that needs a missing library
// fails, with its own message.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/cli/headless_run.h"
#include "tests/support/test_support.h"

namespace optional_libraries_test {
namespace {

namespace fs = std::filesystem;

constexpr char kRun[] = ZORNARUN;
constexpr char kTool[] = ZORNA_TOOL;

// One request to a port where nothing answers, waited for, its report read; then the end.
const std::string kDownload = clitest::UnansweredDownload(true);

constexpr char kPixelShader[] =
    "sampler2D s0 : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s0, uv); }\n";

// folder/game with `code` assembled (with `asmOptions`) by zorna-tool on `home`.
fs::path MakeGame(const fs::path& folder, const fs::path& home, const std::string& code,
                  std::vector<std::string> asmOptions = {}) {
  const fs::path game = folder / "game";
  fs::create_directories(game);
  std::ofstream(game / "code.zasm") << code;
  std::ofstream(game / "ZornaStart.ini") << "GameName = \"Offline\"\r\nCodeName = "
                                            "\"code.tvb\"\r\nViewWidth = 64\r\nViewHeight = 48\r\n";
  std::vector<std::string> args = {"asm", "code.zasm", "-o", "code.tvb"};
  args.insert(args.end(), asmOptions.begin(), asmOptions.end());
  std::string err;
  EXPECT_EQ(clitest::SpawnHeadless(kTool, args, game, home, {}, err), 0) << err;
  return game;
}

TEST(OptionalLibrariesTest, HiddenLibrariesFailOnlyTheFeaturesThatUseThem) {
  testsupport::TempFolder folder;
  testsupport::TempFolder home;
  const std::string hidden = clitest::HideOptionalLibraries(folder.path() / "hidden");
  const fs::path game = MakeGame(folder.path(), home.path() / "tool", kDownload);
  ASSERT_FALSE(testing::Test::HasFailure());
  std::string err;

  // The game starts without any of them and ends cleanly; the request reports the
  // downloader's own session error.
  ASSERT_EQ(clitest::SpawnHeadless(kRun, {"--headless", "--game", game.string()}, game,
                                   home.path() / "run", {hidden}, err),
            0)
      << err;
  EXPECT_NE(err.find("libcurl.so.4"), std::string::npos) << err;
  EXPECT_NE(err.find("HTTPDownloader error\nSession error\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("libgtk-3"), std::string::npos) << err;  // boxes headless: never opened

  // The shader compiler says what it lacks: the library it writes GLSL with, or its
  // own program.
  std::ofstream(game / "shader.hlsl") << kPixelShader;
  const struct {
    std::string environment;
    const char* message;
  } kLacks[] = {
      {clitest::HideOptionalLibraries(folder.path() / "spirv", {"libspirv-cross-c-shared.so.0"}),
       "SPIRV-Cross is not installed"},
      {"ZORNA_TEST_SHADER_COMPILER=" + (folder.path() / "nowhere" / "zornarun-shaderc").string(),
       "the shader compiler is not installed (zornarun-shaderc)"},
  };
  for (const auto& lack : kLacks) {
    EXPECT_EQ(clitest::SpawnHeadless(
                  kTool, {"shaderc", "shader.hlsl", "--profile", "ps_2_0", "-o", "ps.bin"}, game,
                  home.path() / "tool", {lack.environment}, err),
              1)
        << lack.environment;
    EXPECT_NE(err.find(lack.message), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(game / "ps.bin"));
  }
  // Found, it compiles.
  EXPECT_EQ(clitest::SpawnHeadless(
                kTool, {"shaderc", "shader.hlsl", "--profile", "ps_2_0", "-o", "ps.bin"}, game,
                home.path() / "tool", {}, err),
            0)
      << err;
}

// A game in debug mode starts its debugger's web server; without the server's library
// the game still runs, and the server says why it is missing.
TEST(OptionalLibrariesTest, DebugGameRunsWithoutTheWebServer) {
  testsupport::TempFolder folder;
  testsupport::TempFolder home;
  const fs::path game = MakeGame(folder.path(), home.path() / "tool",
                                 ".main main\n.func main void\n    PUSH 0\n"
                                 "    CALLSYS system.Exit\n    RETURN\n",
                                 {"--debug-key", "1", "--debuga"});
  ASSERT_FALSE(testing::Test::HasFailure());
  std::string err;

  const std::string hidden = clitest::HideOptionalLibraries(folder.path() / "hidden");
  ASSERT_EQ(clitest::SpawnHeadless(kRun, {"--headless", "--game", game.string()}, game,
                                   home.path() / "hidden-run", {hidden}, err),
            0)
      << err;
  EXPECT_NE(err.find("the web server is not installed (libzorna_web.so)"), std::string::npos)
      << err;
  EXPECT_EQ(err.find("debugger at"), std::string::npos) << err;

  ASSERT_EQ(clitest::SpawnHeadless(kRun, {"--headless", "--game", game.string()}, game,
                                   home.path() / "run", {}, err),
            0)
      << err;
  EXPECT_NE(err.find("debugger at http://127.0.0.1:"), std::string::npos) << err;
}

}  // namespace
}  // namespace optional_libraries_test
