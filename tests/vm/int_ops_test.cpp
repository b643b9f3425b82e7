// Stack, variable and integer instructions, run as assembled programs.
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

// The tables below expect results to wrap at these two limits instead of raising an error: kMax
// plus 1 is kIntMin, and kIntMin minus 1 is kMax.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class IntOpsTest : public InstructionTest {};

// ---- Arithmetic, logic, comparisons: operands, one instruction, one word ----

struct IntWordCase {
  // Pasted into the program as one assembler line after the operands, which are pushed in the
  // listed order, so MINUS with {a, b} means a - b.
  const char* op;
  std::vector<int32_t> operands;
  int32_t expected;
};

// Division truncates toward zero and the remainder takes the dividend's sign: 7 / -2 is -3 with
// remainder 1, and -7 % 2 is -1. A zero divisor gives 0 without a report, and kIntMin / -1 stays
// kIntMin. Shift counts use their low five bits, so 33 acts as 1 and LSHIFT turns 1 into 2. RSHIFT
// copies the sign bit. 65536 * 65536 is 2^32, whose low 32 bits are 0.
const std::vector<IntWordCase> kArithmetic = {
    {"DIV", {7, -2}, -3},
    {"DIV", {-7, 2}, -3},
    {"DIV", {5, 0}, 0},
    {"DIV", {kIntMin, -1}, kIntMin},
    {"DIV", {kIntMin, 1}, kIntMin},
    {"MOD", {7, -2}, 1},
    {"MOD", {-7, 2}, -1},
    {"MOD", {5, 0}, 0},
    {"MOD", {kIntMin, -1}, 0},
    {"MOD", {kIntMin, 3}, -2},
    {"LSHIFT", {1, 33}, 2},
    {"LSHIFT", {1, 31}, kIntMin},
    {"LSHIFT", {-1, 1}, -2},
    {"RSHIFT", {-8, 1}, -4},
    {"RSHIFT", {-1, 31}, -1},
    {"RSHIFT", {kIntMin, -1}, -1},  // count -1 & 31 = 31
    {"NEG", {kIntMin}, kIntMin},
    {"NEG", {5}, -5},
    {"PLUS", {kMax, 1}, kIntMin},
    {"MINUS", {kIntMin, 1}, kMax},
    {"MUL", {65536, 65536}, 0},
    {"MUL", {kMax, 2}, -2},
    {"MUL", {-3, 7}, -21},
    {"NOT", {0}, 1},
    {"NOT", {-5}, 0},
    {"BITNOT", {0}, -1},
    {"ITOBOOL", {-3}, 1},
    {"ITOBOOL", {0}, 0},
    {"AND", {0x0FF0, 0x00FF}, 0x00F0},
    {"OR", {0x0F00, 0x00F0}, 0x0FF0},
    {"XOR", {-1, 0x0F}, -16},
    {"LT", {-1, 0}, 1},  // signed
    {"LT", {0, 0}, 0},
    {"GT", {0, kIntMin}, 1},
    {"LTE", {3, 3}, 1},
    {"GTE", {2, 3}, 0},
    {"NE", {2, 3}, 1},
    {"EQ", {kIntMin, kIntMin}, 1},
    {"EQ", {1, 2}, 0},
};

// The whole table becomes one program in which row i writes r<i>. This relies on no row halting
// the VM; an instruction that reports an error would stop the rows after it and belongs in
// kIntErrors.
TEST_F(IntOpsTest, ArithmeticLogicAndComparisons) {
  std::string body;
  for (size_t i = 0; i < kArithmetic.size(); ++i) {
    // The page and slot of r<i> go below the operands. Once the instruction has reduced those to
    // one word, ASSIGN finds page, slot and value in the order it needs; it pushes the stored
    // value again, which POP drops so that the next row starts clean.
    body += ResultSlot(static_cast<int>(i)) + PushWords(kArithmetic[i].operands) + "  " +
            kArithmetic[i].op + "\n  ASSIGN\n  POP\n";
  }
  RunToExit(MainProgram("", body, static_cast<int>(kArithmetic.size())));
  for (size_t i = 0; i < kArithmetic.size(); ++i) {
    const IntWordCase& c = kArithmetic[i];
    EXPECT_EQ(Result(static_cast<int>(i)), c.expected)
        << c.op << " " << ::testing::PrintToString(c.operands);
  }
}

