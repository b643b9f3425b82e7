/*
 * Checks how a game's name becomes a folder name, where the save folder goes, and how the version
 * text and the low disk space warning come about. A name takes two steps: SanitizeFolderName makes
 * one path component of it, and FitFolderName cuts that to what a host name can hold. InitPaths
 * applies both, follows the choice in SaveFolderSetting.ini and fills a CZududPath. FoldersTest
 * points the XDG variables at temporary folders, so its saves stay out of the user's real ones.
 */
#include "app/folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "platform/debug_output.h"
#include "platform/files/disk_space.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

std::string EngineForm(const fs::path& host) {
  return platform::PathResolver::ToEngineForm(host.string());
}

// The 12 bytes of "SaveFolderSetting.ini".
std::string Setting(const std::string& tag, int32_t version, int32_t mode) {
  // The tag is written without a length or a terminator: 4 bytes of tag and two 4-byte numbers
  // make the 12.
  fileimage::CFileImageMaker maker;
  maker.WriteString(tag);
  maker.WriteInt32(version);
  maker.WriteInt32(mode);
  return std::string(maker.bytes.begin(), maker.bytes.end());
}

// ---------------------------------------------------------------------------
// Sanitising

struct SanitizeCase {
  const char* what;
  std::string name;
  std::string expected;
};

// Separators, control bytes and dots in a run of two or more each become one underscore, while a
// single dot is replaced only when it is the whole name. So ..\..\etc gives 2 + 1 + 2 + 1 = 6
// underscores and then etc.
TEST(SanitizeFolderNameTest, MakesOnePathComponent) {
  // A two-byte character is taken as a whole, so 0x5C as its second byte is not a backslash. A
  // lead byte without a fitting second byte becomes an underscore and the byte after it is judged
  // anew: 0x81, '/', 'x' gives __x.
  const std::vector<SanitizeCase> cases = {
      {"empty stays empty", "", ""},
      {"plain", "My Game 2", "My Game 2"},
      {"backslash", "a\\b", "a_b"},
      {"slash", "a/b", "a_b"},
      {"parent", "..", "__"},
      {"current", ".", "_"},
      {"dot run inside", "a..b", "a__b"},
      {"three dots", "...", "___"},
      {"single dots kept", ".hidden.v1", ".hidden.v1"},
      {"climb out", "..\\..\\etc", "______etc"},
      {"absolute", "/etc/passwd", "_etc_passwd"},
      {"control characters", Bytes({'a', 0x0A, 'b', 0x7F, 0x01}), "a_b__"},
      // "表示": the first character's second byte is 0x5C.
      {"Shift-JIS with 0x5C trail", Bytes({0x95, 0x5C, 0x8E, 0xA6}),
       Bytes({0x95, 0x5C, 0x8E, 0xA6})},
      // Half-width katakana are one byte each.
      {"half-width katakana", Bytes({0xB1, 0xB2}), Bytes({0xB1, 0xB2})},
      {"lone lead byte at the end", Bytes({'a', 0x81}), "a_"},
      {"lead byte before a slash", Bytes({0x81, '/', 'x'}), "__x"},
      {"lead byte before a line feed", Bytes({0x81, 0x0A}), "__"},
      {"lead byte before dots", Bytes({0x81, '.', '.'}), "___"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trov0::SanitizeFolderName(c.name), c.expected) << c.what;
  }
}

TEST(SanitizeFolderNameTest, ResultAlwaysStaysOneComponent) {
  // Every two-byte string: whatever comes out resolves to one entry of the folder.
  platform::PathResolver anywhere;
  // With the root allowed, no path is refused for lying outside, so a failing Resolve would be due
  // to the name itself.
  anywhere.AddAllowedRoot("/");
  // All 256 first bytes meet twelve chosen second bytes, among them NUL, dot, slash and backslash.
  // The two dots behind them would turn into a parent step if the pairing of bytes went wrong.
  for (int a = 0; a < 256; ++a) {
    for (int b : {0x00, 0x01, 0x2E, 0x2F, 0x40, 0x5C, 0x7F, 0x80, 0xA0, 0xFC, 0xFD, 0xFF}) {
      const std::string name = trov0::SanitizeFolderName(Bytes({a, b, '.', '.'}));
      ASSERT_EQ(name.find('/'), std::string::npos) << a << " " << b;
      ASSERT_EQ(name.find('\0'), std::string::npos) << a << " " << b;
      std::string host;
      // The path must come out as /base, one entry, and x, so two steps up from x is /base again.
      // A separator or a parent step left in the name would change that depth.
      ASSERT_TRUE(anywhere.Resolve("\\base\\" + name + "\\x", host)) << a << " " << b;
      EXPECT_EQ(fs::path(host).parent_path().parent_path(), fs::path("/base")) << a << " " << b;
    }
  }
}

