#include "app/startup/ini_file.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/path_resolver.h"
#include "platform/window/window.h"
#include "tests/support/test_support.h"

namespace {

using startup::CIniFile;
using startup::IniLexer;
using Messages = std::vector<std::string>;

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// 【 path 】の読み込みに失敗しました
std::string ReadFailure(const std::string& path) {
  return "\x81\x79 " + path +
         " \x81\x7A\x82\xCC\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
         "\x82\xB5\x82\xBD";
}

// 【 path 】の解析に失敗しました
std::string ParseFailure(const std::string& path) {
  return "\x81\x79 " + path +
         " \x81\x7A\x82\xCC\x89\xF0\x90\xCD\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82"
         "\xBD";
}

// ＩＮＩファイルに解析不能な記号【 token 】が見つかりました
std::string UnknownKey(const std::string& token) {
  return "\x82\x68\x82\x6D\x82\x68\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x89\xF0\x90\xCD\x95\x73"
         "\x94\x5C\x82\xC8\x8B\x4C\x8D\x86\x81\x79 " +
         token + " \x81\x7A\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB5\x82\xBD";
}

// 【 path 】解析エラー
std::string SyntaxError(const std::string& path) {
  return "\x81\x79 " + path + " \x81\x7A\x89\xF0\x90\xCD\x83\x47\x83\x89\x81\x5B";
}

// ＩＮＩファイル【 path 】\n【 token 】の後に【 , 】がありません
std::string MissingComma(const std::string& path, const std::string& token) {
  return "\x82\x68\x82\x6D\x82\x68\x83\x74\x83\x40\x83\x43\x83\x8B\x81\x79 " + path +
         " \x81\x7A\n\x81\x79 " + token +
         " \x81\x7A\x82\xCC\x8C\xE3\x82\xC9\x81\x79 , "
         "\x81\x7A\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
         "\x82\xF1";
}

const std::string kStart = "ZornaStart.ini";

void ExpectDefaults(const CIniFile& ini) {
  EXPECT_EQ(ini.IniFileVersion(), 1);
  EXPECT_EQ(ini.ViewWidth(), 800);
  EXPECT_EQ(ini.ViewHeight(), 600);
  EXPECT_STREQ(ini.GameName(), "");
  EXPECT_STREQ(ini.RegName(), "");
  EXPECT_STREQ(ini.CodeName(), "code.tvb");
  EXPECT_EQ(ini.BootName(), "Trov0Mutex");
  EXPECT_STREQ(ini.MainVM(), "Trov3VM");
  EXPECT_STREQ(ini.DLL(), "DLL");
  EXPECT_EQ(ini.LoadDLL(0), nullptr);
  EXPECT_TRUE(ini.VolumeValancers().empty());
  EXPECT_STREQ(ini.SaveFolder(), "SaveData");
  EXPECT_FALSE(ini.UseJoypad());
  EXPECT_EQ(ini.DefaultVolumeRate(), 100);
}

std::vector<std::string> DLLs(const CIniFile& ini) {
  std::vector<std::string> names;
  for (int32_t i = 0; const char* name = ini.LoadDLL(i); ++i) names.push_back(name);
  return names;
}

struct Volume {
  std::string name;
  int32_t value;
  bool operator==(const Volume&) const = default;
};

std::vector<Volume> Volumes(const CIniFile& ini) {
  std::vector<Volume> volumes;
  for (const auto& e : ini.VolumeValancers()) volumes.push_back({e.name, e.value});
  return volumes;
}

// ---- lexer ----

struct Scan {
  std::vector<std::string> tokens;
  int32_t errorState;
};

Scan ScanAll(std::string_view text) {
  IniLexer lexer(AsBytes(text));
  Scan scan;
  std::string token;
  while (ScanIniToken(lexer, token)) scan.tokens.push_back(token);
  scan.errorState = lexer.errorState;
  return scan;
}

TEST(IniLexerTest, SplitsTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
    int32_t errorState;
  };
  const Case cases[] = {
      {"Ab1 12abc -3.5.6", {"Ab1", "12", "abc", "-3.5"}, 1},
      {",=[]{}--1", {",", "=", "[", "]", "{", "}", "-", "-1"}, 0},
      {"\"a\r\nb\"c \"\"", {"a\r\nb", "c", ""}, 0},
      // A lead byte takes the closing quote as its trail byte.
      {"\"\x81\"x\"", {"\x81\"x"}, 0},
      {"x;c\x81\ny\nz//w\x95\x5C\n\x7F\x01q", {"x", "z", "q"}, 0},
      {"Key_", {"Key"}, 1},
      {"a / b", {"a"}, 1},
      {"a .5", {"a"}, 1},
      {"\x95\x5C", {}, 1},
      {"x \"open", {"x"}, 1},
      {"\"lead at end\x81", {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Scan scan = ScanAll(c.text);
    EXPECT_EQ(scan.tokens, c.tokens);
    EXPECT_EQ(scan.errorState, c.errorState);
  }
}

TEST(IniLexerTest, TokenLengthLimit) {
  for (const std::string& open : {std::string(), std::string("\"")}) {
    const std::string close = open;
    Scan longest = ScanAll(open + std::string(startup::kMaxIniTokenLength, 'a') + close);
    ASSERT_EQ(longest.tokens.size(), 1u);
    EXPECT_EQ(longest.tokens[0].size(), startup::kMaxIniTokenLength);
    Scan over = ScanAll(open + std::string(startup::kMaxIniTokenLength + 1, 'a') + close);
    EXPECT_TRUE(over.tokens.empty());
    EXPECT_EQ(over.errorState, 1);
  }
}

TEST(IniLexerTest, ErrorStateIsSticky) {
  // Without this, an unterminated string that leaves the position at the end would
  // look like a clean end of file to the next scan.
  IniLexer lexer(AsBytes("\"open"));
  std::string token;
  EXPECT_FALSE(ScanIniToken(lexer, token));
  EXPECT_FALSE(ScanIniToken(lexer, token));
  EXPECT_EQ(lexer.errorState, 1);
}

TEST(IniLexerTest, ExpectPutsBackAMismatch) {
  IniLexer lexer(AsBytes("  x = "));
  EXPECT_FALSE(ExpectIniToken(lexer, "="));
  EXPECT_TRUE(ExpectIniToken(lexer, "x"));
  EXPECT_TRUE(ExpectIniToken(lexer, "="));
  EXPECT_FALSE(ExpectIniToken(lexer, "="));
  EXPECT_EQ(lexer.errorState, 0);
}

TEST(IniLexerTest, ReadIniIntAsPercentD) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"12", true, 12},
      {"1024.5", true, 1024},
      {"-7", true, -7},
      {"-0.9", true, 0},
      {"\" +42x\"", true, 42},
      {"99999999999", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"-99999999999", true, INT32_MIN},
      {"-", false, 0},
      {"abc", false, 0},
      {"\"\"", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    IniLexer lexer(AsBytes(c.text));
    int32_t value = 0;
    EXPECT_EQ(ReadIniInt(lexer, value), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// ---- statements ----

class IniFileTest : public testsupport::GameFolderTest {
 protected:
  bool ParseStart(std::string_view text, CIniFile& ini) {
    game_.Write(kStart, text);
    return ini.Parse(kStart);
  }
};

struct StatementCase {
  const char* title;
  std::string text;
  bool ok;
  Messages messages;
  std::function<void(const CIniFile&)> check;
};

TEST_F(IniFileTest, Statements) {
  const std::string longName(startup::kMaxIniTokenLength, 'n');
  const StatementCase cases[] = {
      {"empty file", "", true, {}, ExpectDefaults},
      // The lead byte 0x81 swallows the line feed, so the comment runs on a line.
      {"comments only", "; a\r\n// b \x95\x5C\n;\x81\nGameName = x\n//", true, {}, ExpectDefaults},
      {"quoted Shift-JIS name",
       "GameName = \"\x83\x51\x81\x5B\x83\x80 \x95\x5C\"",  // ゲーム 表
       true,
       {},
       [](const CIniFile& ini) {
         EXPECT_STREQ(ini.GameName(), "\x83\x51\x81\x5B\x83\x80 \x95\x5C");
       }},
      {"identifier and number as text",
       "GameName = Game2 RegName = -12.5 CodeName = ,",
       true,
       {},
       [](const CIniFile& ini) {
         EXPECT_STREQ(ini.GameName(), "Game2");
         EXPECT_STREQ(ini.RegName(), "-12.5");
         EXPECT_STREQ(ini.CodeName(), ",");
       }},
      {"every key",
       "IniFileVersion = 2\nViewWidth = 1024.5\nViewHeight = 768\nRegName = Reg\n"
       "CodeName = \"main.tvb\"\nBootName = \"\"\nDLL = Plug\nSaveFolder = Save\n"
       "DefaultVolumeRate = -5\nMainVM = Other\nUseCD = 1\nMsgSkipName = x\n"
       "ShowSoundSettingMenu = true\nMainSurfaceBpp = 16\nUseJoypad = true\n",
       true,
       {},
       [](const CIniFile& ini) {
         EXPECT_EQ(ini.IniFileVersion(), 2);
         EXPECT_EQ(ini.ViewWidth(), 1024);
         EXPECT_EQ(ini.ViewHeight(), 768);
         EXPECT_STREQ(ini.RegName(), "Reg");
         EXPECT_STREQ(ini.CodeName(), "main.tvb");
         EXPECT_EQ(ini.BootName(), "");
         EXPECT_STREQ(ini.DLL(), "Plug");
         EXPECT_STREQ(ini.SaveFolder(), "Save");
         EXPECT_EQ(ini.DefaultVolumeRate(), -5);
         EXPECT_STREQ(ini.MainVM(), "Trov3VM");
         EXPECT_TRUE(ini.UseJoypad());
       }},
      {"later value wins",
       "GameName = a GameName = b",
       true,
       {},
       [](const CIniFile& ini) { EXPECT_STREQ(ini.GameName(), "b"); }},
      {"UseJoypad is case-sensitive",
       "UseJoypad = true UseJoypad = TRUE",
       true,
       {},
       [](const CIniFile& ini) { EXPECT_FALSE(ini.UseJoypad()); }},
      {"key in another case",
       "viewwidth = 1024",
       true,
       {UnknownKey("viewwidth"), UnknownKey("="), UnknownKey("1024")},
       [](const CIniFile& ini) { EXPECT_EQ(ini.ViewWidth(), 800); }},
      {"identifier as number", "ViewWidth = abc", false, {SyntaxError(kStart)}, nullptr},
      {"lone minus as number", "ViewWidth = -", false, {SyntaxError(kStart)}, nullptr},
      {"missing =", "ViewWidth 800", false, {SyntaxError(kStart)}, nullptr},
      {"missing value at end", "GameName =", false, {SyntaxError(kStart)}, nullptr},
      {"ignored number must be a number",
       "MainSurfaceBpp = x",
       false,
       {SyntaxError(kStart)},
       nullptr},
      {"lone slash", "/", false, {ParseFailure(kStart)}, nullptr},
      {"underscore in a key keeps earlier values",
       "GameName = a\nView_Width = 1",
       false,
       {UnknownKey("View"), ParseFailure(kStart)},
       [](const CIniFile& ini) { EXPECT_STREQ(ini.GameName(), "a"); }},
      {"unterminated value string", "GameName = \"abc", false, {SyntaxError(kStart)}, nullptr},
      {"unterminated string after a volume name",
       "VolumeValancer[0] = a \"open",
       false,
       {ParseFailure(kStart)},
       nullptr},
      {"longest string",
       "GameName = \"" + longName + "\"",
       true,
       {},
       [&](const CIniFile& ini) { EXPECT_EQ(ini.GameName(), longName); }},
      {"string over the limit",
       "GameName = \"" + longName + "n\"",
       false,
       {SyntaxError(kStart)},
       nullptr},
      {"key over the limit", longName + "n = 1", false, {ParseFailure(kStart)}, nullptr},
      {"view size limits",
       "ViewWidth = 16384 ViewHeight = 1",
       true,
       {},
       [](const CIniFile& ini) {
         EXPECT_EQ(ini.ViewWidth(), 16384);
         EXPECT_EQ(ini.ViewHeight(), 1);
       }},
      {"zero width", "ViewWidth = 0", false, {ParseFailure(kStart)}, nullptr},
      {"negative width", "ViewWidth = -5", false, {ParseFailure(kStart)}, nullptr},
      {"huge width",
       "ViewWidth = 100000",
       false,
       {ParseFailure(kStart)},
       [](const CIniFile& ini) { EXPECT_EQ(ini.ViewWidth(), 800); }},
      {"huge height", "ViewHeight = 16385", false, {ParseFailure(kStart)}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CIniFile ini;
    EXPECT_EQ(ParseStart(c.text, ini), c.ok);
    EXPECT_EQ(TakeMessages(), c.messages);
    if (c.check) c.check(ini);
  }
}

TEST_F(IniFileTest, LoadDLLLists) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* text;
    bool ok;
    Messages messages;
    Names dlls;
  };
  const Case cases[] = {
      {"LoadDLL = { \"a.dll\", \"b.dll\" }", true, {}, {"a.dll", "b.dll"}},
      {"LoadDLL = { \"a.dll\", \"b.dll\", }", true, {}, {"a.dll", "b.dll"}},
      {"LoadDLL = {} LoadDLL = { x } LoadDLL = { y }", true, {}, {"x", "y"}},
      {"LoadDLL = { \"a.dll\" \"b.dll\" }", false, {MissingComma(kStart, "b.dll")}, {"a.dll"}},
      {"LoadDLL = { \"a.dll\", \"b.dll\"", true, {}, {"a.dll", "b.dll"}},
      {"LoadDLL = { \"a.dll\",", true, {}, {"a.dll"}},
      {"LoadDLL = \"a.dll\"", false, {SyntaxError(kStart)}, {}},
      {"LoadDLL { \"a.dll\" }", false, {SyntaxError(kStart)}, {}},
      // The list ends at the lexer's failure; the statement loop then reports it.
      {"LoadDLL = { \"a.dll\", \"b", false, {ParseFailure(kStart)}, {"a.dll"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CIniFile ini;
    EXPECT_EQ(ParseStart(c.text, ini), c.ok);
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_EQ(DLLs(ini), c.dlls);
    EXPECT_EQ(ini.LoadDLL(-1), nullptr);
  }
}

TEST_F(IniFileTest, VolumeValancers) {
  struct Case {
    const char* text;
    bool ok;
    Messages messages;
    std::vector<Volume> volumes;
  };
  const Case cases[] = {
      {"VolumeValancer[2] = bgm", true, {}, {{"", -1}, {"", -1}, {"bgm", -1}}},
      {"VolumeValancer[1] = \"x\", 80", true, {}, {{"", -1}, {"x", 80}}},
      {"VolumeValancer[1] = a VolumeValancer[0] = b, 5 VolumeValancer[1] = c, 7",
       true,
       {},
       {{"b", 5}, {"c", 7}}},
      {"VolumeValancer[63] = last, 1",
       true,
       {},
       [] {
         std::vector<Volume> v(63, Volume{"", -1});
         v.push_back({"last", 1});
         return v;
       }()},
      // Out of the volume table: the statement is read and dropped.
      {"VolumeValancer[64] = a, 5 VolumeValancer[-1] = b VolumeValancer[99999999999] = c "
       "GameName = after",
       true,
       {},
       {}},
      {"VolumeValancer[1] = a,", false, {SyntaxError(kStart)}, {}},
      {"VolumeValancer[1] = a, b", false, {SyntaxError(kStart)}, {}},
      {"VolumeValancer 1 = a", false, {SyntaxError(kStart)}, {}},
      {"VolumeValancer[x] = a", false, {SyntaxError(kStart)}, {}},
      {"VolumeValancer[1 = a", false, {SyntaxError(kStart)}, {}},
      {"VolumeValancer[1] a", false, {SyntaxError(kStart)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CIniFile ini;
    EXPECT_EQ(ParseStart(c.text, ini), c.ok);
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_EQ(Volumes(ini), c.volumes);
  }
}

TEST_F(IniFileTest, MissingFile) {
  CIniFile ini;
  EXPECT_FALSE(ini.Parse(kStart));
  EXPECT_EQ(TakeMessages(), Messages{ReadFailure(kStart)});
  ExpectDefaults(ini);
}

TEST_F(IniFileTest, ParseBytesNamesTheGivenFile) {
  game_.Write("sub.inc", "GameName = sub");
  CIniFile ini;
  std::string text = "LoadDLL = { \"sub.inc\" } ViewWidth = x";
  EXPECT_FALSE(ini.ParseBytes("Memory.ini", AsBytes(text)));
  EXPECT_STREQ(ini.GameName(), "sub");
  EXPECT_EQ(TakeMessages(), Messages{SyntaxError("Memory.ini")});
}

// ---- includes ----

TEST_F(IniFileTest, IncludesShareTheObject) {
  game_.Write("Common.INC", "GameName = common\nLoadDLL = { \"c.dll\" }\nViewHeight = 480\n");
  game_.Write("opt/extra.inn", "LoadDLL = { \"e.dll\", \"opt\\more.inc\" }");
  game_.Write("opt/more.inc", "RegName = more");
  game_.Write("folder.inn/x", "");
  CIniFile ini;
  EXPECT_TRUE(
      ParseStart("GameName = main\n"
                 "LoadDLL = { \"first.dll\", \"common.inc\", \"absent.inn\", \"folder.inn\", "
                 "\"OPT\\Extra.INN\", \"last.dll\" }\n"
                 "ViewHeight = 720\n",
                 ini));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_STREQ(ini.GameName(), "common");
  EXPECT_STREQ(ini.RegName(), "more");
  EXPECT_EQ(ini.ViewHeight(), 720);
  EXPECT_EQ(DLLs(ini), (std::vector<std::string>{"first.dll", "c.dll", "e.dll", "last.dll"}));
}

TEST_F(IniFileTest, IncludeFailures) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> files;
    Messages messages;
  };
  // Each case fails with exactly one message, naming the file at fault.
  const Case cases[] = {
      {"missing include", {}, {ReadFailure("a.inc")}},
      {"error inside the include", {{"a.inc", "ViewWidth = x"}}, {SyntaxError("a.inc")}},
      {"missing comma inside the include",
       {{"a.inc", "LoadDLL = { \"gone.inn\" b }"}},
       {MissingComma("a.inc", "b")}},
      {"self include, spelled differently",
       {{"a.inc", "GameName = once LoadDLL = { \"A.INC\" }"}},
       {ParseFailure("A.INC")}},
      {"mutual include",
       {{"a.inc", "LoadDLL = { \"b.inc\" }"}, {"b.inc", "LoadDLL = { \"a.inc\" }"}},
       {ParseFailure("a.inc")}},
      {"cycle through an inn",
       {{"a.inc", "LoadDLL = { \"loop.inn\" }"}, {"loop.inn", "LoadDLL = { \"a.inc\" }"}},
       {ParseFailure("a.inc")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    testsupport::TempFolder folder;
    platform::Paths().SetBaseFolder(folder.path().string());
    folder.Write(kStart, "LoadDLL = { \"first.dll\", \"a.inc\", \"never.dll\" }");
    for (const auto& [name, text] : c.files) folder.Write(name, text);
    CIniFile ini;
    EXPECT_FALSE(ini.Parse(kStart));
    EXPECT_EQ(TakeMessages(), c.messages);
    EXPECT_EQ(DLLs(ini), std::vector<std::string>{"first.dll"});
  }
}

TEST_F(IniFileTest, SameFileTwiceIsNoCycle) {
  game_.Write("a.inc", "LoadDLL = { \"x.dll\" }");
  game_.Write("b.inc", "LoadDLL = { \"a.inc\" }");
  CIniFile ini;
  EXPECT_TRUE(ParseStart("LoadDLL = { \"a.inc\", \"b.inc\", \"a.inc\" }", ini));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(DLLs(ini), (std::vector<std::string>{"x.dll", "x.dll", "x.dll"}));
}

TEST_F(IniFileTest, IncludeDepthLimit) {
  // Start file -> c1.inc -> ... -> cN.inc; each level adds its own library.
  auto writeChain = [&](int levels) {
    game_.Write(kStart, "LoadDLL = { \"c1.inc\" }");
    for (int i = 1; i <= levels; ++i) {
      std::string n = std::to_string(i);
      std::string next = i < levels ? ", \"c" + std::to_string(i + 1) + ".inc\"" : "";
      game_.Write("c" + n + ".inc", "LoadDLL = { \"d" + n + "\"" + next + " }");
    }
  };
  writeChain(CIniFile::kMaxIncludeDepth);
  CIniFile deepest;
  EXPECT_TRUE(deepest.Parse(kStart));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(DLLs(deepest).size(), static_cast<size_t>(CIniFile::kMaxIncludeDepth));

  writeChain(CIniFile::kMaxIncludeDepth + 1);
  CIniFile tooDeep;
  EXPECT_FALSE(tooDeep.Parse(kStart));
  EXPECT_EQ(TakeMessages(), Messages{ParseFailure("c17.inc")});
  EXPECT_EQ(DLLs(tooDeep).size(), static_cast<size_t>(CIniFile::kMaxIncludeDepth));
}

// ---- size ----

// A parse reads at most kMaxParseBytes, the start file's and its includes' together:
// a start file of that size parses, one a byte larger is refused unread (the read
// failure box, and TooLarge), and so is the include that passes what is left, each
// time it is included.
TEST_F(IniFileTest, AParseReadsAMegabyteInAll) {
  constexpr size_t kLimit = CIniFile::kMaxParseBytes;
  const std::string statement = "GameName = big\n";
  const std::string full = statement + std::string(kLimit - statement.size() - 1, ' ') + "\n";
  CIniFile fits;
  EXPECT_TRUE(ParseStart(full, fits));
  EXPECT_STREQ(fits.GameName(), "big");
  EXPECT_FALSE(fits.TooLarge());
  CIniFile over;
  EXPECT_FALSE(ParseStart(full + " ", over));
  EXPECT_EQ(TakeMessages(), Messages{ReadFailure(kStart)});
  EXPECT_TRUE(over.TooLarge());
  ExpectDefaults(over);

  // Half the limit included twice: the second include passes what is left.
  game_.Write("half.inc", "LoadDLL = { \"h.dll\" }" + std::string(kLimit / 2, ' '));
  CIniFile twice;
  EXPECT_FALSE(ParseStart("LoadDLL = { \"half.inc\", \"half.inc\", \"never.dll\" }", twice));
  EXPECT_EQ(TakeMessages(), Messages{ReadFailure("half.inc")});
  EXPECT_TRUE(twice.TooLarge());
  EXPECT_EQ(DLLs(twice), std::vector<std::string>{"h.dll"});
  CIniFile once;
  EXPECT_TRUE(ParseStart("LoadDLL = { \"half.inc\", \"after.dll\" }", once));
  EXPECT_FALSE(once.TooLarge());
  EXPECT_EQ(DLLs(once), (std::vector<std::string>{"h.dll", "after.dll"}));
}

// Once the game is ending a parse stops at its next statement or list item, with no
// box: the start ends there as a clean end.
[[noreturn]] void ParseWhileEnding(const std::string& start) {
  platform::CatchEndSignals();
  std::raise(SIGTERM);
  CIniFile ini;
  const bool parsed = ini.Parse(start);
  const bool quiet = platform::TakeTranscript().empty();
  std::_Exit(!parsed && ini.GaveUp() && !ini.TooLarge() && quiet &&
                     std::string(ini.GameName()).empty()
                 ? 0
                 : 1);
}

TEST_F(IniFileTest, AParseGivesUpOnceTheGameIsEnding) {
  game_.Write(kStart, "GameName = never\nUnknownKey = 1\n");
  CIniFile ini;
  EXPECT_TRUE(ini.Parse(kStart));
  EXPECT_FALSE(ini.GaveUp());
  EXPECT_STREQ(ini.GameName(), "never");
  TakeMessages();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ParseWhileEnding(kStart), ::testing::ExitedWithCode(0), "");
}

}  // namespace
