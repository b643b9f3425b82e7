// String instructions and the script formatter, run as assembled programs; the
// formatter's bounds are also checked through its C++ function.
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sjis.h"
#include "tests/vm/instruction_fixture.h"
#include "tests/vm/sjis_text_model.h"
#include "vm/exec/instructions/script_format.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Shift-JIS bytes of the texts the cases use. C_REF and C_ASSIGN consume their
// string without releasing it, so those cases DUP it and release it themselves.
const std::string kA = "\x82\xA0";                    // あ
const std::string kAIU = "\x82\xA0\x82\xA2\x82\xA4";  // あいう

// The assembler takes \xNN escapes; everything else is ASCII here.
std::string Quote(const std::string& bytes) {
  std::string out = "\"";
  static const char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out + "\"";
}

std::string Push(const std::string& bytes) {
  return "  S_PUSH " + Quote(bytes) + "\n";
}
std::string Two(const std::string& a, const std::string& b, const char* op) {
  return Push(a) + Push(b) + "  " + op + "\n";
}
std::string Mod(const std::string& format, int32_t value, int32_t type) {
  return Push(format) + "  PUSH " + std::to_string(value) + "\n  PUSH " + std::to_string(type) +
         "\n  S_MOD\n";
}
std::string ModFloat(const std::string& format, const char* value) {
  return Push(format) + "  F_PUSH " + value + "\n  PUSH 3\n  S_MOD\n";
}
std::string ModString(const std::string& format, const std::string& value) {
  return Push(format) + Push(value) + "  PUSH 4\n  S_MOD\n";
}

// The global string g holds あいう, set by the program's first lines.
constexpr char kStringGlobal[] = ".global string g\n";
std::string SetG(const std::string& text) {
  return "  PUSH_GLOBALPAGE\n  PUSH global:g\n  REF\n" + Push(text) + "  S_ASSIGN\n  S_POP\n";
}
const std::string kG = "  PUSH_GLOBALPAGE\n  PUSH global:g\n";

class StringOpsTest : public InstructionTest {
 protected:
  // Each body leaves one word; r<i> receives it.
  void RunCases(const std::vector<std::string>& bodies, const std::string& prologue = "") {
    std::string program = prologue;
    for (size_t i = 0; i < bodies.size(); ++i) {
      program += ResultSlot(static_cast<int>(i)) + bodies[i] + "  ASSIGN\n  POP\n";
    }
    RunToExit(MainProgram(kStringGlobal, program, static_cast<int>(bodies.size())));
  }

  std::string TextResult(int k) {
    const trov3vm::VMPage* page = vm().Memory().GetPage(Result(k));
    if (page == nullptr || page->kind != trov3vm::kStringPage) {
      ADD_FAILURE() << "r" << k << " is not a string page";
      return {};
    }
    return page->GetString();
  }
};

struct IntCase {
  std::string body;
  int32_t expected;
};

