// Removals by host path take the name they are given, never what a symbolic link
// there points to: links to files and folders beside them and elsewhere, dangling
// links and loops.
#include "platform/files/file_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

class FileOpsTest : public ::testing::Test {
 protected:
  // A folder with a file, a folder and a link of every kind; another folder with
  // what the links leading away point to.
  void MakeEntries() {
    fs::remove_all(dir_.path() / "in");
    dir_.Write("in/target.txt", "t");
    dir_.Write("in/file.txt", "f");
    dir_.Write("in/dir/x.txt", "x");
    dir_.Write("in/tree/sub/y.txt", "y");
    fs::create_symlink("target.txt", In("link.txt"));
    fs::create_directory_symlink("dir", In("dirlink"));
    fs::create_symlink(away_.path() / "o.txt", In("outlink.txt"));
    fs::create_directory_symlink(away_.path() / "od", In("outdir"));
    fs::create_symlink("missing", In("dangling"));
    fs::create_symlink("loop", In("loop"));
    fs::create_symlink("pong", In("ping"));
    fs::create_symlink("ping", In("pong"));
  }
  fs::path In(const std::string& name) const { return dir_.path() / "in" / name; }
  bool Present(const std::string& name) const { return fs::exists(fs::symlink_status(In(name))); }

  void SetUp() override {
    away_.Write("o.txt", "o");
    away_.Write("od/z.txt", "z");
  }

  testsupport::TempFolder dir_;
  testsupport::TempFolder away_;
};

TEST_F(FileOpsTest, RemovalsTakeTheNameNeverTheTarget) {
  const char* const kEntries[] = {"target.txt", "file.txt", "dir/x.txt",   "tree/sub/y.txt",
                                  "link.txt",   "dirlink",  "outlink.txt", "outdir",
                                  "dangling",   "loop",     "ping",        "pong"};
  const struct {
    const char* name;
    bool file;         // RemoveFileNoFollow
    bool folder;       // RemoveTreeNoFollow
    const char* gone;  // the entry that goes when the answer is true
  } kCases[] = {
      {"file.txt", true, false, "file.txt"},
      {"tree", false, true, "tree/sub/y.txt"},
      {"link.txt", true, false, "link.txt"},
      {"dirlink", false, true, "dirlink"},
      {"outlink.txt", true, false, "outlink.txt"},
      {"outdir", false, true, "outdir"},
      {"dangling", true, false, "dangling"},
      {"loop", true, false, "loop"},
      {"ping", true, false, "ping"},
      // A link to a folder on the way is a folder: its entry is what goes.
      {"dirlink/x.txt", true, false, "dir/x.txt"},
      {"missing", false, false, ""},
  };
  for (const auto& c : kCases) {
    for (const bool asFolder : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asFolder ? " as a folder" : " as a file"));
      MakeEntries();
      const std::string path = In(c.name).string();
      const bool removed = asFolder
                               ? platform::RemoveTreeNoFollow(path, platform::HiddenFiles::Remove)
                               : platform::RemoveFileNoFollow(path);
      EXPECT_EQ(removed, asFolder ? c.folder : c.file);
      for (const char* entry : kEntries)
        EXPECT_EQ(Present(entry), !removed || std::string(entry) != c.gone) << entry;
      EXPECT_EQ(away_.Read("o.txt"), "o");
      EXPECT_EQ(away_.Read("od/z.txt"), "z");
      EXPECT_FALSE(Present("missing"));
    }
  }
}

// A removal asks its stop every few hundred entries it lists or removes. Stopped at
// any ask, it answers false; what it removed stays removed, the rest stays whole and
// in place (the tree still holds every file it did not reach); asked again without a
// stop, it removes the rest.
TEST_F(FileOpsTest, ARemovalStoppedLeavesWhatItDidNotReach) {
  const auto files = [this] {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "tree"))
      count += entry.is_regular_file() ? 1 : 0;
    return count;
  };
  constexpr int kTotal = 2 * 700 + 900;
  const auto make = [this] {
    fs::remove_all(dir_.path() / "tree");
    for (int k = 0; k < 700; ++k) {
      dir_.Write("tree/a/" + std::to_string(k), "a");
      dir_.Write("tree/b/c/" + std::to_string(k), "c");
    }
    for (int k = 0; k < 900; ++k) dir_.Write("tree/" + std::to_string(k), "t");
  };
  make();
  int asks = 0;
  ASSERT_TRUE(platform::RemoveTreeNoFollow((dir_.path() / "tree").string(),
                                           platform::HiddenFiles::Remove,
                                           [&asks] { return ++asks < 0; }));
  EXPECT_FALSE(fs::exists(dir_.path() / "tree"));
  const int whole = asks;
  // Listed and removed: each entry twice, one ask in 256.
  EXPECT_GE(whole, 2 * kTotal / 256);
  int before = kTotal + 1;
  for (int goOn = 0; goOn < whole; ++goOn) {
    SCOPED_TRACE("stops after asks: " + std::to_string(goOn));
    make();
    asks = 0;
    EXPECT_FALSE(platform::RemoveTreeNoFollow((dir_.path() / "tree").string(),
                                              platform::HiddenFiles::Remove,
                                              [&] { return ++asks > goOn; }));
    EXPECT_EQ(asks, goOn + 1);
    const int left = files();
    EXPECT_GT(left, 0);
    EXPECT_LE(left, before);  // a later stop has removed no less
    before = left;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path() / "tree")) {
      if (entry.is_regular_file()) {
        EXPECT_EQ(fs::file_size(entry.path()), 1u);
      }
    }
    EXPECT_TRUE(platform::RemoveTreeNoFollow((dir_.path() / "tree").string(),
                                             platform::HiddenFiles::Remove));
    EXPECT_FALSE(fs::exists(dir_.path() / "tree"));
  }
}

TEST_F(FileOpsTest, NamesWithoutALastComponentAreNeverRemoved) {
  MakeEntries();
  for (const std::string& path :
       {std::string(), std::string("/"), In(".").string(), In("..").string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(platform::RemoveFileNoFollow(path));
    EXPECT_FALSE(platform::RemoveTreeNoFollow(path, platform::HiddenFiles::Remove));
  }
  EXPECT_TRUE(Present("file.txt"));
}

}  // namespace
