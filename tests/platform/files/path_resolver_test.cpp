/*
 * Checks how platform::Paths() turns engine-style names, with either slash, any case and Shift-JIS
 * bytes, into host paths confined to the allowed folders. The fixture keeps the canonical game
 * folder in root_ and collects debug lines in log_. Tests put files and links under game_, resolve
 * a name, then compare the host path or the logged refusal. Paths() is one resolver shared by the
 * tests, so a test that adds roots or resets it affects the calls that follow.
 */
#include "platform/files/path_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

class PathResolverTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // Resolved paths come back with links already followed, so the expected prefix has to be
    // canonical too. A temporary folder reached through a link would otherwise fail every
    // comparison.
    root_ = fs::canonical(game_.path()).string();
    // Each line arrives as a view, so it is copied into a string that can be checked after the
    // call returns.
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    // The observer holds this fixture's pointer, so it has to be detached before the object goes
    // away.
    platform::SetDebugOutputObserver(nullptr);
    GameFolderTest::TearDown();
  }

  // The expectation is not fatal. After a refusal host stays empty, so the caller's comparison
  // fails as well and shows which name was meant.
  std::string Resolved(std::string_view name) {
    std::string host;
    EXPECT_TRUE(platform::Paths().Resolve(name, host)) << name;
    return host;
  }

  std::string root_;
  std::vector<std::string> log_;
};

TEST_F(PathResolverTest, MatchesEachComponentWithoutCase) {
  game_.Write("CG/Bg.QNT", "x");
  EXPECT_EQ(Resolved("cg\\bg.qnt"), root_ + "/CG/Bg.QNT");
  EXPECT_EQ(Resolved("CG/BG.qnt"), root_ + "/CG/Bg.QNT");
  // Splitting gives ".", "cg", "", "." and "bg.qnt". The dots and the empty part from the doubled
  // backslash are dropped, which leaves two components to match.
  EXPECT_EQ(Resolved(".\\cg\\\\.\\bg.qnt"), root_ + "/CG/Bg.QNT");
  EXPECT_EQ(Resolved(""), root_);
  EXPECT_EQ(platform::Paths().BaseFolder(), root_);
}

TEST_F(PathResolverTest, ExactCaseWinsOverFoldedMatch) {
  game_.Write("data.txt", "a");
  // Both spellings exist side by side, which needs a case-sensitive file system. On any other, the
  // second write would land in the first file.
  game_.Write("DATA.TXT", "b");
  EXPECT_EQ(Resolved("DATA.TXT"), root_ + "/DATA.TXT");
  EXPECT_EQ(Resolved("data.txt"), root_ + "/data.txt");
}

TEST_F(PathResolverTest, FindsUtf8NamesFromShiftJis) {
  game_.Write("\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96/\xE8\xA1\xA8\xE7\xA4\xBA.DAT",
              "x");  // セーブ/表示.DAT
  std::string name;
  // The requested name differs from the disk in both encoding and case (".dat" against ".DAT"), so
  // the match has to convert before it folds. The last character of the stem also ends in byte
  // 0x5C.
  ASSERT_TRUE(platform::Utf8ToSjis(
      "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96\\\xE8\xA1\xA8\xE7\xA4\xBA.dat", name));
  EXPECT_EQ(Resolved(name),
            root_ + "/\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96/\xE8\xA1\xA8\xE7\xA4\xBA.DAT");
}

TEST_F(PathResolverTest, TrailByte5CIsNotASeparator) {
  game_.Write("\xE8\xA1\xA8.txt", "x");  // 表.txt
  // Bytes 0x95 0x5C form one character. Splitting at each 0x5C byte would look for a folder named
  // by the lone byte 0x95 with ".txt" inside it.
  EXPECT_EQ(Resolved(Bytes({0x95, 0x5C, '.', 't', 'x', 't'})), root_ + "/\xE8\xA1\xA8.txt");
  // Not yet existing: still two components, "表" and "a.txt".
  EXPECT_EQ(Resolved(Bytes({0x95, 0x5C, 0x5C, 'a', '.', 't', 'x', 't'})),
            root_ + "/\xE8\xA1\xA8/a.txt");
}