TEST_F(StringOpsTest, MeasuresComparesFindsAndConverts) {
  const std::vector<IntCase> cases = {
      {kG + "  S_LENGTH\n", 3},
      {kG + "  S_LENGTHBYTE\n", 6},
      {Push("\x80"
            "a") +
           "  S_LENGTH2\n",
       2},  // 0x80 is a character of its own
      {Push(kAIU) + "  S_LENGTHBYTE2\n", 6},
      {Push("") + "  S_EMPTY\n", 1},
      {Push("a") + "  S_EMPTY\n", 0},
      {Two("B", "a", "S_LT"), 1},  // byte order, not case
      {Two("abc", "ab", "S_GT"), 1},
      {Two("ab", "abc", "S_GT"), 0},
      {Two("abc", "abc", "S_LTE"), 1},
      {Two("a", "b", "S_GTE"), 0},
      {Two(kA, "z", "S_GT"), 1},  // unsigned bytes
      {Two("abc", "abc", "S_EQ"), 1},
      {Two("abc", "abd", "S_EQ"), 0},
      {Two("abc", "abd", "S_NE"), 1},
      {Two("abcabc", "c", "S_FIND"), 2},
      {Two(kA + "a", "a", "S_FIND"), 1},  // a character index, not a byte offset
      {Two("", "", "S_FIND"), -1},
      {Two("abc", "", "S_FIND"), 0},
      {Two("abc", "x", "S_FIND"), -1},
      {Two("ab", "abc", "S_FIND"), -1},
      {Two("\x83\x41", "A", "S_FIND"), -1},                  // a trail byte is no character start
      {Push("\x82\x50\x82\x51\x82\x52") + "  STOI\n", 123},  // １２３
      {Push(" -45x") + "  STOI\n", -45},
      {Push("abc") + "  STOI\n", 0},
      {Push("+") + "  STOI\n", 0},
      {Push("2147483647") + "  STOI\n", kMax},
      {Push("99999999999") + "  STOI\n", kMax},  // saturates
      {Push("-2147483648") + "  STOI\n", kMin},
      {Push("-99999999999") + "  STOI\n", kMin},
      {Push(kA) + "  DUP\n  PUSH 0\n  C_REF\n  SWAP\n  S_POP\n", 41090},
      {Push(kA) + "  DUP\n  PUSH 1\n  C_REF\n  SWAP\n  S_POP\n", 0},
      {Push(kA) + "  DUP\n  PUSH -1\n  C_REF\n  SWAP\n  S_POP\n", 41090},
      {Push("ab") + "  DUP\n  PUSH 1\n  PUSH 41090\n  C_ASSIGN\n  SWAP\n  S_POP\n", 41090},
  };
  std::vector<std::string> bodies;
  for (const IntCase& c : cases) bodies.push_back(c.body);
  RunCases(bodies, SetG(kAIU));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Result(static_cast<int>(i)), cases[i].expected) << "case " << i << cases[i].body;
  }
}

struct TextCase {
  std::string body;
  std::string expected;
};

TEST_F(StringOpsTest, MakesTemporaryTexts) {
  const std::string k4 = kAIU + "\x82\xA6";  // あいうえ
  const std::vector<TextCase> cases = {
      {Two("ab", "cd", "S_ADD"), "abcd"},
      {"  PUSH -12\n  I_STRING\n", "-12"},
      {"  PUSH -2147483648\n  I_STRING\n", "-2147483648"},
      {Push(k4) + "  PUSH 1\n  PUSH 2\n  S_GETPART\n", "\x82\xA2\x82\xA4"},
      {Push(k4) + "  PUSH 9\n  PUSH 2\n  S_GETPART\n", ""},
      {Push("abc") + "  PUSH -5\n  PUSH 2\n  S_GETPART\n", "ab"},
      {Push("x") + "  DUP\n  PUSH 41090\n  S_PUSHBACK2\n", "x" + kA},
      {Push("x") + "  DUP\n  PUSH -191\n  S_PUSHBACK2\n", "x\x41"},  // low byte only
      {Push("a" + kA) + "  DUP\n  S_POPBACK2\n", "a"},
      {Push("a\x82") + "  DUP\n  S_POPBACK2\n", "a"},  // a lone lead byte goes alone
      {Push("") + "  DUP\n  S_POPBACK2\n", ""},
      {Push("a" + kA + "b") + "  DUP\n  PUSH 1\n  PUSH 0\n  S_ERASE2\n", "ab"},
      {Push("ab") + "  DUP\n  PUSH 0\n  PUSH 41090\n  C_ASSIGN\n  POP\n", kA + "b"},
      {kG + "  REF\n" + Push("!") + "  S_PLUSA2\n", kAIU + "!"},
      {kG + "  S_REF\n", kAIU + "!"},
  };
  std::vector<std::string> bodies;
  for (const TextCase& c : cases) bodies.push_back(c.body);
  RunCases(bodies, SetG(kAIU));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(TextResult(static_cast<int>(i)), cases[i].expected) << "case " << i << cases[i].body;
  }
}

TEST_F(StringOpsTest, VariableFormsEditTheStringInTheSlot) {
  const std::string program =
      SetG("ab") + kG + "  PUSH 41090\n  S_PUSHBACK\n" + kG + "  PUSH 99\n  S_PUSHBACK\n" + kG +
      "  PUSH 0\n  PUSH 7\n  S_ERASE\n" + kG + "  S_POPBACK\n" + ResultSlot(0) + kG +
      "  S_REF\n  ASSIGN\n  POP\n" + "  PUSH_GLOBALPAGE\n  PUSH global:g\n  REF\n" + Push("!") +
      "  S_PLUSA\n  S_POP\n" + ResultSlot(1) + kG + "  S_REF\n  ASSIGN\n  POP\n";
  RunToExit(MainProgram(kStringGlobal, program, 2));
  EXPECT_EQ(TextResult(0), "b" + kA);
  EXPECT_EQ(TextResult(1), "b" + kA + "!");
}