// ---- Stack shapes: what an instruction leaves above a marker word ----

struct StackCase {
  // May carry its own operand, as "PUSH 5" does, because the text is pasted in as a whole line.
  const char* op;
  std::vector<int32_t> operands;
  std::vector<int32_t> expected;  // bottom first
};

// DUP_X2 copies the top word below the two words under it, so 1 2 3 becomes 3 1 2 3. DUP2_X1
// copies the top pair below the one word under it, giving 2 3 1 2 3.
const std::vector<StackCase> kStackShapes = {
    {"DUP_X2", {1, 2, 3}, {3, 1, 2, 3}},
    {"DUP2_X1", {1, 2, 3}, {2, 3, 1, 2, 3}},
    {"DUP2", {1, 2}, {1, 2, 1, 2}},
    {"OVER", {1, 2}, {1, 2, 1}},
    {"SWAP", {1, 2}, {2, 1}},
    {"DUP", {7}, {7, 7}},
    {"POP", {1, 2}, {1}},
    {"PUSH 5", {}, {5}},
};

// Cases leave different numbers of words, so result globals are handed out by a running counter
// and firstResult keeps where each case begins. DUP_X2 leaves four words and, with the marker,
// takes r0 to r4; DUP2_X1 therefore starts at r5.
TEST_F(IntOpsTest, StackShapes) {
  // Must differ from the operands in the table, or a leftover operand could pass for the marker.
  constexpr int32_t kMarker = -99;
  std::string body;
  int next = 0;
  std::vector<int> firstResult;
  for (const StackCase& c : kStackShapes) {
    firstResult.push_back(next);
    body += PushWords({kMarker}) + PushWords(c.operands) + "  " + c.op + "\n";
    // Top first into r<next>...; the marker last proves the word count.
    for (size_t k = 0; k <= c.expected.size(); ++k) body += StoreTop(next++);
  }
  // `next` now equals the number of globals used, so the program text can be put together only
  // after the loop.
  RunToExit(MainProgram("", body, next));
  for (size_t i = 0; i < kStackShapes.size(); ++i) {
    const StackCase& c = kStackShapes[i];
    std::vector<int32_t> left;
    for (size_t k = 0; k < c.expected.size(); ++k) {
      // The words were stored top first while `expected` is bottom first, so inserting at the
      // front reverses them: SWAP stores 1, then 2, and this rebuilds {2, 1}.
      left.insert(left.begin(), Result(firstResult[i] + static_cast<int>(k)));
    }
    EXPECT_EQ(left, c.expected) << c.op;
    // An instruction that left one word too many or too few would move the marker out of this
    // global.
    EXPECT_EQ(Result(firstResult[i] + static_cast<int>(c.expected.size())), kMarker) << c.op;
  }
  EXPECT_EQ(vm().StackDepth(), 0);
}

// ---- Variables ----

// Compound assignments on g<i> (initially `start`): the slot's new value and the
// pushed one must both be `expected`.
struct CompoundCase {
  const char* op;
  int32_t start;
  int32_t b;
  int32_t expected;
};

// A zero divisor also overwrites the variable: DIVA and MODA on 7 with 0 both store 0.
const std::vector<CompoundCase> kCompound = {
    {"PLUSA", 5, 3, 8},
    {"PLUSA", kMax, 1, kIntMin},
    {"MINUSA", 5, 7, -2},
    {"MULA", -4, 6, -24},
    {"DIVA", 7, -2, -3},
    {"DIVA", 7, 0, 0},
    {"DIVA", kIntMin, -1, kIntMin},
    {"MODA", 7, -2, 1},
    {"MODA", 7, 0, 0},
    {"MODA", kIntMin, -1, 0},
    {"ANDA", 6, 3, 2},
    {"ORA", 6, 3, 7},
    {"XORA", 6, 3, 5},
    {"LSHIFTA", 1, 33, 2},
    {"RSHIFTA", -8, 1, -4},
    {"RSHIFTA", kIntMin, 31, -1},
};

