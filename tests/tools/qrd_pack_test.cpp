// zorna-tool qrd pack: the files come back from extract as links 1, 2, ... of
// their kind byte for byte; what cannot be packed is refused before anything is
// written.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/tool_outcome.h"
#include "tools/tool.h"

namespace qrd_pack_test {
namespace {

using tooltest::RunTool;

// Input files and the game folder live side by side in one temporary folder, so the game folder
// holds nothing but what pack writes there. The first test packs two kinds into the same folder,
// then extracts link by link and compares bytes. The second runs pack with bad arguments or paths
// and checks the exit code, the message and that the game folder is still empty.
class QrdPackTest : public ::testing::Test {
 protected:
  // Only builds the path and creates nothing, so it also serves for files and folders that must be
  // absent.
  std::string Path(const std::string& name) { return (folder_.path() / name).string(); }
  std::string File(const std::string& name, const std::string& bytes) {
    return folder_.Write(name, bytes).string();
  }

  testsupport::TempFolder folder_;
};

TEST_F(QrdPackTest, PackedFilesExtractByLinkInTheirOrder) {
  const std::string game = Path("game");
  std::filesystem::create_directories(game);
  // Lengths of 11, 5000 and 1 bytes make a wrong offset or size in the archive show up as
  // different content.
  const std::vector<std::string> contents = {"first entry", std::string(5000, '\x7f'), "3"};
  const std::vector<std::string> files = {
      File("a.ogg", contents[0]), File("sub/b.wav", contents[1]), File("c.bin", contents[2])};
  const auto music = RunTool(tools::Qrd, {"qrd", "pack", game, "Game", "B", files[0], files[1]});
  ASSERT_EQ(music.rc, 0) << music.err;
  // Kind "1" lands in GameWA.QRD and is read back below as kind W. This second pack must leave the
  // B archive from the first intact, as both are extracted afterwards.
  const auto sounds = RunTool(tools::Qrd, {"qrd", "pack", game, "Game", "1", files[2]});
  ASSERT_EQ(sounds.rc, 0) << sounds.err;
  EXPECT_TRUE(std::filesystem::exists(Path("game/GameBA.QRD")));
  EXPECT_TRUE(std::filesystem::exists(Path("game/GameWA.QRD")));

  // The bytes member refers into contents, which therefore has to outlive this table.
  const struct {
    const char* kind;
    const char* link;
    const std::string& bytes;
  } kLinks[] = {{"B", "1", contents[0]}, {"B", "2", contents[1]}, {"W", "1", contents[2]}};
  for (const auto& l : kLinks) {
    SCOPED_TRACE(std::string(l.kind) + l.link);
    const std::string out = Path(std::string("out-") + l.kind + l.link);
    const auto extracted = RunTool(tools::Qrd, {"qrd", "extract", game, l.kind, l.link, "-o", out});
    ASSERT_EQ(extracted.rc, 0) << extracted.err;
    EXPECT_EQ(folder_.Read(std::string("out-") + l.kind + l.link), l.bytes);
  }
  // Two files were packed as B, so links end at 2 and 3 must fail.
  EXPECT_NE(RunTool(tools::Qrd, {"qrd", "extract", game, "B", "3"}).rc, 0);
}

TEST_F(QrdPackTest, RefusesWhatCannotBePacked) {
  const std::string game = Path("game");
  std::filesystem::create_directories(game);
  const std::string file = File("a.wav", "x");
  const struct {
    std::vector<std::string> args;
    int rc;
    const char* message;
  } kCases[] = {
      {{"qrd", "pack", game, "Game", "B"}, tools::kUsageExitCode, "usage:"},
      {{"qrd", "pack", game, "Game", "Q", file}, tools::kUsageExitCode, "unknown KIND"},
      {{"qrd", "pack", game, "a/b", "B", file}, tools::kUsageExitCode, "BASE"},
      {{"qrd", "pack", game, "Game", "B", file, Path("missing.wav")},
       tools::kFailureExitCode,
       "no such file"},
      {{"qrd", "pack", Path("nowhere"), "Game", "B", file},
       tools::kFailureExitCode,
       "no such folder"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const auto outcome = RunTool(tools::Qrd, c.args);
    EXPECT_EQ(outcome.rc, c.rc);
    EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
    // Checked after each case: with a good file listed before the missing one, pack may not leave
    // a partial archive behind.
    EXPECT_TRUE(std::filesystem::is_empty(game));
  }
}

}  // namespace
}  // namespace qrd_pack_test