TEST_F(StringOpsTest, ModFillsTheFirstConversion) {
  const std::vector<TextCase> cases = {
      {Mod("%d", 5, 2), "5"},
      {Mod("%05d", 42, 2), "00042"},
      {Mod("%D", -12, 2), "\x81\x7C\x82\x50\x82\x51"},  // －１２
      {Mod("%x", 255, 2), "ff"},
      {Mod("%X", -1, 2), "FFFFFFFF"},
      {Mod("%b", 2, 48), "true"},
      {Mod("%b", 0, 2), "false"},
      {Mod("%c", 65, 2), "A"},
      {Mod("%c", 41090, 2), kA},
      {Mod("%d%%", 5, 2), "5%%"},         // the pair after the conversion stays
      {Mod("100%% %d", 5, 2), "100% 5"},  // the pair before it becomes one
      {Mod("%*d", 4, 2), "%4d"},          // the width now, the value next time
      {Mod("%-*d", 4, 2), "%-4d"},
      {Mod("%q %d", 1, 2), "%q 1"},          // an unknown conversion is text
      {Mod("%d and %d", 1, 2), "1 and %d"},  // one conversion per S_MOD
      {Mod("no conversion", 1, 2), "no conversion"},
      {Mod(kA + "%d", 7, 2), kA + "7"},
      {Mod("%+.3d|%-4d|", 7, 2), "+007|%-4d|"},
      {ModFloat("%.2f", "1.5"), "1.50"},
      {ModFloat("%F", "1.5"),  // full-width 1.500000
       "\x82\x50\x81\x44\x82\x54\x82\x4F\x82\x4F\x82\x4F\x82\x4F\x82\x4F"},
      {ModFloat("%d %f", "2"), "%d 2.000000"},  // d is not the float formatter's
      {ModString("%s and %s", "x"), "x and %s"},
      {ModString("[%-3s]", "x"), "[x  ]"},
      {ModString("%.1s", "xyz"), "x"},
  };
  std::vector<std::string> bodies;
  for (const TextCase& c : cases) bodies.push_back(c.body);
  RunCases(bodies);
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(TextResult(static_cast<int>(i)), cases[i].expected) << "case " << i << cases[i].body;
  }
}

TEST_F(StringOpsTest, ConsumedTemporariesAreReleased) {
  // Each line makes and consumes temporaries; the page count must come back.
  const std::string once = Mod("%d", 1, 2) + "  S_POP\n" + ModString("%s", "v") + "  S_POP\n" +
                           Two("a", "b", "S_LT") + "  POP\n" + Two("a", "b", "S_EQ") + "  POP\n" +
                           Two("ab", "b", "S_FIND") + "  POP\n" + Push("1") + "  STOI\n  POP\n" +
                           Push("ab") + "  S_LENGTH2\n  POP\n" + Push("ab") +
                           "  PUSH 0\n  PUSH 1\n  S_GETPART\n  S_POP\n";
  RunToExit(MainProgram(kStringGlobal, once, 0));
  const int32_t afterOne = vm().CountLivePages();
  RunToExit(MainProgram(kStringGlobal, once + once + once, 0));
  EXPECT_EQ(vm().CountLivePages(), afterOne);
}

// ---- Long texts: every counting, finding and cutting instruction against the byte walk ----

struct LongCase {
  std::string body;
  std::variant<int32_t, std::string> expected;
};

