// zorna-tool libcall on a game folder holding symbolic links: the FileOperation
// deletes remove the link asked for and leave what it points to.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "tests/tools/libcall_game.h"
#include "tests/tools/tool_outcome.h"

namespace libcall_links_test {
namespace {

namespace fs = std::filesystem;
using tooltest::Outcome;

// Builds real links in the game folder, deletes them from a script, then checks on disk that the
// links are gone and their targets still hold their contents. The links cover a file, a folder and
// a file outside the game folder.
class LibCallLinksTest : public tooltest::LibCallGameTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    WriteGame("Links", 32, 24);
  }
  fs::path P(const std::string& relative) const { return game_.path() / relative; }
};

TEST_F(LibCallLinksTest, DeletesRemoveTheLinkAndKeepTheTarget) {
  testsupport::TempFolder outside;
  outside.Write("o.txt", "o");
  game_.Write("target.txt", "t");
  game_.Write("folder/x.txt", "x");
  // A relative target is resolved from the link's own folder, so this one and the next point
  // inside the game folder; the third uses an absolute path.
  fs::create_symlink("target.txt", P("link.txt"));
  fs::create_directory_symlink("folder", P("folderlink"));
  fs::create_symlink(outside.path() / "o.txt", P("outlink.txt"));
  const Outcome outcome =
      Run("FileOperation.DeleteFile \"link.txt\"\n"
          "FileOperation.DeleteFolder \"folderlink\"\n"
          "FileOperation.DeleteFile \"outlink.txt\"\n"
          "FileOperation.ExistFile \"target.txt\"\n"
          "FileOperation.ExistFile \"folder\\\\x.txt\"\n");
  ASSERT_EQ(outcome.rc, 0) << outcome.err;
  EXPECT_EQ(outcome.out,
            "FileOperation.DeleteFile -> 1\n"
            "FileOperation.DeleteFolder -> 1\n"
            "FileOperation.DeleteFile -> 1\n"
            "FileOperation.ExistFile -> 1\n"
            "FileOperation.ExistFile -> 1\n");
  // symlink_status looks at the link itself. A plain exists(path) follows it, so a link left
  // behind with its target gone would pass as deleted.
  for (const char* link : {"link.txt", "folderlink", "outlink.txt"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(P(link)))) << link;
  EXPECT_EQ(game_.Read("target.txt"), "t");
  EXPECT_EQ(game_.Read("folder/x.txt"), "x");
  EXPECT_EQ(outside.Read("o.txt"), "o");
}

}  // namespace
}  // namespace libcall_links_test
