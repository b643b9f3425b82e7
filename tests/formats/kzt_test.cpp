// KZT text tables and KZ2 binary tables through the loader interface, from
// fixtures made by the test-side writers.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "common/main_system.h"
#include "formats/table/kzt_key.h"
#include "formats/table/kzt_loader.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tools/tool.h"
#include "tools/writers/kzt_writer.h"

namespace kzt_test {
namespace {

struct Releaser {
  void operator()(IKZTLoader* loader) const { loader->Release(); }
};
using LoaderHolder = std::unique_ptr<IKZTLoader, Releaser>;

std::string Sjis(const std::string& utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

class KztTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetDebugOutputObserver([this](std::string_view line) { log_.emplace_back(line); });
  }
  void TearDown() override {
    platform::SetDebugOutputObserver(nullptr);
    GameFolderTest::TearDown();
  }

  static LoaderHolder Text() { return LoaderHolder(kzt::CreateKZTLoader(kzt::kTextLoaderGuid)); }
  static LoaderHolder Binary() {
    return LoaderHolder(kzt::CreateKZTLoader(kzt::kBinaryLoaderGuid));
  }

  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    game_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Writes the statements (UTF-8 in the test, Shift-JIS in the file) scrambled.
  void WriteText(const std::string& name, const std::string& utf8) {
    WriteBytes(name, tools::ScrambleKZT(Sjis(utf8)));
  }
  bool LoadText(IKZTLoader* loader, const std::string& utf8) {
    WriteText("t.kzt", utf8);
    log_.clear();
    return loader->Load("t.kzt");
  }
  std::vector<int32_t> Values(IKZTLoader* loader, int32_t link, int32_t count) {
    std::vector<int32_t> values;
    for (int32_t i = 0; i < count; ++i) values.push_back(loader->GetDWORD(link, i));
    return values;
  }

  std::vector<std::string> log_;
};

using V = std::vector<int32_t>;

TEST(KztKey, IsAPermutationThatIsNotTheIdentity) {
  int fixed = 0;
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(kzt::kDescramble[kzt::kScramble[b]], b);
    fixed += kzt::kScramble[b] == b ? 1 : 0;
  }
  EXPECT_LT(fixed, 8);
}

TEST(KztFactory, MakesEitherFormAndNothingElse) {
  LoaderHolder text(kzt::CreateKZTLoader(kzt::kTextLoaderGuid));
  LoaderHolder binary(kzt::CreateKZTLoader(kzt::kBinaryLoaderGuid));
  ASSERT_NE(text, nullptr);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(kzt::CreateKZTLoader(common::kTimerGuid), nullptr);
  EXPECT_EQ(text->AddRef(), 2);
  EXPECT_EQ(text->Release(), 1);
  EXPECT_EQ(text->GetVersion(), -1);
  EXPECT_EQ(binary->GetVersion(), -1);
  EXPECT_EQ(text->Reserved10(nullptr), 0);
}

TEST_F(KztTest, TextStatementsFillTheTable) {
  auto loader = Text();
  ASSERT_TRUE(LoadText(loader.get(),
                       "// a comment with 日本語\n"
                       "Version = 1\n"
                       "NumofLink = 2\n"
                       "NumofDWORD = 3\n"
                       "NumofString = 1\n"
                       "DWORD {\n"
                       "  0, 5, 6, 7\n"
                       "  1, 8\n"
                       "}\n"));
  EXPECT_EQ(loader->GetVersion(), 1);
  EXPECT_EQ(loader->GetNumofLink(), 2);
  EXPECT_EQ(loader->GetNumofDWORD(), 3);
  EXPECT_EQ(loader->GetNumofString(), 1);
  EXPECT_EQ(Values(loader.get(), 0, 3), (V{5, 6, 7}));
  EXPECT_EQ(Values(loader.get(), 1, 3), (V{8, 0, 0}));
  EXPECT_EQ(loader->GetDWORD(0, 3), 0);
  EXPECT_EQ(loader->GetDWORD(2, 0), 0);
  EXPECT_EQ(loader->GetDWORD(-1, 0), 0);
  // The text form sets no strings: they exist, empty.
  ASSERT_NE(loader->GetString(1, 0), nullptr);
  EXPECT_STREQ(loader->GetString(1, 0), "");
  EXPECT_EQ(loader->GetString(1, 1), nullptr);
  EXPECT_TRUE(log_.empty());
}