class LongTextTest : public StringOpsTest {
 protected:
  void RunLongCases(const std::vector<LongCase>& cases, const std::string& prologue) {
    std::vector<std::string> bodies;
    for (const LongCase& c : cases) bodies.push_back(c.body);
    RunCases(bodies, prologue);
    for (size_t i = 0; i < cases.size(); ++i) {
      const int k = static_cast<int>(i);
      if (const auto* number = std::get_if<int32_t>(&cases[i].expected)) {
        EXPECT_EQ(Result(k), *number) << "case " << i << "\n" << cases[i].body.substr(0, 200);
      } else {
        // Whole 200 KB texts would bury the report: compare, then name the case.
        EXPECT_TRUE(TextResult(k) == std::get<std::string>(cases[i].expected))
            << "case " << i << "\n"
            << cases[i].body.substr(0, 200);
      }
    }
  }
};

int32_t Count(std::string_view text) {
  return static_cast<int32_t>(sjistest::CByteWalk(text).Count());
}

// A 200 KB text in g (long runs of one-byte and two-byte characters, of lead bytes,
// trail bytes that read as leads), taken apart by every instruction, each answer
// against the byte walk over the same bytes.
TEST_F(LongTextTest, A200KBTextCountsFindsAndCutsLikeTheByteWalk) {
  std::mt19937 random(200000);
  const sjistest::Mix kMix = {"script text with long runs", {4, 2, 4, 2, 1, 1, 0}, 400};
  const std::string text = sjistest::MixedText(kMix, 200000, random);
  const sjistest::CByteWalk walk(text);
  const int32_t count = static_cast<int32_t>(walk.Count());
  const std::string copy = kG + "  S_REF\n";
  const std::string withLead = text + "\x82";  // a lone lead byte at the end
  const std::string withEnd = text + "#end";

  std::vector<LongCase> cases = {
      {kG + "  S_LENGTH\n", count},
      {copy + "  S_LENGTH2\n", count},
      {copy + Push("\x82") + "  S_ADD\n  S_LENGTH2\n", Count(withLead)},
      {copy + Push("#end") + "  S_ADD\n" + Push("#end") + "  S_FIND\n",
       sjistest::CByteWalk(withEnd).Find("#end")},
      {copy + "  DUP\n  S_POPBACK2\n", walk.PopBack()},
      {copy + Push("\x82") + "  S_ADD\n  DUP\n  S_POPBACK2\n",
       sjistest::CByteWalk(withLead).PopBack()},
  };
  // Needles cut near the end (on trail bytes too) and anywhere.
  for (const size_t size : {1, 2, 3}) {
    for (const size_t back : {size_t{0}, size_t{1}, size_t{7}, size_t{4000}, size_t{100000}}) {
      const std::string needle = text.substr(text.size() - size - back, size);
      cases.push_back({copy + Push(needle) + "  S_FIND\n", walk.Find(needle)});
    }
  }
  const std::pair<int32_t, int32_t> parts[] = {
      {count - 5, 10}, {count - 1, 1}, {count / 2, 300}, {1, count}, {70000, 40000}};
  for (const auto& [start, length] : parts) {
    cases.push_back(
        {copy + PushWords({start, length}) + "  S_GETPART\n", walk.Part(start, length)});
  }
  // Parts from the start, across the block and fold sizes: their length, and them
  // without their last character.
  for (const int32_t chars : {1, 63, 64, 65, 2047, 2048, 2049, 4096, 7936, 65535, 65536, 65537}) {
    const std::string part = walk.Part(0, chars);
    const std::string cut = copy + PushWords({0, chars}) + "  S_GETPART\n";
    cases.push_back({cut + "  S_LENGTH2\n", Count(part)});
    cases.push_back({cut + "  DUP\n  S_POPBACK2\n", sjistest::CByteWalk(part).PopBack()});
  }
  for (const int32_t index : {count - 1, count - 2, count / 2, 65536}) {
    cases.push_back({copy + "  DUP\n" + PushWords({index, 0}) + "  S_ERASE2\n", walk.Erase(index)});
    const size_t at = walk.OffsetOf(static_cast<uint64_t>(index));
    const auto byte = [&text](size_t k) {
      return static_cast<int32_t>(static_cast<uint8_t>(text[k]));
    };
    const int32_t code =
        platform::sjis::CharLength(text, at) == 1 ? byte(at) : byte(at) + 256 * byte(at + 1);
    cases.push_back({copy + "  DUP\n" + PushWords({index}) + "  C_REF\n  SWAP\n  S_POP\n", code});
  }
  // The variable forms edit g itself: last.
  const std::string erased = walk.Erase(count / 3);
  const std::string popped = sjistest::CByteWalk(erased).PopBack();
  cases.push_back(
      {kG + PushWords({count / 3, 0}) + "  S_ERASE\n" + kG + "  S_POPBACK\n" + kG + "  S_LENGTH\n",
       Count(popped)});
  cases.push_back({copy, popped});
  RunLongCases(cases, SetG(text));
}