TEST_F(PathResolverTest, FallsBackToRawShiftJisNamesOnDisk) {
  // A file unpacked without conversion: its name is Shift-JIS bytes (セ.txt).
  game_.Write(Bytes({0x83, 0x5A, '.', 't', 'x', 't'}), "x");
  // The result must carry the bytes found on disk. A UTF-8 spelling would name a file that does
  // not exist.
  EXPECT_EQ(Resolved(Bytes({0x83, 0x5A, '.', 'T', 'X', 'T'})),
            root_ + "/" + Bytes({0x83, 0x5A, '.', 't', 'x', 't'}));
  // Not convertible and absent: kept raw.
  EXPECT_EQ(Resolved(Bytes({0x85, 0x40, '.', 'x'})), root_ + "/" + Bytes({0x85, 0x40, '.', 'x'}));
}

TEST_F(PathResolverTest, RefusesEscapes) {
  testsupport::TempFolder outside;
  outside.Write("secret.txt", "s");
  game_.Write("a/b.txt", "x");
  fs::create_directory_symlink(outside.path(), game_.path() / "out");
  // A well-formed absolute name of a file that exists, so its location is the only ground for
  // refusing it.
  std::string outsideEngine =
      platform::PathResolver::ToEngineForm(fs::canonical(outside.path()).string()) + "\\secret.txt";
  // "a/../b.txt" would end up inside the root, yet ".." is refused wherever it stands.
  // "OUT\\new.txt" finds the link despite its case, and is refused although the file does not
  // exist. The NUL entry passes its length, since the literal alone would stop after "a".
  const std::string refused[] = {
      "..\\x",
      "a\\..\\..\\x",
      "a/../b.txt",
      "C:\\x",
      "c:x",
      "\\etc\\passwd",
      outsideEngine,
      "out",
      "out\\secret.txt",
      "OUT\\new.txt",
      Bytes({0x81, '/', '.', '.'}),  // a lead byte must not smuggle in a "/"
      std::string("a\0b", 3),
  };
  for (const auto& name : refused) {
    // Clearing per name makes the size check below count this refusal alone. That check is an
    // ASSERT because log_[0] is read after it.
    log_.clear();
    // The marker value proves that a refused call leaves the caller's string untouched.
    std::string host = "unchanged";
    EXPECT_FALSE(platform::Paths().Resolve(name, host)) << name;
    EXPECT_EQ(host, "unchanged");
    ASSERT_EQ(log_.size(), 1u) << name;
    EXPECT_NE(log_[0].find(name), std::string::npos) << log_[0];
  }
}

TEST_F(PathResolverTest, DanglingLinkIsRefused) {
  fs::create_symlink("/nonexistent-zorna-target/x", game_.path() / "dangling");
  std::string host;
  // A plain missing name resolves as a new file, but a link whose target is missing does not.
  EXPECT_FALSE(platform::Paths().Resolve("dangling", host));
}

TEST_F(PathResolverTest, LinksInsideTheRootsAreAllowed) {
  game_.Write("CG/Bg.QNT", "x");
  fs::create_directory_symlink(game_.path() / "CG", game_.path() / "alias");
  // The answer names the link's target, "CG", and not "alias", so callers get the real location.
  EXPECT_EQ(Resolved("ALIAS\\bg.qnt"), root_ + "/CG/Bg.QNT");
  EXPECT_TRUE(log_.empty());
}