TEST_F(KztTest, RangesDefaultsAndNamedValues) {
  auto loader = Text();
  ASSERT_TRUE(LoadText(loader.get(),
                       "NumofLink = 4 NumofDWORD = 2\n"
                       "DefaultDWORD[1] = 7\n"
                       "DWORD { [1-3], 9  [2 - 1], 4  3, -1 }\n"
                       "data DWORD { \"a\" = 1 \"b\" = -2 \"名前\" = 3 \"a\" = 4 }\n"
                       "DWORD {}\n"));
  EXPECT_EQ(Values(loader.get(), 0, 2), (V{0, 7}));
  EXPECT_EQ(Values(loader.get(), 1, 2), (V{9, 7}));
  EXPECT_EQ(Values(loader.get(), 2, 2), (V{9, 7}));
  EXPECT_EQ(Values(loader.get(), 3, 2), (V{-1, 7}));
  EXPECT_EQ(loader->GetData("a"), 4);
  EXPECT_EQ(loader->GetData("b"), -2);
  EXPECT_EQ(loader->GetData(Sjis("名前").c_str()), 3);
  EXPECT_EQ(loader->GetData("c"), 0);
}

TEST_F(KztTest, NumofDWORDBeforeNumofLinkLeavesLinksEmpty) {
  auto loader = Text();
  EXPECT_FALSE(LoadText(loader.get(), "NumofDWORD = 3\nNumofLink = 2\nDWORD { 0, 1 }"));
  EXPECT_EQ(log_, std::vector<std::string>{
                      Sjis("KZT解析エラー(3)\nデータの個数がNumofDWORDを超えました")});
  EXPECT_EQ(loader->GetNumofDWORD(), 3);
  EXPECT_EQ(loader->GetDWORD(0, 0), 0);
}

TEST_F(KztTest, LoadReplacesThePreviousTable) {
  auto loader = Text();
  ASSERT_TRUE(
      LoadText(loader.get(),
               "Version = 1 NumofLink = 1 NumofDWORD = 1 DWORD { 0, 5 } data DWORD { \"x\" = 3 }"));
  ASSERT_TRUE(LoadText(loader.get(), "NumofDWORD = 2"));
  EXPECT_EQ(loader->GetVersion(), -1);
  EXPECT_EQ(loader->GetNumofLink(), 0);
  EXPECT_EQ(loader->GetDWORD(0, 0), 0);
  EXPECT_EQ(loader->GetData("x"), 0);
}

struct TextErrorCase {
  const char* name;
  const char* text;
  const char* message;  // UTF-8
};