// A script doubles "あいうえおabcかきくけこ" (13 characters, 23 bytes) to 188 KB; its
// length and the index of a mark appended at the end, at every size on the way.
TEST_F(LongTextTest, DoubledTextCountsStayRight) {
  const std::string copy = kG + "  S_REF\n";
  const std::string twice =
      "  PUSH_GLOBALPAGE\n  PUSH global:g\n  REF\n" + copy + "  S_PLUSA2\n  S_POP\n";
  std::vector<LongCase> cases;
  for (int32_t k = 0; k <= 13; ++k) {
    const int32_t chars = 13 << k;
    cases.push_back({(k == 0 ? "" : twice) + copy + "  S_LENGTH2\n", chars});
    cases.push_back({copy + Push("#") + "  S_ADD\n" + Push("#") + "  S_FIND\n", chars});
  }
  RunLongCases(cases, SetG(Sjis("あいうえおabcかきくけこ")));
}

struct ErrorCase {
  const char* name;
  std::string body;
  std::string message;  // UTF-8
};

class StringErrorTest : public InstructionTest, public ::testing::WithParamInterface<ErrorCase> {};

const std::vector<ErrorCase> kErrors = {
    {"ModType", Mod("%d", 1, 9), "【 S_MOD 】命令\n未対応の型が現れました"},
    {"ModFormatMissing", "  PUSH -1\n  PUSH 1\n  PUSH 2\n  S_MOD\n",
     "【 S_MOD 】命令\n関数ページフレームの取得に失敗-1"},
    {"StoiMissing", "  PUSH 12345\n  STOI\n",
     "【 STOI 】命令\n関数ページフレームの取得に失敗12345"},
    {"EqMissing", Push("a") + "  PUSH -1\n  S_EQ\n",
     "【 S_EQ 】命令\n関数ページフレームの取得に失敗-1"},
    {"LengthSlot", "  PUSH_GLOBALPAGE\n  PUSH 999\n  S_LENGTH\n",
     "【 S_LENGTH 】命令\n文字列ページ番号の取得に失敗しました\nPage = 0, Index = 999"},
    {"Length2Missing", "  PUSH -1\n  S_LENGTH2\n",
     "【 S_LENGTH2 】命令\n文字列ページ[-1]の取得に失敗しました"},
    {"PushMissing", "  S_PUSH 77\n", "存在しない文字列データ77：命令コード【 S_PUSH 】"},
    {"AddMissing", Push("a") + "  PUSH -1\n  S_ADD\n",
     "ページフレームの取得に失敗２：命令コード【 S_ADD 】"},
    {"AssignMissing", "  PUSH -1\n" + Push("a") + "  S_ASSIGN\n",
     "ページフレームの取得に失敗１:-1：命令コード【  S_ASSIGN 】"},
    {"PlusA2Missing", "  PUSH 4321\n" + Push("a") + "  S_PLUSA2\n",
     "【 S_PLUSA2 】命令\nページフレーム【 4321 】の取得に失敗しました"},
    {"CRefMissing", "  PUSH -1\n  PUSH 0\n  C_REF\n", "ページエラー：命令コード【 C_REF 】"},
    {"PushBackSlot", "  PUSH_GLOBALPAGE\n  PUSH -1\n  PUSH 65\n  S_PUSHBACK\n",
     "【 S_PUSHBACK 】命令\nデータ取得に失敗しました\nPage = 0, Index = -1"},
    {"PopBack2Missing", "  PUSH -1\n  S_POPBACK2\n",
     "【 S_POPBACK2 】命令\n文字列ページの取得に失敗しました\nPage = -1"},
    {"PopTwice", Push("a") + "  DUP\n  S_POP\n  S_POP\n",
     "存在しない文字列フレームを削除しようとしている：命令コード【 S_POP 】"},
    // An int global holds no string page: its 0 names the global page itself.
    {"RefNotAString", "  PUSH_GLOBALPAGE\n  PUSH global:r0\n  S_REF\n",
     "関数ページフレームの取得に失敗２　0：命令コード【 S_REF 】"},
};

