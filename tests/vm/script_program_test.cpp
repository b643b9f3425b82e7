// The code-image loader: header, inflation, every chunk, the checks made after
// the chunks, and the failure messages.
#include "vm/program/script_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_support.h"
#include "tests/vm/code_image_builder.h"
#include "vm/program/opcodes.h"

namespace {

using codeimage::Arg;
using codeimage::CBodyMaker;
using codeimage::Op;
using codeimage::PackImage;
using trov3vm::CScriptProgram;

std::string LossySjis(std::string_view utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

std::string HeaderMessage() {
  return LossySjis(
      "Ｔｖｂファイル【 code.tvb "
      "】\nの解析に失敗しました\n旧バージョンのファイルの可能性があります");
}
std::string InflateMessage() {
  return LossySjis("Ｔｖｂファイル【 code.tvb 】\nの展開に失敗しました");
}
std::string ChunkMessage() {
  return LossySjis("Ｔｖｂファイル【 code.tvb 】でチャンク解析に失敗しました");
}

class ScriptProgramTest : public testsupport::GameFolderTest {
 protected:
  bool LoadBytes(const std::vector<uint8_t>& file, trov3vm::ILibraryBinder* binder = nullptr) {
    return program_.LoadFromBytes("code.tvb", file.data(), file.size(), binder);
  }
  bool LoadBody(const CBodyMaker& body, trov3vm::ILibraryBinder* binder = nullptr) {
    return LoadBytes(PackImage(body.out.bytes), binder);
  }
  // Fails the test unless exactly one box with this text was shown.
  void ExpectOneMessage(const std::string& text) {
    const auto messages = TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], text) << platform::SjisToUtf8Lossy(messages[0]);
  }

  CScriptProgram program_;
};