TEST_F(KztTest, TextErrorsLogTheirMessage) {
  const TextErrorCase cases[] = {
      {"too many values", "NumofLink = 1\nNumofDWORD = 2\nDWORD { 0, 1, 2, 3 }",
       "KZT解析エラー(3)\nデータの個数がNumofDWORDを超えました"},
      {"range past the links", "NumofLink = 4 NumofDWORD = 1 DWORD { [0-4], 1 }",
       "KZT解析エラー(1)\n[0 - 4]の範囲がNumofLinkを超えました"},
      {"link 0 without links", "NumofDWORD = 1\nDWORD { 0, 1 }",
       "KZT解析エラー(2)\n[0]のリンク番号がNumofLinkを超えました"},
      {"link = count", "NumofLink = 2 NumofDWORD = 1\nDWORD {\n 2, 1 }",
       "KZT解析エラー(3)\n[2]のリンク番号がNumofLinkを超えました"},
      {"negative link", "NumofLink = 2 NumofDWORD = 1 DWORD { -1, 1 }",
       "KZT解析エラー(1)\n[-1]のリンク番号がNumofLinkを超えました"},
      {"default index = count", "NumofLink = 2 NumofDWORD = 2 DefaultDWORD[2] = 1",
       "KZT解析エラー(1)\nDefaultDWORD[2]の番号がNumofDWORDを超えました"},
      {"default index negative", "NumofLink = 2 NumofDWORD = 2 DefaultDWORD[-1] = 1",
       "KZT解析エラー(1)\nDefaultDWORD[-1]の番号がNumofDWORDを超えました"},
      {"comma between pairs", "data DWORD { \"a\" = 1, \"b\" = 2 }",
       "KZT解析エラー(1)\n【 data unsigned int 】のキーが文字列ではありません"},
      {"unsigned int not accepted", "data unsigned int { }",
       "KZT解析エラー(1)\n【 data 】の後に【 unsigned int 】がありません"},
      {"token error at a statement", "Version = 1\n#", "KZT解析エラー(2)\nトークン解析エラーです"},
      {"brace at a statement", "}", "t.kzt (1)\n【 } 】解析不能なキーワードです"},
      {"unknown word", "\n\nVersio = 1", "t.kzt (3)\n【 Versio 】解析不能なキーワードです"},
      {"no equals", "Version 1", "KZT解析エラー(1)\n【 Version 】の後に【 = 】がありません"},
      {"number past int32", "Version = 2147483648",
       "KZT解析エラー(1)\n【 Version = 】の後に数値がありません"},
      {"no number after comma", "NumofLink = 1 NumofDWORD = 1 DWORD { 0, }",
       "KZT解析エラー(1)\n【 unsigned int { ..., 】の後に数値がありません"},
      {"entry neither range nor number", "NumofLink = 1 DWORD { x }",
       "KZT解析エラー(1)\n【 unsigned int { ... 】の後に数値がありません"},
      {"range without dash", "NumofLink = 1 DWORD { [0 0] }",
       "KZT解析エラー(1)\n【 unsigned int { ... [nNum1 】の後に【 - 】がありません"},
      {"unclosed key", "data DWORD { \"a = 1 }",
       "KZT解析エラー(1)\n【 data unsigned int 】のキーが文字列ではありません"},
      {"huge link count", "NumofLink = 2000000000",
       "KZT解析エラー(1)\n表の大きさが上限を超えました"},
      {"huge value count", "NumofLink = 1000 NumofDWORD = 2000000000",
       "KZT解析エラー(1)\n表の大きさが上限を超えました"},
  };
  for (const auto& c : cases) {
    auto loader = Text();
    EXPECT_FALSE(LoadText(loader.get(), c.text)) << c.name;
    EXPECT_EQ(log_, std::vector<std::string>{Sjis(c.message)}) << c.name;
  }
}

TEST_F(KztTest, ValuesBeforeAnErrorStay) {
  auto loader = Text();
  EXPECT_FALSE(
      LoadText(loader.get(), "Version = 1 NumofLink = 2 NumofDWORD = 1 DWORD { 0, 4 1, 5, 6 }"));
  EXPECT_EQ(loader->GetVersion(), 1);
  EXPECT_EQ(loader->GetDWORD(0, 0), 4);
  EXPECT_EQ(loader->GetDWORD(1, 0), 5);
}

TEST_F(KztTest, TextVersion2LoadsAndADataTextIsNoFormat) {
  auto loader = Text();
  EXPECT_TRUE(LoadText(loader.get(), "Version = 2"));
  EXPECT_EQ(loader->GetVersion(), 2);
  // A word with printf directives is printed, never interpreted.
  EXPECT_FALSE(LoadText(loader.get(), "\"%s%n%d\""));
  EXPECT_EQ(log_,
            std::vector<std::string>{Sjis("t.kzt (1)\n【 %s%n%d 】解析不能なキーワードです")});
}

TEST_F(KztTest, EmptyOrMissingFileFails) {
  auto loader = Text();
  game_.Write("empty.kzt", "");
  EXPECT_FALSE(loader->Load("empty.kzt"));
  EXPECT_FALSE(loader->Load("missing%s.kzt"));
  EXPECT_EQ(log_, (std::vector<std::string>{
                      Sjis("KZTファイル【 empty.kzt 】読み込みに失敗しました"),
                      Sjis("KZTファイル【 missing%s.kzt 】読み込みに失敗しました")}));
}

TEST_F(KztTest, FileNamesResolveWithoutRegardToCase) {
  WriteText("Data/Sound.KZT", "Version = 1");
  auto loader = Text();
  EXPECT_TRUE(loader->Load("data\\sound.kzt"));
  EXPECT_EQ(loader->GetVersion(), 1);
}

// --- KZ2 ---

tools::Kz2Table TwoByThree() {
  tools::Kz2Table table;
  table.numofLink = 2;
  table.numofDWORD = 3;
  table.values = {1, 2, 3, 4, 5, 6};
  return table;
}