TEST_P(StringErrorTest, ReportsAndHalts) {
  const ErrorCase& c = GetParam();
  ASSERT_TRUE(
      RunProgram(MainProgram(kStringGlobal, c.body + ResultSlot(0) + "  PUSH 1\n  ASSIGN\n", 1)));
  EXPECT_EQ(Messages(), Texts{c.message});
  EXPECT_EQ(Result(0), 0) << "the program went on after the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, StringErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- The formatter's bounds ----

TEST(ScriptFormatTest, FieldsAreParsedAndClamped) {
  using trov3vm::kScriptFormatMaxField;
  EXPECT_EQ(trov3vm::ScriptFormatInt("%99999d", 1).size(), size_t{kScriptFormatMaxField});
  EXPECT_EQ(trov3vm::ScriptFormatInt("%.99999999999d", 1).size(), size_t{kScriptFormatMaxField});
  EXPECT_EQ(trov3vm::ScriptFormatFloat("%.99999f", 1.0f).size(), size_t{kScriptFormatMaxField} + 2);
  EXPECT_EQ(trov3vm::ScriptFormatString("%-99999s|", "x").size(),
            size_t{kScriptFormatMaxField} + 1);
  // Conversions printf would take from memory are text here.
  EXPECT_EQ(trov3vm::ScriptFormatInt("%n%d", 3), "%n3");
  EXPECT_EQ(trov3vm::ScriptFormatString("%ls %s", "v"), "%ls v");
  EXPECT_EQ(trov3vm::ScriptFormatInt("%hhd %lld %d", 3), "%hhd %lld 3");
  // A "*" with no value to stand for refuses the conversion.
  EXPECT_EQ(trov3vm::ScriptFormatInt("%-5*d", 3), "%-5*d");
  EXPECT_EQ(trov3vm::ScriptFormatFloat("%*f", 1.0f), "%*f");
  EXPECT_EQ(trov3vm::ScriptFormatString("%.*s", "v"), "%.*s");
  EXPECT_EQ(trov3vm::ScriptFormatInt("%5%d", 3), "%53");
  // A script value is never read as a format.
  EXPECT_EQ(trov3vm::ScriptFormatString("%s", "%n%s%d"), "%n%s%d");
  EXPECT_EQ(trov3vm::ScriptFormatInt("%", 1), "%");
  EXPECT_EQ(trov3vm::ScriptFormatInt("%5", 1), "%5");
  EXPECT_EQ(trov3vm::ScriptFormatInt("\x82", 1), "\x82");  // a lead byte at the end
}

struct PrintfCase {
  const char* format;
  int32_t value;
  const char* expected;
};

TEST(ScriptFormatTest, IntConversionsMatchPrintf) {
  const std::vector<PrintfCase> cases = {
      {"%-5d|", 42, "42   |"},  {"%+05d", 42, "+0042"},
      {"% 05d", 42, " 0042"},   {"%.0d", 0, ""},
      {"%#x", 0, "0"},          {"%#08x", 255, "0x0000ff"},
      {"%#.3X", 1, "0X001"},    {"%+x", 5, "5"},
      {"%-05d|", 42, "42   |"}, {"%d", kMin, "-2147483648"},
  };
  for (const PrintfCase& c : cases) {
    EXPECT_EQ(trov3vm::ScriptFormatInt(c.format, c.value), c.expected) << c.format;
  }
  EXPECT_EQ(trov3vm::ScriptFormatFloat("%#.0f", 2.0f), "2.");
  EXPECT_EQ(trov3vm::ScriptFormatFloat("%05.1f", -1.5f), "-01.5");
  EXPECT_EQ(trov3vm::ScriptFormatFloat("%08f", -std::numeric_limits<float>::infinity()),
            "    -inf");
  EXPECT_EQ(trov3vm::ScriptFormatFloat("%.1f", 0.25f), "0.2");  // exact tie to even
  EXPECT_EQ(trov3vm::ScriptFormatString("[%05s]", "ab"), "[   ab]");
}

}  // namespace
}  // namespace vmtest