TEST_F(ScriptProgramTest, HeaderAndInflationFailures) {
  const std::vector<uint8_t> good = PackImage(CBodyMaker().Tag("VERS").Int(6).out.bytes);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string message;
  };
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> f = good;
    std::copy(bytes.begin(), bytes.end(), f.begin() + at);
    return f;
  };
  std::vector<uint8_t> corrupt = good;
  corrupt[corrupt.size() - 1] ^= 0xFF;  // the Adler-32 no longer matches
  std::vector<uint8_t> headerOnly(good.begin(), good.begin() + 16);
  headerOnly[12] = 0;  // packed size 0

  const Case cases[] = {
      {"15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 15), HeaderMessage()},
      {"bad magic", with(0, {'O', 'D', '3'}), HeaderMessage()},
      {"non-zero word at 4", with(4, {0, 0, 0, 1}), HeaderMessage()},
      {"packed size beyond the file", with(12, {0xFF, 0, 0, 0}), InflateMessage()},
      {"corrupt stream", corrupt, InflateMessage()},
      {"header only, packed size 0", headerOnly, InflateMessage()},
      {"unpacked size too small", with(8, {1, 0, 0, 0}), InflateMessage()},
      // Checked before allocating: zlib cannot inflate that far.
      {"unpacked size 4 GiB", with(8, {0xFF, 0xFF, 0xFF, 0xFF}), InflateMessage()},
      {"unpacked size above the zlib ratio", with(8, {0, 0, 0x10, 0}), InflateMessage()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CScriptProgram program;
    EXPECT_FALSE(program.LoadFromBytes("code.tvb", c.file.data(), c.file.size(), nullptr));
    ExpectOneMessage(c.message);
  }
}

TEST_F(ScriptProgramTest, ByteThreeIsFreeAndAnEmptyBodyLoads) {
  std::vector<uint8_t> file = PackImage({});
  file[3] = 0xA5;
  EXPECT_TRUE(LoadBytes(file));
  EXPECT_TRUE(TakeMessages().empty());
  EXPECT_EQ(program_.mainFunction, -1);
  EXPECT_EQ(program_.gameVersion, 100);
  ASSERT_EQ(program_.frameLayouts.size(), 1u);  // the globals only
  EXPECT_EQ(program_.frameLayouts[0].kind, trov3vm::FrameLayout::kGlobals);
}

TEST_F(ScriptProgramTest, LoadReadsTheFileAndReportsAMissingOne) {
  const auto image = PackImage({});
  game_.Write("code.tvb",
              std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
  EXPECT_TRUE(program_.Load("code.tvb", nullptr));
  CScriptProgram missing;
  EXPECT_FALSE(missing.Load("nothing.tvb", nullptr));
  ExpectOneMessage(LossySjis("Ｔｖｂファイル【 nothing.tvb 】\nの読み込みに失敗しました"));
}

TEST_F(ScriptProgramTest, StrayBytesAfterTheLastChunk) {
  for (size_t stray = 1; stray <= 3; ++stray) {
    SCOPED_TRACE(stray);
    CBodyMaker body;
    body.Tag("VERS").Int(6).Tag(std::string_view("CODE", stray));
    CScriptProgram program;
    const auto file = PackImage(body.out.bytes);
    EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
    ExpectOneMessage(ChunkMessage());
  }
}

TEST_F(ScriptProgramTest, UnknownTagIsNamedUpToItsFirstNul) {
  EXPECT_FALSE(LoadBody(CBodyMaker().Tag("XXXX").Int(0)));
  ExpectOneMessage(
      LossySjis("Ｔｖｂファイル【 code.tvb 】の中に解析不能なチャンク【 XXXX 】が現れました"));
  CScriptProgram program;
  const auto file = PackImage(CBodyMaker().Tag(std::string_view("AB\0D", 4)).out.bytes);
  EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
  ExpectOneMessage(
      LossySjis("Ｔｖｂファイル【 code.tvb 】の中に解析不能なチャンク【 AB 】が現れました"));
}

TEST_F(ScriptProgramTest, OnlyVersionSixIsAccepted) {
  EXPECT_FALSE(LoadBody(CBodyMaker().Tag("VERS").Int(5)));
  ExpectOneMessage(LossySjis("このTVBファイルのバージョン【 5 】は対応していません"));
}

TEST_F(ScriptProgramTest, InitialValueOfAnInvalidTypeStopsAtThatRecord) {
  for (int32_t type : {13, 31, 63}) {
    SCOPED_TRACE(type);
    CBodyMaker body;
    body.Tag("GSET").Int(3).Int(0).Int(10).Int(7).Int(1).Int(type).Int(0).Int(2).Int(10).Int(8);
    CScriptProgram program;
    const auto file = PackImage(body.out.bytes);
    EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
    ExpectOneMessage(LossySjis("グローバル変数初期化情報内に無効な型【 " + std::to_string(type) +
                               " 】が現れました"));
    ASSERT_EQ(program.initialValues.size(), 1u);
    EXPECT_EQ(program.initialValues[0].intValue, 7);
  }
}

TEST_F(ScriptProgramTest, StringSwitchKeyMustNameAStringConstant) {
  auto body = [](int32_t key) {
    CBodyMaker b;
    b.Code({Op(trov3vm::OP_RETURN), Op(trov3vm::OP_RETURN)});
    b.Strings("STR0", {"a", "b"});
    b.Tag("SWI0").Int(1).Int(4).Int(-1).Int(1).Int(key).Int(2);
    return b;
  };
  EXPECT_TRUE(LoadBody(body(1)));
  int32_t target = 0;
  EXPECT_TRUE(program_.switchTables[0].FindString("b", target));
  EXPECT_EQ(target, 2);
  for (int32_t key : {2, -1}) {
    SCOPED_TRACE(key);
    CScriptProgram program;
    const auto file = PackImage(body(key).out.bytes);
    EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
    ExpectOneMessage(LossySjis("switchテーブル生成に失敗しました"));
  }
}

// One library record whose functions take the given numbers of parameters.
void Library(CBodyMaker& b, std::string_view name, std::initializer_list<int32_t> counts) {
  b.Str(name).Int(static_cast<int32_t>(counts.size()));
  int n = 0;
  for (int32_t count : counts) {
    b.Str("F" + std::to_string(n++)).Int(10).Int(count);
    for (int32_t i = 0; i < count; ++i) b.Str("p").Int(10);
  }
}

TEST_F(ScriptProgramTest, LibraryFunctionsTakeAtMost26Parameters) {
  CBodyMaker ok;
  ok.Tag("HLL0").Int(1);
  Library(ok, "Lib", {0, 26});
  EXPECT_TRUE(LoadBody(ok));
  ASSERT_NE(program_.GetLibraryFunction(0, 1), nullptr);
  EXPECT_EQ(program_.GetLibraryFunction(0, 1)->argumentTypes.size(), 26u);

  CBodyMaker over;
  over.Tag("HLL0").Int(2);
  Library(over, "A", {27, 1, 30});
  Library(over, "B", {27});
  CScriptProgram program;
  const auto file = PackImage(over.out.bytes);
  EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
  ExpectOneMessage(
      "HLL [A] Function [F0] Over NumofParameter [27]\n"
      "HLL [A] Function [F2] Over NumofParameter [30]\n"
      "HLL [B] Function [F0] Over NumofParameter [27]\n");
}

TEST_F(ScriptProgramTest, ShortRecordsAndImpossibleCountsFailWithoutAMessage) {
  const CBodyMaker cases[] = {
      CBodyMaker().Tag("FUNC").Int(1).Int(0).Str("f"),
      CBodyMaker().Tag("FUNC").Int(0x7FFFFFFF),
      // one variable record claimed, none there
      CBodyMaker().Tag("FUNC").Int(1).Int(0).Str("f").Int(0).Int(0).Int(-1).Int(0).Int(1).Int(0),
      CBodyMaker().Tag("STRT").Int(0x10000000).Str("s"),
      CBodyMaker().Tag("MSG0").Int(-1).Str("one"),
      CBodyMaker().Tag("CODE").Int(0x7FFFFFF0),
      CBodyMaker().Tag("GLOB").Int(1000000),
      CBodyMaker().Tag("HLL0").Int(1).Str("L").Int(1).Str("f").Int(10).Int(0x40000000),
      CBodyMaker().Tag("SWI0").Int(1).Int(2).Int(-1).Int(0x20000000),
      CBodyMaker().Tag("MAIN").Raw({1, 2}),
  };
  int i = 0;
  for (const CBodyMaker& body : cases) {
    SCOPED_TRACE(i++);
    CScriptProgram program;
    const auto file = PackImage(body.out.bytes);
    EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
    EXPECT_TRUE(TakeMessages().empty());
  }
}

TEST_F(ScriptProgramTest, RepeatedMessageTableWithCountZeroKeepsTheFirst) {
  ASSERT_TRUE(LoadBody(CBodyMaker().Strings("MSG0", {"a", "b"}).Strings("MSG0", {})));
  EXPECT_EQ(program_.GetMessageCount(), 2);
  EXPECT_STREQ(program_.GetMessage(1), "b");
  CScriptProgram replaced;
  const auto file =
      PackImage(CBodyMaker().Strings("MSG0", {"a", "b"}).Strings("MSG0", {"c"}).out.bytes);
  ASSERT_TRUE(replaced.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
  EXPECT_EQ(replaced.GetMessageCount(), 1);
  EXPECT_STREQ(replaced.GetMessage(0), "c");
  EXPECT_EQ(replaced.GetMessage(1), nullptr);
}

TEST_F(ScriptProgramTest, GroupIndexOnlyAfterAVersionChunk) {
  CBodyMaker before;
  before.Tag("GLOB").Int(1).Variable({"g", 10}).Tag("VERS").Int(6);
  ASSERT_TRUE(LoadBody(before));
  ASSERT_EQ(program_.globals.size(), 1u);
  EXPECT_EQ(program_.globals[0].groupIndex, -1);

  CScriptProgram after;
  CBodyMaker b;
  b.Tag("VERS").Int(6).Strings("OBJG", {"", "menu"}).Tag("GLOB").Int(2);
  b.Variable({"g", 10}).Int(1).Variable({"h", 12}).Int(-1);
  const auto file = PackImage(b.out.bytes);
  ASSERT_TRUE(after.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr));
  EXPECT_EQ(after.globals[0].groupIndex, 1);
  EXPECT_EQ(after.globals[1].groupIndex, -1);
  EXPECT_EQ(after.FindGroup("menu"), 1);
  EXPECT_EQ(after.FindGroup(""), -1);  // even though group 0 is named ""
}

// Everything a program can carry, read back field by field.
TEST_F(ScriptProgramTest, ReadsEveryChunk) {
  CBodyMaker b;
  b.Tag("VERS").Int(6).Tag("KEYC").Int(1234).Tag("GVER").Int(250);
  b.Tag("MAIN").Int(1).Tag("MSGF").Int(0).Tag("OJMP").Int(1);
  b.Tag("FUNC").Int(2);
  b.Function(0, "0", 1, {{"x", 10}, {"tmp", 12}});
  b.Function(4, "Main", 0);
  b.Tag("FNCT").Int(0).Int(1).Str("ft").Int(10).Int(-1).Int(1).Int(1).Variable({"a", 10});
  b.Tag("DELG").Int(0).Int(1).Str("dg").Int(0).Int(-1).Int(0).Int(-5);
  b.Tag("STRT").Int(1).Str("Point").Int(-1).Int(-1).Int(2).Variables({{"x", 10}, {"y", 11}});
  b.Tag("GLOB").Int(2).Variable({"g", 10}).Int(-1).Variable({"s", 12}).Int(-1);
  b.Tag("GSET").Int(3).Int(0).Int(10).Int(5).Int(1).Int(12).Str("hi").Int(0).Int(11).Float(1.5f);
  b.Tag("HLL0").Int(1).Str("Math").Int(1).Str("Sqrt").Int(11).Int(1).Str("v").Int(11);
  b.Tag("SWI0").Int(1).Int(2).Int(4).Int(2).Int(7).Int(0).Int(7).Int(4);  // key 7 twice
  b.Strings("STR0", {"s0"}).Strings("FNAM", {"main.zs", "lib.zs"});
  b.Code({Op(trov3vm::OP_PUSH), Arg(1), Op(trov3vm::OP_RETURN), Op(trov3vm::OP_RETURN)});
  ASSERT_TRUE(LoadBody(b));
  EXPECT_TRUE(TakeMessages().empty());

  const CScriptProgram& p = program_;
  EXPECT_EQ(p.code.size, 10u);
  EXPECT_EQ(p.formatVersion, 6);
  EXPECT_EQ(p.debugKey, 1234);
  EXPECT_EQ(p.gameVersion, 250);
  EXPECT_EQ(p.mainFunction, 1);
  EXPECT_EQ(p.messageFunction, 0);
  EXPECT_EQ(p.jumpFunction, 1);
  ASSERT_EQ(p.functions.size(), 2u);
  EXPECT_EQ(p.functions[0].variableCount, 2);
  EXPECT_EQ(p.functions[0].variables[1].type, 12);
  EXPECT_EQ(p.functions[1].number, 1);
  EXPECT_EQ(p.FindFunctionIndex("0"), 0);
  int32_t number = -1;
  EXPECT_TRUE(p.FindFunction("Main", number));
  EXPECT_EQ(number, 1);
  EXPECT_FALSE(p.FindFunction("main", number));
  ASSERT_EQ(p.functypes.size(), 1u);
  EXPECT_EQ(p.functypes[0].address, 0);
  EXPECT_EQ(p.delegateTypes[0].variableCount, 0);  // a negative count means none
  const trov3vm::StructRecord* point = p.FindStruct("Point");
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->FindMember("y"), 1);
  EXPECT_EQ(point->FindMember("z"), -1);
  ASSERT_EQ(p.initialValues.size(), 3u);
  EXPECT_EQ(p.initialValues[1].stringValue, "hi");
  EXPECT_EQ(p.initialValues[2].floatValue, 1.5f);
  EXPECT_EQ(p.GetLibraryFunction(0, 0)->name, "Sqrt");
  EXPECT_EQ(p.GetLibraryFunction(0, 0)->argumentTypes, std::vector<int32_t>{11});
  EXPECT_EQ(p.GetLibraryFunction(0, 1), nullptr);
  EXPECT_EQ(p.GetLibraryFunction(1, 0), nullptr);
  ASSERT_EQ(p.switchTables[0].intCases.size(), 1u);
  EXPECT_EQ(p.switchTables[0].intCases.at(7), 4);  // the later case wins
  std::string file;
  EXPECT_TRUE(p.GetFileName(1, file));
  EXPECT_EQ(file, "lib.zs");
  EXPECT_FALSE(p.GetFileName(2, file));
  EXPECT_EQ(p.functionList.GetNumof(), 2);
  EXPECT_STREQ(p.functionList.GetName(1), "Main");
  EXPECT_EQ(p.functionList.Find("0"), 0);
}

// Offsets and argument counts the VM later trusts are checked once the whole body
// is read (the code may come after the functions).
TEST_F(ScriptProgramTest, MalformedCodeReferencesFailTheLoad) {
  using trov3vm::OP_JUMP;
  using trov3vm::OP_PUSH;
  using trov3vm::OP_RETURN;
  struct Case {
    const char* what;
    CBodyMaker body;
    bool loads;
  };
  auto code = [](std::initializer_list<CBodyMaker::Word> words) {
    CBodyMaker b;
    b.Code(words);
    return b;
  };
  auto functionAt = [](int32_t address, int32_t argc, int vars) {
    CBodyMaker b;
    b.Tag("FUNC").Int(1).Int(address).Str("f").Int(0).Int(0).Int(-1).Int(argc).Int(vars).Int(0);
    for (int i = 0; i < vars; ++i) b.Variable({"v", 10});
    b.Code({Op(OP_RETURN), Op(OP_RETURN)});
    return b;
  };
  auto switchTo = [](int32_t fallback, int32_t target) {
    CBodyMaker b;
    b.Tag("SWI0").Int(1).Int(2).Int(fallback).Int(1).Int(0).Int(target);
    b.Code({Op(OP_RETURN), Op(OP_RETURN)});
    return b;
  };
  const Case cases[] = {
      {"jump to the last instruction", code({Op(OP_JUMP), Arg(6), Op(OP_RETURN)}), true},
      {"jump to the end", code({Op(OP_JUMP), Arg(8), Op(OP_RETURN)}), false},
      {"jump backwards out", code({Op(OP_JUMP), Arg(-1)}), false},
      {"operand cut short", code({Op(OP_RETURN), Op(OP_PUSH), Op(1)}), false},
      {"half an opcode", CBodyMaker().Tag("CODE").Int(3).Raw({47, 0, 47}), false},
      {"nothing is decoded past an undefined opcode",
       code({Op(OP_RETURN), Op(71), Op(OP_JUMP), Arg(-100), Op(OP_PUSH)}), true},
      {"function inside the code", functionAt(2, 0, 0), true},
      {"function at the end of the code", functionAt(4, 0, 0), false},
      {"function before the code", functionAt(-2, 0, 0), false},
      {"function without code anywhere", CBodyMaker().Tag("FUNC").Int(1).Function(100, "f", 0),
       true},
      {"256 argument words", functionAt(0, 256, 256), true},
      {"257 argument words", functionAt(0, 257, 257), false},
      {"more arguments than variables", functionAt(0, 2, 1), false},
      {"negative argument count", functionAt(0, -1, 0), false},
      {"functype with more arguments than variables",
       CBodyMaker().Tag("FNCT").Int(0).Int(1).Str("t").Int(0).Int(-1).Int(1).Int(0), false},
      {"switch without default", switchTo(-1, 2), true},
      {"switch default outside", switchTo(4, 2), false},
      {"switch case outside", switchTo(-1, 4), false},
      {"switch case negative", switchTo(0, -2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CScriptProgram program;
    const auto file = PackImage(c.body.out.bytes);
    EXPECT_EQ(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr), c.loads);
    if (c.loads) {
      EXPECT_TRUE(TakeMessages().empty());
    } else {
      ExpectOneMessage(ChunkMessage());
    }
  }
}

class CountingBinder final : public trov3vm::ILibraryBinder {
 public:
  bool BindLibraries(CScriptProgram& program) override {
    ++calls;
    switchesBuilt = !program.switchTables.empty() && !program.switchTables[0].stringCases.empty();
    layoutsBuilt = !program.frameLayouts.empty();
    return answer;
  }
  bool answer = true;
  int calls = 0;
  bool switchesBuilt = false;
  bool layoutsBuilt = true;
};

TEST_F(ScriptProgramTest, BinderRunsAfterTheSwitchesAndBeforeTheLayouts) {
  auto body = [] {
    CBodyMaker b;
    b.Code({Op(trov3vm::OP_RETURN)}).Strings("STR0", {"k"});
    b.Tag("SWI0").Int(1).Int(4).Int(-1).Int(1).Int(0).Int(0);
    b.Tag("FUNC").Int(1).Function(0, "f", 0);
    return b;
  };
  CountingBinder binder;
  EXPECT_TRUE(LoadBody(body(), &binder));
  EXPECT_EQ(binder.calls, 1);
  EXPECT_TRUE(binder.switchesBuilt);
  EXPECT_FALSE(binder.layoutsBuilt);

  CountingBinder refusing;
  refusing.answer = false;
  CScriptProgram program;
  const auto file = PackImage(body().out.bytes);
  EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), &refusing));
  EXPECT_EQ(refusing.calls, 1);
  EXPECT_TRUE(program.frameLayouts.empty());

  // A malformed image never reaches the binder.
  CountingBinder unused;
  CScriptProgram bad;
  const auto badFile = PackImage(CBodyMaker().Tag("VERS").Int(5).out.bytes);
  EXPECT_FALSE(bad.LoadFromBytes("code.tvb", badFile.data(), badFile.size(), &unused));
  EXPECT_EQ(unused.calls, 0);
}