// ---------------------------------------------------------------------------
// Fitting a name into one host path component

size_t HostBytes(const std::string& name) {
  // The length as the host file system counts it, in UTF-8. It can exceed the Shift-JIS length, so
  // size() of the engine name says nothing about whether a name fits.
  return platform::PathResolver::HostName(name).size();
}

// A name over 255 host bytes is cut and gets 17 bytes appended: a '~' and 16 hexadecimal digits.
// That leaves 255 - 17 = 238 host bytes for the name, and a character that would only partly fit
// is dropped whole.
TEST(FitFolderNameTest, LongNamesAreCutAndMarked) {
  std::string kanji85, kanji86, kana100;
  for (int i = 0; i < 85; ++i) kanji85 += Bytes({0x95, 0x5C});  // 表: 2 bytes, 3 in UTF-8
  kanji86 = kanji85 + Bytes({0x95, 0x5C});
  for (int i = 0; i < 100; ++i) kana100 += Bytes({0xB1});  // ｱ: 1 byte, 3 in UTF-8
  // 85 characters of 3 UTF-8 bytes make exactly 255 and are kept. With 86 there are 258, so the
  // cut keeps 79 characters (237 bytes), as an 80th would reach 240; in Shift-JIS that is 158
  // bytes. In the last case the 237 letters leave one byte, too little for the next character.
  const struct {
    const char* what;
    std::string name;
    size_t kept;  // bytes of the name kept; npos: all, and nothing appended
  } kCases[] = {
      {"empty", "", std::string::npos},
      {"short", "My Game", std::string::npos},
      {"255 bytes", std::string(255, 'a'), std::string::npos},
      {"256 bytes", std::string(256, 'a'), 238},
      {"16383 bytes", std::string(16383, 'g'), 238},
      {"255 bytes in UTF-8", kanji85, std::string::npos},
      {"258 bytes in UTF-8", kanji86, 158},  // 79 whole characters
      {"half-width katakana", kana100, 79},
      {"cut before a two-byte character", std::string(237, 'a') + kanji85, 237},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string fitted = trov0::FitFolderName(c.name);
    EXPECT_LE(HostBytes(fitted), platform::kMaxHostNameBytes);
    if (c.kept == std::string::npos) {
      EXPECT_EQ(fitted, c.name);
      continue;
    }
    ASSERT_EQ(fitted.size(), c.kept + 17);
    EXPECT_EQ(fitted.substr(0, c.kept), c.name.substr(0, c.kept));
    EXPECT_EQ(fitted[c.kept], '~');
    EXPECT_EQ(fitted.find_first_not_of("0123456789abcdef", c.kept + 1), std::string::npos);
  }
}

// Random names of one- and two-byte characters around the limit: the result always
// fits, a name that fits is kept, and a cut keeps the most whole characters that
// fit; names differing only past the cut stay apart.
TEST(FitFolderNameTest, PropertiesOverRandomNames) {
  // The seed is fixed, so a failing round comes up again at the next run.
  std::mt19937 random(7);
  const std::string kChars[] = {"a", "~", Bytes({0xB1}), Bytes({0x95, 0x5C}), Bytes({0x81, 0x98})};
  for (int round = 0; round < 500; ++round) {
    std::string name;
    // Up to 299 characters of one to three host bytes give names on both sides of the limit.
    const size_t characters = random() % 300;
    // The byte offset after each whole character. A cut at any other offset would split a two-byte
    // character.
    std::vector<size_t> ends;
    for (size_t i = 0; i < characters; ++i) {
      name += kChars[random() % std::size(kChars)];
      ends.push_back(name.size());
    }
    SCOPED_TRACE(name);
    const std::string fitted = trov0::FitFolderName(name);
    ASSERT_LE(HostBytes(fitted), platform::kMaxHostNameBytes);
    if (HostBytes(name) <= platform::kMaxHostNameBytes) {
      ASSERT_EQ(fitted, name);
      continue;
    }
    const size_t kept = fitted.size() - 17;
    ASSERT_EQ(fitted.substr(0, kept), name.substr(0, kept));
    const auto end = std::find(ends.begin(), ends.end(), kept);
    ASSERT_TRUE(kept == 0 || end != ends.end()) << "cut inside a character";
    // Puts the next whole character back in front of the marker; the name must then be too long,
    // or the cut took more than it had to.
    if (end + 1 < ends.end() || (kept == 0 && !ends.empty())) {
      const size_t next = kept == 0 ? ends.front() : *(end + 1);
      EXPECT_GT(HostBytes(name.substr(0, next) + fitted.substr(kept)), platform::kMaxHostNameBytes);
    }
    // The extra letter lies past the cut, so the kept part is the same and only the digits after
    // '~' can keep the two names apart.
    EXPECT_NE(trov0::FitFolderName(name + "x"), fitted);
  }
}