TEST_F(KztTest, Kz2ValuesStringsAndNames) {
  tools::Kz2Table table = TwoByThree();
  table.numofString = 2;
  table.strings = {"a", Sjis("音"), "", "d"};
  table.named = {{"x", 7}, {"y", -8}, {"x", 9}};
  WriteBytes("t.wai", tools::WriteKZ2(table));
  auto loader = Binary();
  ASSERT_TRUE(loader->Load("t.wai"));
  EXPECT_EQ(loader->GetVersion(), 1);
  EXPECT_EQ(Values(loader.get(), 0, 3), (V{1, 2, 3}));
  EXPECT_EQ(Values(loader.get(), 1, 3), (V{4, 5, 6}));
  EXPECT_EQ(loader->GetDWORD(1, 3), 0);
  EXPECT_STREQ(loader->GetString(0, 1), Sjis("音").c_str());
  EXPECT_STREQ(loader->GetString(1, 1), "d");
  EXPECT_EQ(loader->GetString(2, 0), nullptr);
  EXPECT_EQ(loader->GetData("x"), 9);
  EXPECT_EQ(loader->GetData("y"), -8);
}

TEST_F(KztTest, Kz2WithoutLinksReadsNamesAfterTheCounts) {
  tools::Kz2Table table;
  table.numofDWORD = 3;
  table.named = {{"n", 5}};
  WriteBytes("t.wai", tools::WriteKZ2(table));
  auto loader = Binary();
  ASSERT_TRUE(loader->Load("t.wai"));
  EXPECT_EQ(loader->GetData("n"), 5);
  EXPECT_EQ(loader->GetNumofDWORD(), 3);
}

TEST_F(KztTest, Kz2SecondLoadReplacesTheFirst) {
  tools::Kz2Table first = TwoByThree();
  first.named = {{"old", 1}};
  WriteBytes("a.wai", tools::WriteKZ2(first));
  tools::Kz2Table second;
  second.numofLink = 1;
  second.numofDWORD = 1;
  second.values = {9};
  WriteBytes("b.wai", tools::WriteKZ2(second));
  auto loader = Binary();
  ASSERT_TRUE(loader->Load("a.wai"));
  ASSERT_TRUE(loader->Load("b.wai"));
  EXPECT_EQ(loader->GetNumofLink(), 1);
  EXPECT_EQ(loader->GetDWORD(0, 0), 9);
  EXPECT_EQ(loader->GetDWORD(1, 0), 0);
  EXPECT_EQ(loader->GetData("old"), 0);
  // A 0-byte file loads as an empty table.
  game_.Write("empty.wai", "");
  EXPECT_TRUE(loader->Load("empty.wai"));
  EXPECT_EQ(loader->GetVersion(), -1);
  EXPECT_EQ(loader->GetDWORD(0, 0), 0);
}

struct Kz2FailCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool headerMessage;
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// A table's load asks its stop between the pieces of its read and every 65,536
// records or tokens: given up at any ask, it fails with the table empty and nothing
// logged; asked nothing true, it loads all of it.
TEST_F(KztTest, LoadsGivenUpForTheEndLeaveNothingAndLogNothing) {
  tools::Kz2Table binary;
  for (int k = 0; k < 3 * 65536 + 5; ++k) binary.named.emplace_back("n" + std::to_string(k), k);
  WriteBytes("t.wai", tools::WriteKZ2(binary));
  std::string text = "data DWORD {";
  for (int k = 0; k < 70000; ++k) text += " \"k" + std::to_string(k) + "\" = " + std::to_string(k);
  WriteText("t.kzt", text + " }");
  struct Case {
    const char* file;
    const common::GUID& kind;
    int32_t last;  // the last named value's number
  };
  for (const Case& c : {Case{"t.wai", kzt::kBinaryLoaderGuid, 3 * 65536 + 4},
                        Case{"t.kzt", kzt::kTextLoaderGuid, 69999}}) {
    SCOPED_TRACE(c.file);
    int asks = 0;
    int goOn = -1;  // asks answered false before one answers true; -1: all of them
    LoaderHolder loader(kzt::CreateKZTLoader(c.kind, [&] { return ++asks > goOn && goOn >= 0; }));
    log_.clear();
    ASSERT_TRUE(loader->Load(c.file));
    const int whole = asks;
    EXPECT_GE(whole, 3);
    const std::string last = (c.kind == kzt::kTextLoaderGuid ? "k" : "n") + std::to_string(c.last);
    EXPECT_EQ(loader->GetData(last.c_str()), c.last);
    for (goOn = 0; goOn < whole; ++goOn) {
      asks = 0;
      EXPECT_FALSE(loader->Load(c.file));
      EXPECT_EQ(asks, goOn + 1);
      EXPECT_EQ(loader->GetData(last.c_str()), 0);
      EXPECT_EQ(loader->GetData("n0"), 0);
      EXPECT_EQ(common::LastRefusal(), "KZT: given up, the game is ending");
    }
    EXPECT_TRUE(log_.empty()) << log_.front();
  }
}