// A folder resolved once without links and then swapped for a link out of the
// roots is refused the next time: every resolve checks the path afresh.
TEST_F(PathResolverTest, FolderSwappedForALinkIsSeenAtOnce) {
  testsupport::TempFolder outside;
  outside.Write("x.txt", "s");
  game_.Write("data/x.txt", "x");
  EXPECT_EQ(Resolved("data\\x.txt"), root_ + "/data/x.txt");
  fs::remove_all(game_.path() / "data");
  fs::create_directory_symlink(outside.path(), game_.path() / "data");
  std::string host;
  EXPECT_FALSE(platform::Paths().Resolve("data\\x.txt", host));
  // Removes the link itself; the outside folder it points to stays.
  fs::remove(game_.path() / "data");
  // The link is made before "CG" exists, so it dangles until the next line writes a file there.
  // Resolving between the two would be refused.
  fs::create_directory_symlink(game_.path() / "CG", game_.path() / "data");
  game_.Write("CG/x.txt", "y");
  EXPECT_EQ(Resolved("data\\x.txt"), root_ + "/CG/x.txt");
}

TEST_F(PathResolverTest, AbsoluteNamesInsideAllowedRoots) {
  testsupport::TempFolder save;
  save.Write("Save/a.asd", "x");
  std::string saveRoot = fs::canonical(save.path()).string();
  std::string engine = platform::PathResolver::ToEngineForm(saveRoot) + "\\SAVE\\A.ASD";
  std::string host;
  // The same name is tried before the root is added, after it, and after Reset, so only the list
  // of roots can explain the change.
  EXPECT_FALSE(platform::Paths().Resolve(engine, host));
  platform::Paths().AddAllowedRoot(save.path().string());
  EXPECT_EQ(Resolved(engine), saveRoot + "/Save/a.asd");
  // The base folder is a root for absolute names too.
  EXPECT_EQ(Resolved(platform::PathResolver::ToEngineForm(root_) + "\\new.txt"),
            root_ + "/new.txt");
  // Reset forgets the added roots (and the base becomes the current folder).
  platform::Paths().Reset();
  EXPECT_EQ(platform::Paths().BaseFolder(), fs::canonical(fs::current_path()).string());
  // Reset dropped the game folder as base, so it is set again. The refusal below then shows that
  // setting a base does not bring the added root back.
  platform::Paths().SetBaseFolder(game_.path().string());
  EXPECT_FALSE(platform::Paths().Resolve(engine, host));
}

TEST_F(PathResolverTest, NewNamesKeepTheirSpelling) {
  game_.Write("CG/Bg.QNT", "x");
  // Components that exist take the spelling on disk ("cg" becomes "CG"), and the missing rest
  // keeps the caller's.
  EXPECT_EQ(Resolved("cg\\NewFile.Dat"), root_ + "/CG/NewFile.Dat");
  EXPECT_EQ(Resolved("NewDir\\Sub\\x.TXT"), root_ + "/NewDir/Sub/x.TXT");
  // A new name is still converted: the Shift-JIS bytes 0x95 0x5C become the UTF-8 bytes E8 A1 A8.
  EXPECT_EQ(Resolved(Bytes({0x95, 0x5C, '.', 'b', 'i', 'n'})), root_ + "/\xE8\xA1\xA8.bin");
}

TEST_F(PathResolverTest, CacheSeesFilesCreatedLater) {
  game_.Write("CG/Bg.QNT", "x");
  // This first call looks into "CG" while the file is absent. The second must return the disk's
  // "LATER.TXT", which a remembered answer would miss.
  EXPECT_EQ(Resolved("cg\\later.txt"), root_ + "/CG/later.txt");
  game_.Write("CG/LATER.TXT", "y");
  EXPECT_EQ(Resolved("cg\\later.txt"), root_ + "/CG/LATER.TXT");
}