// Room kept for what a caller appends (a screenshot's date, the lock file's ".lock").
TEST(FitFolderNameTest, ReservedBytesLeaveRoomForTheTail) {
  // The reserve is taken off the limit: 250 bytes with 5 reserved make exactly 255 and are kept,
  // while 250 with 20 reserved must be cut.
  for (size_t reserve : {size_t{0}, size_t{5}, size_t{20}}) {
    for (size_t length : {size_t{200}, size_t{250}, size_t{255}, size_t{256}, size_t{16383}}) {
      SCOPED_TRACE(testing::Message() << reserve << " " << length);
      const std::string name(length, 'a');
      const std::string fitted = trov0::FitFolderName(name, reserve);
      EXPECT_LE(HostBytes(fitted) + reserve, platform::kMaxHostNameBytes);
      if (length + reserve <= platform::kMaxHostNameBytes) {
        EXPECT_EQ(fitted, name);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Folders

// The user's folders live in a temporary folder of their own for each test.
class FoldersTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // The environment belongs to the whole test process, so the old values are saved before they
    // are overwritten and put back in TearDown.
    Remember("XDG_DOCUMENTS_DIR", savedDocuments_);
    Remember("XDG_DATA_HOME", savedData_);
    documents_ = user_.path() / "docs";
    data_ = user_.path() / "data";
    ::setenv("XDG_DOCUMENTS_DIR", documents_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    // With its closing backslash, the form in which the paths are expected to come back.
    gameFolder_ = EngineForm(game_.path()) + "\\";
  }

  void TearDown() override {
    Restore("XDG_DOCUMENTS_DIR", savedDocuments_);
    Restore("XDG_DATA_HOME", savedData_);
    GameFolderTest::TearDown();
  }

  static void Remember(const char* name, std::optional<std::string>& value) {
    const char* v = std::getenv(name);
    // The text is copied because a later setenv may invalidate the pointer from getenv. The
    // optional keeps an unset variable apart from one set to an empty value, so Restore can unset
    // it again.
    value = v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  testsupport::TempFolder user_;
  fs::path documents_;
  fs::path data_;
  std::string gameFolder_;
  std::optional<std::string> savedDocuments_;
  std::optional<std::string> savedData_;
};

// The setting file's bytes (nullopt: no file) -> where the saves go.
struct ChoiceCase {
  const char* what;
  std::optional<std::string> setting;
  enum { kDocuments, kData, kGame } expected;
};

// Modes 0, 1 and 2 lead to the documents, data and game folder. Any other mode, a wrong tag or
// version and a short file all fall back to the documents without a message box. The folders not
// chosen must not be created either.
TEST_F(FoldersTest, SaveFolderChoice) {
  const std::vector<ChoiceCase> cases = {
      {"no InstallInfo", std::nullopt, ChoiceCase::kDocuments},
      {"mode 0", Setting("SFSF", 0, 0), ChoiceCase::kDocuments},
      {"mode 1", Setting("SFSF", 0, 1), ChoiceCase::kData},
      {"mode 2", Setting("SFSF", 0, 2), ChoiceCase::kGame},
      {"mode 3", Setting("SFSF", 0, 3), ChoiceCase::kDocuments},
      {"mode -1", Setting("SFSF", 0, -1), ChoiceCase::kDocuments},
      {"version 1", Setting("SFSF", 1, 2), ChoiceCase::kDocuments},
      {"bad tag", Setting("SFSX", 0, 2), ChoiceCase::kDocuments},
      {"short file", Setting("SFSF", 0, 2).substr(0, 11), ChoiceCase::kDocuments},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Removes what the case before left behind, since the checks below also rely on folders being
    // absent. The deletions bypass the shared path resolver, so InvalidateAll follows them.
    fs::remove_all(game_.path() / "InstallInfo", ec);
    fs::remove_all(documents_, ec);
    fs::remove_all(data_, ec);
    platform::Paths().InvalidateAll();
    if (c.setting) game_.Write("InstallInfo/SaveFolderSetting.ini", *c.setting);

    trov0::CZududPath paths;
    trov0::InitPaths(EngineForm(game_.path()), "Game", paths);
    EXPECT_STREQ(paths.GetGameFolder(), gameFolder_.c_str());
    EXPECT_STREQ(paths.GetGameFolder2(), gameFolder_.c_str());
    switch (c.expected) {
      case ChoiceCase::kDocuments:
        EXPECT_EQ(paths.saveFolder, EngineForm(documents_) + "\\RozevUzor\\Game\\");
        EXPECT_TRUE(fs::is_directory(documents_ / "RozevUzor" / "Game"));
        EXPECT_FALSE(fs::exists(data_ / "RozevUzor"));
        break;
      case ChoiceCase::kData:
        EXPECT_EQ(paths.saveFolder, EngineForm(data_) + "\\RozevUzor\\Game\\");
        EXPECT_TRUE(fs::is_directory(data_ / "RozevUzor" / "Game"));
        EXPECT_FALSE(fs::exists(documents_ / "RozevUzor"));
        break;
      case ChoiceCase::kGame:
        EXPECT_EQ(paths.saveFolder, gameFolder_);
        EXPECT_FALSE(fs::exists(documents_ / "RozevUzor"));
        EXPECT_FALSE(fs::exists(data_ / "RozevUzor"));
        break;
    }
  }
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(FoldersTest, SaveFolderIsReachableByEngineNames) {
  trov0::CZududPath paths;
  // Neither docs nor anything below it exists yet; InitPaths makes the whole chain of folders.
  trov0::InitPaths(EngineForm(game_.path()), "Game", paths);
  const std::string file = paths.saveFolder + "global.sav";
  ASSERT_TRUE(common::WriteWholeFile({1, 2, 3}, file));
  EXPECT_TRUE(common::FileExists(file));
  EXPECT_TRUE(fs::is_regular_file(documents_ / "RozevUzor" / "Game" / "global.sav"));
  // Only the save folder became reachable, not its parents.
  EXPECT_FALSE(common::WriteWholeFile({1}, EngineForm(documents_) + "\\RozevUzor\\other.sav"));
}

// A game name longer than a host name can be still gets a save folder that takes
// saves; two such names that differ only at the end get two folders.
TEST_F(FoldersTest, LongGameNamesGetFoldersThatTakeSaves) {
  std::vector<std::string> log;
  platform::SetDebugOutputObserver([&log](std::string_view line) { log.emplace_back(line); });
  std::vector<std::string> folders;
  for (const char last : {'a', 'b'}) {
    // 16383 letters that sanitising leaves alone, so FitFolderName by itself gives the expected
    // folder name. The two names differ only in the last letter, far behind the cut after 238.
    const std::string name = std::string(16382, 'G') + last;
    trov0::CZududPath paths;
    trov0::InitPaths(EngineForm(game_.path()), name, paths);
    const std::string expected = trov0::FitFolderName(name);
    EXPECT_EQ(paths.saveFolder, EngineForm(documents_) + "\\RozevUzor\\" + expected + "\\");
    EXPECT_TRUE(fs::is_directory(documents_ / "RozevUzor" / expected));
    EXPECT_TRUE(common::WriteWholeFile({1, 2, 3}, paths.saveFolder + "global.sav"));
    EXPECT_TRUE(fs::is_regular_file(documents_ / "RozevUzor" / expected / "global.sav"));
    folders.push_back(paths.saveFolder);
  }
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_NE(folders[0], folders[1]);
  EXPECT_EQ(log, std::vector<std::string>{});
}

// A save folder that cannot be made is reported once, and every save refused in it
// says so rather than that the folder is not allowed.
TEST_F(FoldersTest, SaveFolderThatCannotBeMadeSaysWhy) {
  // A plain file now has the name that the first folder below docs needs.
  user_.Write("docs/RozevUzor", "a file in the way");
  std::vector<std::string> log;
  platform::SetDebugOutputObserver([&log](std::string_view line) { log.emplace_back(line); });
  trov0::CZududPath paths;
  trov0::InitPaths(EngineForm(game_.path()), "Game", paths);
  // The reason names the entry in the way, docs/RozevUzor, and not the full save folder below it.
  const std::string why =
      "the save folder could not be made: " + fs::canonical(documents_).string() +
      "/RozevUzor: something that is not a folder has its name";
  EXPECT_EQ(log, std::vector<std::string>{why});
  log.clear();
  // saveFolder is filled in although the folder could not be made, so a later save still has a
  // path and its refusal can repeat the reason.
  const std::string save = paths.saveFolder + "global.sav";
  EXPECT_FALSE(common::WriteWholeFile({1}, save));
  platform::SetDebugOutputObserver(nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"path refused (" + why + "): " + save});
  EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(FoldersTest, EmptyGameNameEndsInRozevUzor) {
  trov0::CZududPath paths;
  trov0::InitPaths(EngineForm(game_.path()), "", paths);
  EXPECT_EQ(paths.saveFolder, EngineForm(documents_) + "\\RozevUzor\\");
  EXPECT_TRUE(fs::is_directory(documents_ / "RozevUzor"));
}

TEST_F(FoldersTest, HostileGameNameStaysBelowRozevUzor) {
  trov0::CZududPath paths;
  trov0::InitPaths(EngineForm(game_.path()), "..\\..\\evil", paths);
  EXPECT_EQ(paths.saveFolder, EngineForm(documents_) + "\\RozevUzor\\______evil\\");
  EXPECT_TRUE(fs::is_directory(documents_ / "RozevUzor" / "______evil"));
  // The two places where a climb would have ended: two steps up from docs/RozevUzor is the user
  // folder, one step up is docs.
  EXPECT_FALSE(fs::exists(user_.path() / "evil"));
  EXPECT_FALSE(fs::exists(documents_ / "evil"));
}

TEST_F(FoldersTest, ShiftJisGameNameBecomesUtf8Folder) {
  trov0::CZududPath paths;
  // "表示"
  trov0::InitPaths(EngineForm(game_.path()), Bytes({0x95, 0x5C, 0x8E, 0xA6}), paths);
  // The engine path keeps the Shift-JIS bytes while the folder on disk has the UTF-8 name. The
  // 0x5C inside the first character must not split the path on the way.
  EXPECT_EQ(paths.saveFolder,
            EngineForm(documents_) + "\\RozevUzor\\" + Bytes({0x95, 0x5C, 0x8E, 0xA6}) + "\\");
  EXPECT_TRUE(fs::is_directory(documents_ / "RozevUzor" / "\xE8\xA1\xA8\xE7\xA4\xBA"));
}

TEST_F(FoldersTest, GameFolderGetsOneTrailingBackslash) {
  trov0::CZududPath paths;
  game_.Write("InstallInfo/SaveFolderSetting.ini", Setting("SFSF", 0, 2));
  // Here the game folder is passed with its closing backslash, where the other tests pass it
  // without one; both must end in a single backslash. Mode 2 makes the save folder the same path.
  trov0::InitPaths(gameFolder_, "Game", paths);
  EXPECT_EQ(paths.gameFolder, gameFolder_);
  EXPECT_EQ(paths.saveFolder, gameFolder_);
}

// ---------------------------------------------------------------------------
// "SaveFolderSetting.ini"

struct SettingCase {
  const char* what;
  std::optional<std::string> bytes;  // nullopt: no file
  bool asFolder;
  bool result;
  int32_t mode;  // 99: left alone
};

// No file, or a folder under its name, is a success with mode 0. A file that is there but has a
// wrong tag, version, mode or length is a failure, and mode then keeps the 99 it had before the
// call. Bytes after the twelfth are ignored.
TEST_F(FoldersTest, ReadSaveFolderSetting) {
  const std::vector<SettingCase> cases = {
      {"missing", std::nullopt, false, true, 0},
      {"a folder in its place", std::nullopt, true, true, 0},
      {"mode 0", Setting("SFSF", 0, 0), false, true, 0},
      {"mode 1", Setting("SFSF", 0, 1), false, true, 1},
      {"mode 2", Setting("SFSF", 0, 2), false, true, 2},
      {"mode 3", Setting("SFSF", 0, 3), false, false, 99},
      {"negative mode", Setting("SFSF", 0, -1), false, false, 99},
      {"version 1", Setting("SFSF", 1, 1), false, false, 99},
      {"version -1", Setting("SFSF", -1, 1), false, false, 99},
      {"lower-case tag", Setting("sfsf", 0, 1), false, false, 99},
      {"empty", std::string(), false, false, 99},
      {"tag only", std::string("SFSF"), false, false, 99},
      {"one byte short", Setting("SFSF", 0, 1).substr(0, 11), false, false, 99},
      {"trailing bytes ignored", Setting("SFSF", 0, 1) + "more", false, true, 1},
  };
  const std::string path = gameFolder_ + "InstallInfo\\SaveFolderSetting.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(game_.path() / "InstallInfo", ec);
    platform::Paths().InvalidateAll();
    if (c.asFolder) fs::create_directories(game_.path() / "InstallInfo" / "SaveFolderSetting.ini");
    if (c.bytes) game_.Write("InstallInfo/SaveFolderSetting.ini", *c.bytes);
    int32_t mode = 99;
    EXPECT_EQ(trov0::ReadSaveFolderSetting(path, mode), c.result);
    EXPECT_EQ(mode, c.mode);
  }
}

TEST(SettingsFolderTest, NamesBelowTheSaveFolder) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"SaveData", "\\s\\SaveData\\"},
      {"..", "\\s\\__\\"},
      {"a\\b", "\\s\\a_b\\"},
      {"", "\\s\\"},
  };
  // The value is sanitised like a game name, so it can name only one folder directly below the
  // save folder.
  for (const auto& c : cases) {
    EXPECT_EQ(trov0::MakeSettingsFolder("\\s\\", c.value), c.expected) << c.value;
  }
  // A value too long for one host name is fitted like a game name.
  const std::string fitted = trov0::MakeSettingsFolder("\\s\\", std::string(300, 'v'));
  // Three bytes for \s\, a full name of 255 and the closing backslash make 259.
  EXPECT_EQ(fitted.size(), 3u + platform::kMaxHostNameBytes + 1u);
  EXPECT_EQ(fitted.substr(0, 3 + 238 + 1), "\\s\\" + std::string(238, 'v') + "~");
  EXPECT_EQ(trov0::DefaultScreenshotFolder("\\s\\"), "\\s\\Screenshot\\");
}

// ---------------------------------------------------------------------------
// Version text

struct VersionCase {
  const char* what;
  std::optional<std::string> file;  // nullopt: no "Version.txt"
  std::string expected;
};

// A file of 256 bytes or more counts as having no text; it is not cut to fit. The text ends at the
// first NUL, and a line break stays in it.
TEST_F(FoldersTest, ReadVersionText) {
  // The strings with a NUL inside are given their length, since a std::string built from the bare
  // literal would end at that NUL.
  const std::vector<VersionCase> cases = {
      {"missing", std::nullopt, ""},
      {"empty", std::string(), ""},
      {"one byte", std::string("1"), "1"},
      {"255 bytes", std::string(255, 'v'), std::string(255, 'v')},
      {"256 bytes", std::string(256, 'v'), ""},
      {"line break kept", std::string("1.2\r\n"), "1.2\r\n"},
      {"up to the first NUL", std::string("1.5\0junk", 8), "1.5"},
      {"NUL first", std::string("\0abc", 4), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove(game_.path() / "Version.txt", ec);
    platform::Paths().InvalidateAll();
    if (c.file) game_.Write("Version.txt", *c.file);
    EXPECT_EQ(trov0::ReadVersionText(gameFolder_), c.expected);
  }
}

// The number counts hundredths: 123 is 1.23 and 5 is 0.05. The negative cases need the sign
// handled apart, because -5 / 100 is 0 in integer division and would lose the minus, and INT32_MIN
// has no positive counterpart in int32_t.
TEST_F(FoldersTest, FormatGameVersionFromNumber) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {100, "1.00"},
      {123, "1.23"},
      {5, "0.05"},
      {0, "0.00"},
      {-123, "-1.23"},
      {-5, "-0.05"},
      {INT32_MIN, "-21474836.48"},
      {INT32_MAX, "21474836.47"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(trov0::FormatGameVersion(gameFolder_, value), expected) << value;
  }
}

TEST_F(FoldersTest, FormatGameVersionPrefersTheText) {
  game_.Write("Version.txt", "2.0 beta");
  EXPECT_EQ(trov0::FormatGameVersion(gameFolder_, 123), "2.0 beta");
  // This text is one byte too long and reads as empty, so the version comes from the number again.
  game_.Write("Version.txt", std::string(256, 'v'));
  EXPECT_EQ(trov0::FormatGameVersion(gameFolder_, 123), "1.23");
}

TEST_F(FoldersTest, VersionBox) {
  trov0::ShowVersionBox("Game", "1.23");
  const auto boxes = platform::TakeTranscript();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Game");
  EXPECT_EQ(boxes[0].text, "Game\r\n\r\nVersion 1.23");
  EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
}

// ---------------------------------------------------------------------------
// Free disk space

// "一時ファイル用のHDD(/ドライブ)\nの空き容量が512MBを下回っています\n
//  ＯＳが不安定になる可能性がありますので、\n空き容量を増やして下さい"
const std::string kLowSpaceWarning =
    "\x88\xea\x8e\x9e\x83\x74\x83\x40\x83\x43\x83\x8b\x97\x70\x82\xccHDD(/\x83\x68\x83\x89\x83\x43"
    "\x83\x75)\n\x82\xcc\x8b\xf3\x82\xab\x97\x65\x97\xca\x82\xaa"
    "512MB\x82\xf0\x89\xba\x89\xf1\x82\xc1\x82\xc4\x82\xa2\x82\xdc\x82\xb7\n\x82\x6e\x82\x72\x82"
    "\xaa"
    "\x95\x73\x88\xc0\x92\xe8\x82\xc9\x82\xc8\x82\xe9\x89\xc2\x94\x5c\x90\xab\x82\xaa\x82\xa0\x82"
    "\xe8"
    "\x82\xdc\x82\xb7\x82\xcc\x82\xc5\x81\x41\n\x8b\xf3\x82\xab\x97\x65\x97\xca\x82\xf0\x91\x9d\x82"
    "\xe2"
    "\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";

struct SpaceCase {
  const char* what;
  bool answers;
  uint64_t freeBytes;
  bool warns;
};

// The limit itself does not warn: 512 x 1024 x 1024 = 536870912 bytes is enough, one byte less is
// not. The failing query reports UINT64_MAX free bytes and still warns, so the return value
// decides before the number does.
TEST_F(FoldersTest, FreeSpaceBoundary) {
  const std::vector<SpaceCase> cases = {
      {"exactly 512 MiB", true, 536870912, false}, {"one byte less", true, 536870911, true},
      {"plenty", true, UINT64_MAX, false},         {"none", true, 0, true},
      {"query fails", false, UINT64_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> asked;
    // Notes each folder it is asked about, which shows that the check makes one query, for the
    // temporary folder.
    const trov0::FreeSpaceQuery fake = [&](const std::string& folder, uint64_t& freeBytes) {
      asked.push_back(folder);
      freeBytes = c.freeBytes;
      return c.answers;
    };
    EXPECT_EQ(trov0::CheckFreeDiskSpace(fake), c.warns);
    EXPECT_EQ(asked, std::vector<std::string>{platform::HostTempFolder()});
    const auto messages = TakeMessages();
    if (c.warns) {
      EXPECT_EQ(messages, std::vector<std::string>{kLowSpaceWarning});
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

TEST_F(FoldersTest, MissingQueryWarns) {
  // Calling an empty std::function throws, so the check must test for it first; the outcome is the
  // same as for a query that fails.
  EXPECT_TRUE(trov0::CheckFreeDiskSpace(trov0::FreeSpaceQuery()));
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{kLowSpaceWarning});
}

// Uses the real platform query: the temporary folder must give an answer, and a path that does not
// exist must be reported as a failure.
TEST(DiskSpaceTest, RealQuery) {
  uint64_t freeBytes = 0;
  EXPECT_TRUE(platform::QueryFreeDiskSpace(platform::HostTempFolder(), freeBytes));
  EXPECT_FALSE(platform::QueryFreeDiskSpace("/no/such/folder/here", freeBytes));
  EXPECT_FALSE(platform::QueryFreeDiskSpace("", freeBytes));
}

}  // namespace