TEST_F(KztTest, Kz2RefusesDamagedFiles) {
  tools::Kz2Table withStrings = TwoByThree();
  withStrings.numofString = 1;
  withStrings.strings = {"one", "two"};
  tools::Kz2Table longMagic;
  longMagic.magic = "KZ2X";
  tools::Kz2Table hugeLinks;
  hugeLinks.numofLink = 0x7FFFFFFF;
  hugeLinks.numofDWORD = 0x7FFFFFFF;
  tools::Kz2Table manyEmptyLinks;
  manyEmptyLinks.numofLink = 0x7FFFFFFF;
  tools::Kz2Table manyStrings;
  manyStrings.numofLink = 1000;
  manyStrings.numofString = 1000;
  const Kz2FailCase cases[] = {
      {"ends inside the strings", Cut(tools::WriteKZ2(withStrings), 2), false},
      {"ends inside the values", Cut(tools::WriteKZ2(TwoByThree()), 1), false},
      {"ends inside the counts", Cut(tools::WriteKZ2(TwoByThree()), 25), false},
      {"no NUL at all", {'K', 'Z', '2'}, false},
      {"longer magic", tools::WriteKZ2(longMagic), true},
      {"values the file cannot hold", tools::WriteKZ2(hugeLinks), false},
      {"links past the cap", tools::WriteKZ2(manyEmptyLinks), false},
      {"strings the file cannot hold", tools::WriteKZ2(manyStrings), false},
  };
  for (const auto& c : cases) {
    WriteBytes("bad.wai", c.bytes);
    auto loader = Binary();
    log_.clear();
    EXPECT_FALSE(loader->Load("bad.wai")) << c.name;
    const std::vector<std::string> expected =
        c.headerMessage ? std::vector<std::string>{Sjis("bad.wai\nヘッダエラー")}
                        : std::vector<std::string>{};
    EXPECT_EQ(log_, expected) << c.name;
  }
  auto loader = Binary();
  log_.clear();
  EXPECT_FALSE(loader->Load("missing.wai"));
  EXPECT_EQ(log_,
            std::vector<std::string>{Sjis("KZTファイル【 missing.wai 】読み込みに失敗しました")});
}

int RunKzt(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  return tools::Kzt(static_cast<int>(argv.size()), argv.data());
}

TEST_F(KztTest, ToolPacksAndDumpsBothForms) {
  const std::string plain =
      game_
          .Write("plain.txt",
                 "Version = 1 NumofLink = 2 NumofDWORD = 2\nDWORD { [0-1], 3 1, 4, 5 }\n")
          .string();
  const std::string packed = (game_.path() / "t.kzt").string();
  ASSERT_EQ(RunKzt({"kzt", "pack", plain, "-o", packed}), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunKzt({"kzt", "dump", packed}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Form = text\nVersion = 1\nNumofLink = 2\nNumofDWORD = 2\nNumofString = 0\n"
            "link 0: 3 0\nlink 1: 4 5\n");

  tools::Kz2Table table = TwoByThree();
  table.numofString = 1;
  table.strings = {"s", Sjis("音")};
  table.named = {{"k", -1}};
  WriteBytes("t.wai", tools::WriteKZ2(table));
  testing::internal::CaptureStdout();
  EXPECT_EQ(RunKzt({"kzt", "dump", (game_.path() / "t.wai").string()}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Form = KZ2\nVersion = 1\nNumofLink = 2\nNumofDWORD = 3\nNumofString = 1\n"
            "link 0: 1 2 3 \"s\"\nlink 1: 4 5 6 \"音\"\ndata \"k\" = -1\n");

  testing::internal::CaptureStdout();
  EXPECT_EQ(RunKzt({"kzt", "unpack", packed}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), game_.Read("plain.txt"));
  game_.Write("bad.kzt", "x");
  EXPECT_EQ(RunKzt({"kzt", "dump", (game_.path() / "bad.kzt").string()}), 1);
  EXPECT_EQ(RunKzt({"kzt", "dump"}), 2);
}

}  // namespace
}  // namespace kzt_test