TEST_F(IntOpsTest, CompoundAssignmentsStoreAndPushTheNewValue) {
  std::string declarations;
  std::string body;
  for (size_t i = 0; i < kCompound.size(); ++i) {
    const CompoundCase& c = kCompound[i];
    const std::string g = "g" + std::to_string(i);
    declarations += ".global int " + g + "\n.gset " + g + " " + std::to_string(c.start) + "\n";
    // Two references are nested here: r<i> below, g<i> above. The compound instruction uses up
    // g<i>'s page and slot together with b, and the word it pushes is what ASSIGN puts in r<i>. In
    // the first row g0 goes from 5 to 8 and r0 receives 8.
    body += ResultSlot(static_cast<int>(i)) + "  PUSH_GLOBALPAGE\n  PUSH global:" + g +
            "\n  PUSH " + std::to_string(c.b) + "\n  " + c.op + "\n  ASSIGN\n  POP\n";
  }
  RunToExit(MainProgram(declarations, body, static_cast<int>(kCompound.size())));
  for (size_t i = 0; i < kCompound.size(); ++i) {
    const CompoundCase& c = kCompound[i];
    EXPECT_EQ(Result(static_cast<int>(i)), c.expected) << c.op << " pushed, case " << i;
    EXPECT_EQ(GlobalInt("g" + std::to_string(i)), c.expected) << c.op << " stored, case " << i;
  }
}

TEST_F(IntOpsTest, VariablesReadWriteIncrementAndDecrement) {
  // b must be declared directly after a, because REFREF reads the given slot and the one following
  // it. low and high start at the limits so that DEC and INC have to wrap.
  const std::string declarations =
      ".global int a\n.gset a 7\n.global int b\n.gset b 9\n"
      ".global int low\n.gset low -2147483648\n.global int high\n.gset high 2147483647\n";
  // The steps share one run and build on each other: a is 12 from the first step on. REFREF pushes
  // a and then b, so the top word, b, is stored first, into r3.
  const std::string body =
      // r0 = (a = 12); the value ASSIGN pushes is what is stored
      ResultSlot(0) + "  PUSH_GLOBALPAGE\n  PUSH global:a\n  PUSH 12\n  ASSIGN\n  ASSIGN\n  POP\n" +
      // r1 = a
      ResultSlot(1) + "  PUSH_GLOBALPAGE\n  PUSH global:a\n  REF\n  ASSIGN\n  POP\n" +
      // the two words of a reference held in a, b
      "  PUSH_GLOBALPAGE\n  PUSH global:a\n  REFREF\n" + StoreTop(3) + StoreTop(2) +
      // INC and DEC push nothing: the marker comes back on top
      "  PUSH -99\n  PUSH_GLOBALPAGE\n  PUSH global:high\n  INC\n"
      "  PUSH_GLOBALPAGE\n  PUSH global:low\n  DEC\n" +
      StoreTop(4) +
      // a local variable through the local page
      "  PUSH_LOCALPAGE\n  PUSH local:x\n  PUSH 42\n  ASSIGN\n  POP\n" + ResultSlot(5) +
      "  PUSH_LOCALPAGE\n  PUSH local:x\n  REF\n  ASSIGN\n  POP\n" +
      // outside a method there is no struct page
      "  PUSH_STRUCTPAGE\n" + StoreTop(6);
  std::string program = MainProgram(declarations, body, 7);
  // MainProgram takes no locals, so the declaration is spliced in behind the function header. 16
  // is the length of the searched text with its line feed and must change with it.
  program.replace(program.find(".func main void\n"), 16, ".func main void\n.local int x\n");
  RunToExit(program);
  EXPECT_EQ(Result(0), 12);
  EXPECT_EQ(Result(1), 12);
  EXPECT_EQ(Result(2), 12);  // a, then b
  EXPECT_EQ(Result(3), 9);
  EXPECT_EQ(Result(4), -99);
  EXPECT_EQ(GlobalInt("high"), kIntMin);
  EXPECT_EQ(GlobalInt("low"), kMax);
  EXPECT_EQ(Result(5), 42);
  // -1 is the page number that stands for no page, as in the NoPage error cases.
  EXPECT_EQ(Result(6), -1);
  EXPECT_EQ(vm().StackDepth(), 0);
}