TEST_F(PathResolverTest, FindMatchesWildcards) {
  // The files hold one to five bytes, a different size each, so an entry paired with the wrong
  // file's data shows up.
  game_.Write("Map/a.qrd", "1");
  game_.Write("Map/B.QRD", "22");
  game_.Write("Map/c.txt", "333");
  game_.Write("Map/.hidden.qrd", "4444");
  game_.Write("Map/\xE8\xA1\xA8.qrd", "55555");  // 表.qrd
  fs::create_directory(game_.path() / "Map" / "d.qrd");

  std::vector<platform::FoundEntry> found;
  ASSERT_TRUE(platform::Paths().Find("map\\*.QRD", found));
  struct Expected {
    std::string name;
    platform::EntryKind kind;
    bool hidden;
    uint64_t size;
  };
  // The comparison goes index by index, so order counts: names are sorted by byte value, "."
  // (0x2E), "B" (0x42), "a" (0x61), "d" (0x64), then 0x95. The last name is handed back in
  // Shift-JIS although the disk holds UTF-8.
  const Expected expected[] = {
      {".hidden.qrd", platform::EntryKind::File, true, 4},
      {"B.QRD", platform::EntryKind::File, false, 2},
      {"a.qrd", platform::EntryKind::File, false, 1},
      {"d.qrd", platform::EntryKind::Folder, false, 0},
      {Bytes({0x95, 0x5C, '.', 'q', 'r', 'd'}), platform::EntryKind::File, false, 5},
  };
  ASSERT_EQ(found.size(), std::size(expected));
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].name, expected[i].name);
    EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    EXPECT_EQ(found[i].hidden, expected[i].hidden) << i;
    EXPECT_EQ(found[i].size, expected[i].size) << i;
    EXPECT_FALSE(found[i].system);
  }

  // "*.*" also matches names without a dot: in the game folder it finds "Map". A pattern that
  // matches nothing still returns true with an empty list, and each call replaces the previous
  // contents of found.
  const std::pair<const char*, size_t> counts[] = {
      {"MAP\\*.*", 6},      {"Map/*", 6},      {"map\\?.TXT", 1}, {"map\\*X*", 1},
      {"map\\nothing*", 0}, {"map\\A.QRD", 1}, {"*.*", 1},
  };
  for (const auto& [pattern, count] : counts) {
    EXPECT_TRUE(platform::Paths().Find(pattern, found)) << pattern;
    EXPECT_EQ(found.size(), count) << pattern;
  }
  // "?" is one Shift-JIS character, two bytes.
  EXPECT_TRUE(platform::Paths().Find("map\\?.qrd", found));
  EXPECT_EQ(found.size(), 4u);  // a, B, d, 表
  EXPECT_FALSE(platform::Paths().Find("..\\*.*", found));
  // Unlike a pattern without matches, a missing folder makes Find return false.
  EXPECT_FALSE(platform::Paths().Find("missing\\*.*", found));
}

// The entry a name denotes, for removing it: the last component is matched but not
// followed, wherever a link there points; the folder part is resolved and confined.
TEST_F(PathResolverTest, ResolveNameStopsAtTheLastComponent) {
  testsupport::TempFolder outside;
  outside.Write("secret.txt", "s");
  game_.Write("target.txt", "t");
  game_.Write("dir/x.txt", "x");
  fs::create_symlink("target.txt", game_.path() / "link.txt");
  fs::create_directory_symlink(game_.path() / "dir", game_.path() / "dirlink");
  fs::create_directory_symlink(outside.path(), game_.path() / "out");
  fs::create_symlink(outside.path() / "secret.txt", game_.path() / "outlink.txt");
  fs::create_symlink("missing", game_.path() / "dangling");
  fs::create_symlink("loop", game_.path() / "loop");
  // Pairs of a name and its expected path below the root. A trailing backslash still denotes the
  // link, not its target, while a link in the folder part is followed, so "dirlink\\X.TXT" gives
  // "dir/x.txt".
  const std::pair<std::string, std::string> kNames[] = {
      {"link.txt", "link.txt"},
      {"LINK.TXT", "link.txt"},
      {"dirlink", "dirlink"},
      {"dirlink\\", "dirlink"},
      {"out", "out"},
      {"outlink.txt", "outlink.txt"},
      {"dangling", "dangling"},
      {"loop", "loop"},
      {"dirlink\\X.TXT", "dir/x.txt"},
      {"new.txt", "new.txt"},
      {"", ""},
  };
  for (const auto& [name, host] : kNames) {
    std::string resolved;
    EXPECT_TRUE(platform::Paths().ResolveName(name, resolved)) << name;
    EXPECT_EQ(resolved, host.empty() ? root_ : root_ + "/" + host) << name;
  }
  EXPECT_TRUE(log_.empty());

  // The folder a name lives in must still be allowed and reachable.
  const std::pair<std::string, std::string> kRefused[] = {
      {"out\\secret.txt", "outside the allowed folders"},
      {"dangling\\x", "a symbolic link to nothing"},
      {"loop\\x", "a loop of symbolic links"},
      {"..\\x", "\"..\""},
  };
  for (const auto& [name, why] : kRefused) {
    log_.clear();
    std::string host = "unchanged";
    EXPECT_FALSE(platform::Paths().ResolveName(name, host)) << name;
    EXPECT_EQ(host, "unchanged");
    EXPECT_EQ(log_, std::vector<std::string>{"path refused (" + why + "): " + name});
  }
}

