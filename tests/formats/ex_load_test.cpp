// Text loads into the definition store: folder order, the extension filter, the
// repeated-name checks and their log lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace ex_load_test {
namespace {

std::string Sjis(std::string_view utf8) {
  std::string out;
  EXPECT_TRUE(platform::Utf8ToSjis(utf8, out)) << utf8;
  return out;
}

std::span<const uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class EXLoadTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    common::SetLogViewerSink([this](std::string_view text) {
      std::string line = platform::SjisToUtf8Lossy(text);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      debugLog_.push_back(line);
    });
  }
  void TearDown() override {
    common::SetLogViewerSink(nullptr);
    GameFolderTest::TearDown();
  }
  // Writes a UTF-8 text as Shift-JIS.
  void WriteText(const std::string& relative, std::string_view utf8) {
    game_.Write(relative, Sjis(utf8));
  }
  std::string Utf8Log() const { return platform::SjisToUtf8Lossy(loadLog_); }

  exfile::CEXStore store_;
  std::string loadLog_;
  std::vector<std::string> debugLog_;
};

TEST_F(EXLoadTest, FolderLoadsItsTextFilesInNameOrder) {
  WriteText("EX/b.txt", "B = 2");
  WriteText("EX/Data.TXT", "D = 1.5");
  WriteText("EX/a.txtex", "A = \"文\"");
  WriteText("EX/c.dat", "not ( definition text");
  WriteText("EX/.hidden.txt", "H = 1");
  WriteText("EX/sub/x.txt", "X = 1");
  const std::string expected =
      "1\t2\tD\t1.5\n"
      "2\t3\tA\t\"文\"\n"
      "3\t1\tB\t2\n";
  for (const char* folder : {"EX", "EX\\", "ex"}) {
    SCOPED_TRACE(folder);
    store_.Clear();
    EXPECT_TRUE(store_.ParseTextFolder(folder, &loadLog_));
    EXPECT_EQ(exfile::DumpStore(store_), expected);
    EXPECT_EQ(loadLog_, "");
  }
  store_.Clear();
  EXPECT_TRUE(store_.ParseTextFolder("Missing", &loadLog_));
  EXPECT_TRUE(store_.ParseTextFolder("EX\\sub\\x.txt", &loadLog_));  // a file, not a folder
  EXPECT_EQ(store_.Size(), 0);
}