// ---- Reports: each halts the VM, so one run per case ----

struct IntErrorCase {
  // Becomes the suffix of the test's name, so googletest needs it unique and made of letters and
  // digits.
  const char* name;
  std::string body;  // after the body the program would set r0 = 1
  std::string message;
};

class IntErrorTest : public InstructionTest, public ::testing::WithParamInterface<IntErrorCase> {};

// The global page has the two globals r0 and v.
const std::vector<IntErrorCase> kIntErrors = {
    {"RefSlotMinusOne", "  PUSH_GLOBALPAGE\n  PUSH -1\n  REF\n",
     "【 REF 】命令\n範囲外アクセスエラー\n(Page = GP, Index = -1)\n要素数 = 2"},
    {"RefNoPage", "  PUSH -1\n  PUSH 0\n  REF\n",
     "【 REF 】命令\n範囲外アクセスエラー\n(Page = -1, Index = 0)\n要素数 = -1"},
    {"AssignNoPage", "  PUSH -1\n  PUSH 0\n  PUSH 5\n  ASSIGN\n",
     "【 ASSIGN 】命令\n変数代入エラー\nData(Page : -1, Index : 0) = 5\nPageの最大インデックス = "
     "-1"},
    {"AssignPastTheGlobals", "  PUSH_GLOBALPAGE\n  PUSH 2\n  PUSH 5\n  ASSIGN\n",
     "【 ASSIGN 】命令\n変数代入エラー\nData(Page : GP, Index : 2) = 5\nPageの最大インデックス = "
     "2"},
    {"RefRefAtTheLastSlot", "  PUSH_GLOBALPAGE\n  PUSH 1\n  REFREF\n",
     "【 REFREF 】命令\n取得範囲外エラー Page=GP,Index=1,2\n"},
    {"IncNoPage", "  PUSH 9999\n  PUSH 0\n  INC\n", "ページエラー：命令コード【 INC 】"},
    {"DecBadSlot", "  PUSH_GLOBALPAGE\n  PUSH -1\n  DEC\n", "変数エラー：命令コード【 DEC 】"},
    {"PlusaNoPage", "  PUSH -1\n  PUSH 0\n  PUSH 1\n  PLUSA\n",
     "ページエラー：命令コード【 PLUSA 】"},
    {"ModaBadSlot", "  PUSH_GLOBALPAGE\n  PUSH 2\n  PUSH 1\n  MODA\n",
     "変数エラー：命令コード【 MODA 】"},
    {"CheckReleasedPage", "  PUSH 3\n  CHECK_RELEASED\n", "未解放オブジェクトが発見されました"},
    {"Cmp", "  CMP\n", "謎命令が実行されました：命令コード【 CMP 】"},
    // One underflow report, not one per missing word.
    {"PlusOnAnEmptyStack", "  PLUS\n",
     "VMスタックが空なのに値を取り出そうとしました：命令コード【 PLUS 】"},
    {"DupX2OnTwoWords", "  PUSH 1\n  PUSH 2\n  DUP_X2\n",
     "VMスタックが空なのに値を取り出そうとしました：命令コード【 DUP_X2 】"},
};

