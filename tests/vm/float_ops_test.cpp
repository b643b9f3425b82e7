// Float instructions, run as assembled programs. Floats travel as their bits.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/instruction_fixture.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;

// The FTOI rows expect this for NaN, minus infinity and values past either end of the int range,
// so 3.0e9 and -3.0e9 give the same word. For -2147483648.0 it is also the true result.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Expected values are compared as words because == on floats would hide the sign of zero: 0.0f is
// the word 0, -0.0f is kMin.
int32_t FloatBits(float value) {
  return std::bit_cast<int32_t>(value);
}
float Float(int32_t bits) {
  return std::bit_cast<float>(bits);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
// This is a marker in the expected column, tested before the exact comparison. A row cannot use it
// to demand precisely these bits.
const int32_t kAnyNaN = 0x7FC0DEAD;  // expected: some NaN, whatever its bits

class FloatOpsTest : public InstructionTest {};

struct WordCase {
  const char* op;
  // The left operand comes first: F_DIV with 1.0 and 3.0 expects 1/3.
  std::vector<int32_t> operands;  // words: float bits or ints, as the instruction takes them
  int32_t expected;
};

// A row's index is also its result slot, so rows can be added freely as long as the instruction
// leaves exactly one word. Dividing by a zero of either sign gives +0.0 here, not infinity. In the
// ITOF rows, 16777219 lies halfway between the singles 16777218 and 16777220.
const std::vector<WordCase> kFloatWords = {
    {"F_DIV", {FloatBits(1.0f), FloatBits(0.0f)}, FloatBits(0.0f)},
    {"F_DIV", {FloatBits(1.0f), FloatBits(-0.0f)}, FloatBits(0.0f)},
    {"F_DIV", {FloatBits(-1.0f), FloatBits(kInf)}, FloatBits(-0.0f)},
    {"F_DIV", {FloatBits(1.0f), FloatBits(kNaN)}, kAnyNaN},  // a NaN divisor divides
    {"F_DIV", {FloatBits(1.0f), FloatBits(3.0f)}, FloatBits(1.0f / 3.0f)},
    {"F_PLUS",
     {FloatBits(16777216.0f), FloatBits(1.0f)},
     FloatBits(16777216.0f)},  // single, not double
    {"F_MINUS", {FloatBits(kInf), FloatBits(kInf)}, kAnyNaN},
    {"F_MUL", {FloatBits(3.0e38f), FloatBits(10.0f)}, FloatBits(kInf)},
    {"F_NEG", {FloatBits(0.0f)}, FloatBits(-0.0f)},
    {"F_NEG", {FloatBits(1.5f)}, FloatBits(-1.5f)},
    {"FTOI", {FloatBits(2.9f)}, 2},
    {"FTOI", {FloatBits(-2.9f)}, -2},
    {"FTOI", {FloatBits(3.0e9f)}, kMin},
    {"FTOI", {FloatBits(-3.0e9f)}, kMin},
    {"FTOI", {FloatBits(kNaN)}, kMin},
    {"FTOI", {FloatBits(-kInf)}, kMin},
    {"FTOI", {FloatBits(2147483520.0f)}, 2147483520},  // the largest single below 2^31
    {"FTOI", {FloatBits(-2147483648.0f)}, kMin},
    {"ITOF", {16777217}, FloatBits(16777216.0f)},
    {"ITOF", {16777219}, FloatBits(16777220.0f)},  // a tie goes to the even neighbour
    {"ITOF", {kMin}, FloatBits(-2147483648.0f)},
    {"F_EQ", {FloatBits(kNaN), FloatBits(kNaN)}, 0},
    {"F_NE", {FloatBits(kNaN), FloatBits(1.0f)}, 1},
    {"F_LT", {FloatBits(kNaN), FloatBits(1.0f)}, 0},
    {"F_GT", {FloatBits(1.0f), FloatBits(kNaN)}, 0},
    {"F_LTE", {FloatBits(kNaN), FloatBits(kNaN)}, 0},
    {"F_GTE", {FloatBits(1.0f), FloatBits(kNaN)}, 0},
    {"F_EQ", {FloatBits(0.0f), FloatBits(-0.0f)}, 1},
    {"F_NE", {FloatBits(0.0f), FloatBits(-0.0f)}, 0},
    {"F_LT", {FloatBits(-0.0f), FloatBits(0.0f)}, 0},
    {"F_LT", {FloatBits(-2.0f), FloatBits(1.0f)}, 1},
    {"F_LTE", {FloatBits(1.0f), FloatBits(1.0f)}, 1},
    {"F_GT", {FloatBits(2.0f), FloatBits(1.0f)}, 1},
    {"F_GTE", {FloatBits(1.0f), FloatBits(2.0f)}, 0},
};

// All rows run in one program, each storing into its own slot, and are checked only after the
// exit. An instruction that halted the VM would therefore fail the whole table, not just its row.
TEST_F(FloatOpsTest, ArithmeticConversionsAndComparisons) {
  std::string body;
  for (size_t i = 0; i < kFloatWords.size(); ++i) {
    // The destination goes on the stack before the operands, so that ASSIGN finds it beneath the
    // word the instruction leaves. POP then drops the value ASSIGN pushes back, which keeps the
    // stack level from row to row.
    body += ResultSlot(static_cast<int>(i)) + PushWords(kFloatWords[i].operands) + "  " +
            kFloatWords[i].op + "\n  ASSIGN\n  POP\n";
  }
  const int pushed = static_cast<int>(kFloatWords.size());
  // F_PUSH takes a decimal literal from the program text, unlike the rows above, whose floats are
  // pushed as ready-made bits. It uses the slot after the last row, hence the pushed + 1 results.
  body += ResultSlot(pushed) + "  F_PUSH -1.5\n  ASSIGN\n  POP\n";
  RunToExit(MainProgram("", body, pushed + 1));
  for (size_t i = 0; i < kFloatWords.size(); ++i) {
    const WordCase& c = kFloatWords[i];
    const int32_t result = Result(static_cast<int>(i));
    // A NaN's sign and payload are not fixed, and a NaN never equals itself, so only isnan can
    // decide here.
    if (c.expected == kAnyNaN) {
      EXPECT_TRUE(std::isnan(Float(result))) << c.op << " case " << i;
    } else {
      EXPECT_EQ(result, c.expected) << c.op << " case " << i << ": " << Float(result);
    }
  }
  EXPECT_EQ(Result(pushed), FloatBits(-1.5f));
}

// Float assignments on float global g<i>: the stored and the pushed word.
struct AssignCase {
  const char* op;
  float start;
  float b;
  float expected;
};

// The values are exact in binary and short in decimal, so neither the text form of the start value
// nor the bitwise comparison brings in rounding. A zero divisor stores +0.0, also for -3.0 / -0.0.
const std::vector<AssignCase> kAssignments = {
    {"F_ASSIGN", 1.0f, -2.5f, -2.5f}, {"F_PLUSA", 1.5f, 2.25f, 3.75f},
    {"F_MINUSA", 1.0f, 3.0f, -2.0f},  {"F_MULA", -1.5f, 4.0f, -6.0f},
    {"F_DIVA", 3.0f, 2.0f, 1.5f},     {"F_DIVA", 3.0f, 0.0f, 0.0f},
    {"F_DIVA", -3.0f, -0.0f, 0.0f},
};

TEST_F(FloatOpsTest, AssignmentsStoreAndPushTheNewValue) {
  std::string declarations;
  std::string body;
  for (size_t i = 0; i < kAssignments.size(); ++i) {
    const AssignCase& c = kAssignments[i];
    const std::string g = "g" + std::to_string(i);
    declarations += ".global float " + g + "\n.gset " + g + " " + std::to_string(c.start) + "\n";
    // Two destinations are stacked: the result slot below, the global g above it. The float
    // instruction uses up the upper one and leaves the new value, which the plain ASSIGN then
    // writes to the result slot.
    body += ResultSlot(static_cast<int>(i)) + "  PUSH_GLOBALPAGE\n  PUSH global:" + g +
            "\n  PUSH " + std::to_string(FloatBits(c.b)) + "\n  " + c.op + "\n  ASSIGN\n  POP\n";
  }
  RunToExit(MainProgram(declarations, body, static_cast<int>(kAssignments.size())));
  for (size_t i = 0; i < kAssignments.size(); ++i) {
    const AssignCase& c = kAssignments[i];
    // The pushed and the stored word are checked apart, since an instruction could get one right
    // and the other wrong.
    EXPECT_EQ(Result(static_cast<int>(i)), FloatBits(c.expected)) << c.op << " pushed, case " << i;
    EXPECT_EQ(GlobalInt("g" + std::to_string(i)), FloatBits(c.expected))
        << c.op << " stored, case " << i;
  }
}

struct FloatErrorCase {
  // Used as the test name suffix, so it must be unique and made of letters, digits or underscores.
  const char* name;
  std::string body;
  std::string message;
};

class FloatErrorTest : public InstructionTest,
                       public ::testing::WithParamInterface<FloatErrorCase> {};

// These programs have r0 as their only global, in slot 0, so slot 1 is the first one past the end.
// FTOS needs a value and a digit count, and its row supplies just one word.
const std::vector<FloatErrorCase> kFloatErrors = {
    {"AssignNoPage", "  PUSH -1\n  PUSH 0\n  F_PUSH 1.0\n  F_ASSIGN\n",
     "ページエラー：命令コード【 F_ASSIGN 】"},
    {"PlusaBadSlot", "  PUSH_GLOBALPAGE\n  PUSH 1\n  F_PUSH 1.0\n  F_PLUSA\n",
     "変数エラー：命令コード【 F_PLUSA 】"},
    {"DivaBadSlot", "  PUSH_GLOBALPAGE\n  PUSH -1\n  F_PUSH 1.0\n  F_DIVA\n",
     "変数エラー：命令コード【 F_DIVA 】"},
    {"FtosOnOneWord", "  F_PUSH 1.0\n  FTOS\n",
     "VMスタックが空なのに値を取り出そうとしました：命令コード【 FTOS 】"},
};

// The code after the faulty instruction would set r0 to 1, so a 0 shows that the VM stopped there.
// RunProgram still returns true after such a report.
TEST_P(FloatErrorTest, ReportsOnceAndHalts) {
  const FloatErrorCase& c = GetParam();
  ASSERT_TRUE(RunProgram(MainProgram("", c.body + ResultSlot(0) + "  PUSH 1\n  ASSIGN\n", 1)));
  EXPECT_EQ(Messages(), Texts{c.message});
  EXPECT_EQ(Result(0), 0) << "the program went on after the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatErrorTest, ::testing::ValuesIn(kFloatErrors),
                         [](const ::testing::TestParamInfo<FloatErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- FTOS: the text of a float ----

struct TextCase {
  float value;
  // Digits after the point. A negative count gives six, and 1000 is cut to 200.
  int32_t digits;
  std::string expected;
};

const std::vector<TextCase> kTexts = {
    {1.5f, -1, "1.500000"},
    {2.345f, 1, "2.3"},
    {2.0f, 0, "2"},
    {2.5f, 0, "2"},  // the exact value is a tie: to even
    {-0.0f, 2, "-0.00"},
    {0.1f, 10, "0.1000000015"},                  // the single, widened exactly
    {1.0f, -5, "1.000000"},                      // other negative counts print like -1
    {1.0f, 1000, "1." + std::string(200, '0')},  // clamped to what the buffer holds
    {3.0e38f, 0, "300000000549775575777803994281145270272"},
};

TEST_F(FloatOpsTest, FtosMakesATemporaryString) {
  std::string body;
  for (size_t i = 0; i < kTexts.size(); ++i) {
    // The value is pushed first and the digit count lies on top.
    body += ResultSlot(static_cast<int>(i)) + "  PUSH " +
            std::to_string(FloatBits(kTexts[i].value)) + "\n  PUSH " +
            std::to_string(kTexts[i].digits) + "\n  FTOS\n  ASSIGN\n  POP\n";
  }
  RunToExit(MainProgram("", body, static_cast<int>(kTexts.size())));
  for (size_t i = 0; i < kTexts.size(); ++i) {
    // FTOS leaves the number of a string page, not text. ASSIGN copies just that number, so the
    // page is still marked temporary when it is looked up after the exit.
    const trov3vm::VMPage* page = vm().Memory().GetPage(Result(static_cast<int>(i)));
    ASSERT_NE(page, nullptr) << "case " << i;
    EXPECT_EQ(page->kind, trov3vm::kStringPage);
    EXPECT_TRUE(page->temporary);
    EXPECT_EQ(page->GetString(), kTexts[i].expected) << "case " << i;
  }
}

// ---- FT_ASSIGNS: a function into a functype variable, by name ----

class FtAssignsTest : public InstructionTest {
 protected:
  // main is function 0, so a stored 0 can only mean "no function".
  static constexpr char kFloatOpsDeclarations[] =
      ".functype Compare int\n.arg int a\n.arg int b\n"
      ".global int name\n.global functype@Compare f\n";
  // These follow main, so fits is function 1 and floatArg is 2. floatArg differs from Compare only
  // in the type of its first argument.
  static constexpr char kFunctions[] =
      ".func fits int\n.arg int a\n.arg int b\n  PUSH 0\n  RETURN\n"
      ".func floatArg int\n.arg float a\n.arg int b\n  PUSH 0\n  RETURN\n";

  // Runs page, slot, s, functype -> FT_ASSIGNS with s made from `text`; r0 gets
  // what FT_ASSIGNS leaves.
  void RunWithName(const std::string& text, const std::string& target,
                   const std::string& functype) {
    // REF replaces the address of name by the word stored there, the string's page number.
    // FT_ASSIGNS thus finds the target page and slot, the string page and the functype, in that
    // order, above the result slot.
    const std::string body = ResultSlot(0) + target +
                             "  PUSH_GLOBALPAGE\n  PUSH global:name\n  REF\n  PUSH " + functype +
                             "\n  FT_ASSIGNS\n  ASSIGN\n  POP\n";
    WriteProgram(MainProgram(kFloatOpsDeclarations, body, 1) + kFunctions);
    ASSERT_TRUE(StartVM());
    // The string page can only be made between StartVM and Run: the program needs its number in a
    // global before it starts.
    namePage_ = vm().Memory().NewStringPage(text);
    ASSERT_GE(namePage_, 0);
    ASSERT_TRUE(vm().Memory().SetSlotValue(vm().GlobalPageNumber(), 1, namePage_));
    // Slot 0 is r0, slot 1 name and slot 2 f. The 77 makes a stored 0 visible as a write, where an
    // untouched f would otherwise look the same.
    ASSERT_TRUE(vm().Memory().SetSlotValue(vm().GlobalPageNumber(), 2, 77));
    ASSERT_TRUE(vm().Run());
  }

  int32_t namePage_ = -1;
  const std::string kF = "  PUSH_GLOBALPAGE\n  PUSH global:f\n";
};

TEST_F(FtAssignsTest, AFittingFunctionIsStoredAndTheNameStaysOnTheStack) {
  RunWithName("fits", kF, "functype:Compare");
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(GlobalInt("f"), 1);
  EXPECT_EQ(Result(0), namePage_);
  EXPECT_NE(vm().Memory().GetPage(namePage_), nullptr);
}

TEST_F(FtAssignsTest, AMismatchedSignatureStoresNullAndStillPushesTheName) {
  RunWithName("floatArg", kF, "functype:Compare");
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(GlobalInt("f"), 0);
  EXPECT_EQ(Result(0), namePage_);
}

TEST_F(FtAssignsTest, AnUnknownNameStoresNull) {
  RunWithName("nothing", kF, "functype:Compare");
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(GlobalInt("f"), 0);
  EXPECT_EQ(Result(0), namePage_);
}

TEST_F(FtAssignsTest, AnUnknownFunctypeStoresNull) {
  // The declarations hold one functype, so index 5 names none.
  RunWithName("fits", kF, "5");
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(GlobalInt("f"), 0);
  EXPECT_EQ(Result(0), namePage_);
}

TEST_F(FtAssignsTest, ATargetOutsideItsPageReportsTheObjectRange) {
  // The globals fill slots 0 to 2, which makes 3 the first index out of range.
  RunWithName("fits", "  PUSH_GLOBALPAGE\n  PUSH 3\n", "functype:Compare");
  EXPECT_EQ(Messages(), Texts{"【 FT_ASSIGNS 】命令\nオブジェクト範囲外エラー Page=" +
                              std::to_string(vm().GlobalPageNumber()) + ",Index=3"});
  // r0 keeps its 0 because the ASSIGN after FT_ASSIGNS is not reached.
  EXPECT_EQ(Result(0), 0);
}

TEST_F(FtAssignsTest, AMissingNamePageReports) {
  // RunWithName cannot be used here, as it always supplies a live string page. This program pushes
  // -1 in its place.
  WriteProgram(MainProgram(kFloatOpsDeclarations,
                           "  PUSH_GLOBALPAGE\n  PUSH global:f\n  PUSH -1\n  PUSH 0\n"
                           "  FT_ASSIGNS\n",
                           1) +
               kFunctions);
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{"ページフレームの取得に失敗１:-1：命令コード【 FT_ASSIGNS 】"});
}

}  // namespace
}  // namespace vmtest