TEST_F(EXLoadTest, SingleFilesOutsideTheFilterOrUnreadableLoadNothing) {
  WriteText("EX/c.dat", "not ( definition text");
  for (const char* path : {"EX\\c.dat", "EX\\missing.txt", "EX\\none.txtex", "EX"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(store_.ParseTextFile(path, &loadLog_));
    EXPECT_EQ(store_.Size(), 0);
    EXPECT_EQ(loadLog_, "");
  }
}

TEST_F(EXLoadTest, NameRepeatedInALaterFileFailsThereAndStops) {
  WriteText("EX/1.txt", "A = 1 B = 2");
  WriteText("EX/2.txt", "C = 3 A = 4 B = 5 A = 6");
  WriteText("EX/3.txt", "Z = 9");
  EXPECT_FALSE(store_.ParseTextFolder("EX", &loadLog_));
  EXPECT_EQ(Utf8Log(),
            "外部定義ファイルに重複がありました\n"
            "外部定義ファイル【2.txt】の解析に失敗しました\n");
  EXPECT_EQ(debugLog_, (std::vector<std::string>{
                           "外部定義に重複がありました【A】",
                           "外部定義に重複がありました【B】",
                           "外部定義に重複がありました【A】",
                           "外部定義ファイルに重複がありました",
                           "外部定義ファイル【2.txt】の解析に失敗しました",
                       }));
  EXPECT_EQ(store_.FindNode("Z"), 0);
  EXPECT_EQ(store_.FindNode("C"), 3);
  EXPECT_EQ(store_.Size(), 6);  // the second file's nodes stay
}

TEST_F(EXLoadTest, RepeatedColumnAndChildNames) {
  struct Case {
    const char* text;
    bool loads;
  } cases[] = {
      {"T(int a, float a) {1, 2.0;}", false},
      {"T(int a, s(int b, string b)) {1, {2, \"x\";};}", false},
      {"T(int a, s(int a, int b)) {1, {2, 3;};}", true},  // a nested format has its own names
      {"T(int a, s(int b, t(int c, int c))) {1, {2, {3, 4;};};}", false},
      {"G * a = 1 * a = 2", false},
      {"G * a ** x * b ** x", true},  // alike under different parents
      {"G * a ** x ** y * b ** x ** x", false},
      {"G * a ** x = 1 * b G2 * a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText("one.txt", c.text);
    store_.Clear();
    loadLog_.clear();
    debugLog_.clear();
    EXPECT_EQ(store_.ParseTextFile("one.txt", &loadLog_), c.loads);
    EXPECT_EQ(Utf8Log(), c.loads ? "" : "外部定義ファイルに重複がありました\n");
    EXPECT_EQ(debugLog_, c.loads ? std::vector<std::string>{}
                                 : std::vector<std::string>{"外部定義ファイルに重複がありました"});
    const std::string fromFile = exfile::DumpStore(store_);

    // From memory the same result, without the log line.
    store_.Clear();
    loadLog_.clear();
    EXPECT_EQ(store_.ParseTextMemory(BytesOf(Sjis(c.text)), &loadLog_), c.loads);
    EXPECT_EQ(loadLog_, "");
    EXPECT_EQ(exfile::DumpStore(store_), fromFile);
  }
}

TEST_F(EXLoadTest, RepeatedTopLevelNameInMemoryFailsWithoutALoadLogLine) {
  EXPECT_FALSE(store_.ParseTextMemory(BytesOf(Sjis("名 = 1 名 = 2")), &loadLog_));
  EXPECT_EQ(loadLog_, "");
  EXPECT_EQ(debugLog_, std::vector<std::string>{"外部定義に重複がありました【名】"});
  EXPECT_EQ(store_.Size(), 2);
}

TEST_F(EXLoadTest, IncludeInMemoryIncludesNothing) {
  WriteText("common.inc", "X = 1");
  EXPECT_TRUE(store_.ParseTextMemory(BytesOf(Sjis("#include \"common\" A = 2")), &loadLog_));
  EXPECT_EQ(exfile::DumpStore(store_), "1\t1\tA\t2\n");
  EXPECT_EQ(loadLog_, "");

  // The same text from a file includes it.
  WriteText("main.txt", "#include \"common\" A = 2");
  store_.Clear();
  EXPECT_TRUE(store_.ParseTextFile("main.txt", &loadLog_));
  EXPECT_EQ(exfile::DumpStore(store_), "1\t1\tX\t1\n2\t1\tA\t2\n");
}

TEST_F(EXLoadTest, TenThousandDefinitionsCheckedInOnePass) {
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += "N" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  text += "N9999 = 1\n";
  EXPECT_FALSE(store_.ParseTextMemory(BytesOf(text), &loadLog_));
  EXPECT_EQ(debugLog_, std::vector<std::string>{"外部定義に重複がありました【N9999】"});
  EXPECT_EQ(store_.Size(), 10001);
}

// A load of texts asks its stop between the pieces of each file's read, included
// files too, and every 65,536 tokens of each step (tokens made, numerals checked,
// defines applied, items parsed). Given up at any ask it fails with nothing logged,
// in either log; asked nothing true it loads every definition.
TEST_F(EXLoadTest, ALoadGivenUpForTheEndFailsWithNothingLogged) {
  std::string defines;
  for (int i = 0; i < 30000; ++i)
    defines += "#define D" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  WriteText("EX/common.inc", defines + std::string(1 << 20, ' ') + "\n");
  std::string text = "#include \"common\"\n";
  for (int i = 0; i < 30000; ++i)
    text += "N" + std::to_string(i) + " = D" + std::to_string(i) + "\n";
  WriteText("EX/main.txt", text);
  int asks = 0;
  int goOn = -1;  // asks answered false before one answers true; -1: all of them
  const std::function<bool()> stop = [&] { return ++asks > goOn && goOn >= 0; };
  ASSERT_TRUE(store_.ParseTextFolder("EX", &loadLog_, stop));
  EXPECT_EQ(store_.Size(), 30000);
  const int whole = asks;
  EXPECT_GE(whole, 8);
  for (goOn = 0; goOn < whole; ++goOn) {
    SCOPED_TRACE("given up at ask " + std::to_string(goOn + 1));
    asks = 0;
    store_.Clear();
    EXPECT_FALSE(store_.ParseTextFolder("EX", &loadLog_, stop));
    EXPECT_EQ(asks, goOn + 1);
  }
  EXPECT_EQ(loadLog_, "");
  EXPECT_EQ(debugLog_, std::vector<std::string>{});
}

}  // namespace
}  // namespace ex_load_test