// Calls RunProgram directly, since RunToExit fails on any message. The assignment appended to the
// body is a probe: r0 starts at 0 and becomes 1 only if the VM carries on past the report.
TEST_P(IntErrorTest, ReportsOnceAndHalts) {
  const IntErrorCase& c = GetParam();
  ASSERT_TRUE(RunProgram(
      MainProgram(".global int v", c.body + ResultSlot(0) + "  PUSH 1\n  ASSIGN\n  POP\n", 1)));
  std::string expected = c.message;
  const std::string gp = std::to_string(vm().GlobalPageNumber());
  // "GP" in a message stands for the global page's number, which is known only from the running
  // VM. Every occurrence is replaced, so a message must not contain those letters for another
  // reason; the loop ends because digits never form a new "GP".
  for (size_t at = expected.find("GP"); at != std::string::npos; at = expected.find("GP")) {
    expected.replace(at, 2, gp);
  }
  EXPECT_EQ(Messages(), Texts{expected});
  EXPECT_FALSE(vm().IsRunning());
  EXPECT_EQ(Result(0), 0) << "the program went on after the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, IntErrorTest, ::testing::ValuesIn(kIntErrors),
                         [](const ::testing::TestParamInfo<IntErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// The globals are r0 and v, so slot 5 does not exist. PLUSA must take its three words and push
// none, leaving just the -7 placed beneath them.
TEST_F(IntOpsTest, FailedVariableInstructionsStoreAndPushNothing) {
  ASSERT_TRUE(
      RunProgram(MainProgram(".global int v\n.gset v 4",
                             "  PUSH -7\n  PUSH_GLOBALPAGE\n  PUSH 5\n  PUSH 1\n  PLUSA\n", 1)));
  EXPECT_EQ(Messages(), Texts{"変数エラー：命令コード【 PLUSA 】"});
  EXPECT_EQ(GlobalInt("v"), 4);
  ASSERT_EQ(vm().StackDepth(), 1);
  EXPECT_EQ(vm().StackWords()[0], -7);
}

// The counterpart of CheckReleasedPage in kIntErrors, where page 3 is reported.
TEST_F(IntOpsTest, CheckReleasedOfNoPageIsQuiet) {
  RunToExit(MainProgram("", "  PUSH -1\n  CHECK_RELEASED\n", 0));
}

TEST_F(IntOpsTest, AssignPastAnArraysEndReportsTheArrayForm) {
  WriteProgram(MainProgram(".global array@int arr",
                           "  PUSH_GLOBALPAGE\n  PUSH global:arr\n  REF\n  PUSH 3\n  PUSH 5\n"
                           "  ASSIGN\n",
                           1));
  ASSERT_TRUE(StartVM());
  trov3vm::VMValue array = -1;
  // r0 is declared first, so arr is slot 1 of the global page. Its value is the array's page
  // number, which the expected message needs.
  ASSERT_TRUE(vm().Memory().GetSlotValue(vm().GlobalPageNumber(), 1, array));
  // Three elements make 0 to 2 the valid indices, so index 3 is the first one outside. The
  // allocation has to come between StartVM and Run, as the program itself creates no array.
  const int32_t sizes[] = {3};
  ASSERT_TRUE(vm().Memory().AllocArrayPage(array, sizes, 1, false));
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{"【 ASSIGN 】命令\n配列への範囲外代入エラー\nData(Page : " +
                              std::to_string(array) + ", Index : 3) = 5\n要素数 = 3"});
}

// Same setup as the ASSIGN test above, but the second REF does the failing access: the first one
// merely fetches the array's page number from arr.
TEST_F(IntOpsTest, RefPastAnArraysEndReportsTheArrayForm) {
  WriteProgram(MainProgram(".global array@int arr",
                           "  PUSH_GLOBALPAGE\n  PUSH global:arr\n  REF\n  PUSH 3\n  REF\n", 1));
  ASSERT_TRUE(StartVM());
  trov3vm::VMValue array = -1;
  ASSERT_TRUE(vm().Memory().GetSlotValue(vm().GlobalPageNumber(), 1, array));
  const int32_t sizes[] = {3};
  ASSERT_TRUE(vm().Memory().AllocArrayPage(array, sizes, 1, false));
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{"【 REF 】命令\n配列への範囲外アクセスエラー\n(Page : " +
                              std::to_string(array) + ", Index : 3)\n要素数 = 3"});
}

}  // namespace
}  // namespace vmtest