// Each refusal names what happened, in its one log line.
TEST_F(PathResolverTest, RefusalsSayWhy) {
  testsupport::TempFolder outside;
  outside.Write("secret.txt", "s");
  fs::create_directory_symlink(outside.path(), game_.path() / "out");
  fs::create_symlink("missing", game_.path() / "dangling");
  fs::create_symlink("pong", game_.path() / "ping");
  fs::create_symlink("ping", game_.path() / "pong");
  const fs::path never = outside.path() / "never";
  // Names under this folder are refused with the given text instead of the general "outside the
  // allowed folders".
  platform::Paths().AddUnavailableRoot(never.string(), "the save folder could not be made: X");
  std::string kanji;  // 86 characters: 172 bytes here, 258 in UTF-8
  // The length limit applies to the converted name: 172 bytes would fit in 255, but 86 times 3 is
  // 258.
  for (int i = 0; i < 86; ++i) kanji += Bytes({0x95, 0x5C});
  std::string deep;  // 17 components of 250 bytes
  // Each component stays below the 255-byte limit, while 17 times 251 gives 4267 bytes, so only
  // the limit on the whole path can refuse it.
  for (int i = 0; i < 17; ++i) deep += std::string(250, 'd') + "\\";
  const std::pair<std::string, std::string> kCases[] = {
      {"..\\x", "\"..\""},
      {"C:\\x", "drive letter"},
      {std::string("a\0b", 3), "NUL byte"},
      {"out\\secret.txt", "outside the allowed folders"},
      {"dangling", "a symbolic link to nothing"},
      {"ping\\x", "a loop of symbolic links"},
      {std::string(256, 'n'), "a name longer than 255 bytes"},
      {"dir\\" + kanji + "\\x", "a name longer than 255 bytes"},
      {deep + "x", "a path longer than 4095 bytes"},
      {platform::PathResolver::ToEngineForm(never.string()) + "\\a.sav",
       "the save folder could not be made: X"},
  };
  for (const auto& [name, why] : kCases) {
    log_.clear();
    std::string host;
    EXPECT_FALSE(platform::Paths().Resolve(name, host)) << why;
    // Comparing the whole log checks the exact wording and that there is one line. The name is
    // logged as passed in, NUL byte included.
    EXPECT_EQ(log_, std::vector<std::string>{"path refused (" + why + "): " + name});
  }
  // A name of 255 bytes is still a name.
  std::string host;
  EXPECT_TRUE(platform::Paths().Resolve(std::string(255, 'n'), host));
}

TEST(PathResolverStatic, ToEngineForm) {
  EXPECT_EQ(platform::PathResolver::ToEngineForm("/home/me/\xE8\xA1\xA8"),
            "\\home\\me\\" + Bytes({0x95, 0x5C}));
  // The byte 0xFF cannot occur in UTF-8, so the text is kept as it is, but the slash is still
  // turned into a backslash.
  EXPECT_EQ(platform::PathResolver::ToEngineForm("rel/\xFF"
                                                 "x"),
            "rel\\\xFF"
            "x");
}

}  // namespace