// A load asks its stop between the steps of its inflate and every 65,536 records of
// its chunks (messages, strings, functions...): given up at any ask it fails with no
// box, and asked nothing true it loads every record.
TEST_F(ScriptProgramTest, ALoadGivenUpForTheEndFailsWithoutABox) {
  CBodyMaker body;
  body.Tag("MSG0").Int(3 * 65536 + 7);
  for (int k = 0; k < 3 * 65536 + 7; ++k) body.Str("m" + std::to_string(k));
  body.Tag("STR0").Int(70000);
  for (int k = 0; k < 70000; ++k) body.Str("s" + std::to_string(k));
  const std::vector<uint8_t> file = PackImage(body.out.bytes);
  int asks = 0;
  int goOn = -1;  // asks answered false before one answers true; -1: all of them
  const std::function<bool()> stop = [&] { return ++asks > goOn && goOn >= 0; };
  ASSERT_TRUE(program_.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr, stop));
  EXPECT_EQ(program_.messages.offsets.size(), 3u * 65536 + 7);
  EXPECT_STREQ(program_.stringConstants.Get(69999), "s69999");
  const int whole = asks;
  EXPECT_GE(whole, 5);  // the inflate's, and four of the records'
  for (goOn = 0; goOn < whole; ++goOn) {
    SCOPED_TRACE("given up at ask " + std::to_string(goOn + 1));
    asks = 0;
    CScriptProgram program;
    EXPECT_FALSE(program.LoadFromBytes("code.tvb", file.data(), file.size(), nullptr, stop));
    EXPECT_EQ(asks, goOn + 1);
  }
  EXPECT_EQ(TakeMessages(), std::vector<std::string>{});
}

}  // namespace
