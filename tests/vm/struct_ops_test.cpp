// Struct and reference instructions, run as assembled programs.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/instruction_fixture.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;
using trov3vm::VMPage;
using trov3vm::VMValue;

// r0 .. come first; these follow.
constexpr char kStructOpsDeclarations[] = R"(
.struct Point
.member int x
.member string name
.global Point a
.global Point b
.global string s1
.gset s1 "left"
.global string s2
.gset s2 "右"
.global int w1
.gset w1 7
.global int w2
.gset w2 9
.global float f1
.gset f1 1.5
.global float f2
.gset f2 -2
.global array@int arr1
.global array@int arr2
.global int q0
.global int q1
.global int none
.gset none -1
)";

// A variable reference is two words, the page number pushed first and the slot index on top. The
// instructions under test take their operands in this form, so a body built from Var() puts two
// words on the stack.
std::string Var(const std::string& global) {
  return "  PUSH_GLOBALPAGE\n  PUSH global:" + global + "\n";
}
// REF turns the pair into the word held in that slot. For a struct or string global that word is
// the number of the page with its contents, so Get("a") leaves a's page number and not a reference
// to a.
std::string Get(const std::string& global) {
  return Var(global) + "  REF\n";
}

// Slot(), Member() and Text() follow the chain from a global's name to its word, from a struct
// page to a member's word, and from a string page to its bytes. They read the VM's live memory, so
// StartVM() must have succeeded before they are called.
class StructOpsTest : public InstructionTest {
 protected:
  // Assembles and starts the program, gives a = {5, "abc"}, b = {1, "zz"} and an
  // allocated arr1 of 3, then runs it.
  bool RunWithObjects(const std::string& program) {
    WriteProgram(program);
    // The objects can be filled in only after the start, because Slot() reads the program's
    // globals and the global page.
    if (!StartVM()) return false;
    SetPoint("a", 5, "abc");
    SetPoint("b", 1, "zz");
    const int32_t sizes[] = {3};
    EXPECT_TRUE(vm().Memory().AllocArrayPage(Slot("arr1"), sizes, 1, false));
    return vm().Run();
  }

  // The position of a name in the program's list of globals is also its slot in the global page.
  // The answer is the raw word: 7 for w1, but a page number for s1, a or arr1. An unknown name
  // records a failure and gives 0.
  VMValue Slot(const std::string& global) {
    const auto& globals = vm().Program().globals;
    for (size_t i = 0; i < globals.size(); ++i) {
      if (globals[i].name != global) continue;
      VMValue value = 0;
      EXPECT_TRUE(vm().GlobalPage()->GetSlot(static_cast<uint32_t>(i), value));
      return value;
    }
    ADD_FAILURE() << "no global " << global;
    return 0;
  }
  // Gives -1 for an unknown name without recording a failure, unlike Slot().
  int32_t SlotIndex(const std::string& global) {
    const auto& globals = vm().Program().globals;
    for (size_t i = 0; i < globals.size(); ++i)
      if (globals[i].name == global) return static_cast<int32_t>(i);
    return -1;
  }
  VMPage* Page(int32_t page) { return vm().Memory().GetPage(page); }
  VMValue Member(int32_t page, uint32_t member) {
    VMValue value = 0;
    // The ASSERT macros need a function returning void, so here an EXPECT records the missing page
    // and the test below it keeps the null page from being used. The answer is then 0.
    EXPECT_NE(Page(page), nullptr);
    if (Page(page) != nullptr) {
      EXPECT_TRUE(Page(page)->GetSlot(member, value));
    }
    return value;
  }
  std::string Text(int32_t page) {
    EXPECT_NE(Page(page), nullptr);
    return Page(page) != nullptr ? Page(page)->GetString() : std::string();
  }
  // An ASSERT that fails here leaves only this helper; the calling test goes on.
  void SetPoint(const std::string& global, int32_t x, const std::string& name) {
    const int32_t page = Slot(global);
    ASSERT_NE(Page(page), nullptr) << global;
    ASSERT_TRUE(Page(page)->SetSlot(0, x));
    // Member 0 holds x itself, while member 1 holds the number of a string page. The text goes
    // into that existing page, so the number in the member stays the same.
    ASSERT_TRUE(Page(Member(page, 1))->AssignText(name));
  }
};

// ---- Copies and assignments ----

TEST_F(StructOpsTest, CopiesAreDeepAndAssignmentsCopyIntoTheTarget) {
  // StoreTop() takes the top word off the stack, so a DUP comes first where the next instruction
  // still needs the page. SR_ASSIGN consumes target, source and one further word, here 77, and
  // leaves one word for r3; the depth of 0 at the end confirms that nothing else stays behind.
  const std::string body =
      // r0: SR_REF of the variable a
      Var("a") + "  SR_REF Point\n" + StoreTop(0) +
      // r1: SR_REF2 of a's page
      Get("a") + "  SR_REF2 Point\n" + StoreTop(1) +
      // r2: a copy of b, then a copied into it by SH_SR_ASSIGN (nothing pushed)
      Get("b") + "  SR_REF2 Point\n  DUP\n" + StoreTop(2) + Var("a") + "  SH_SR_ASSIGN\n" +
      // r3: b = a pushes the source
      Get("b") + Get("a") + "  PUSH 77\n  SR_ASSIGN\n" + StoreTop(3) +
      // r4: a copy released again
      Get("a") + "  SR_REF2 Point\n  DUP\n" + StoreTop(4) + "  SR_POP\n";
  const std::string program = MainProgram(kStructOpsDeclarations, body, 5);
  WriteProgram(program);
  ASSERT_TRUE(StartVM());
  SetPoint("a", 5, "abc");
  SetPoint("b", 1, "zz");
  // Read between the set-up and the run, which is why this test does not use RunWithObjects(). The
  // later check needs the page number from before the assignment.
  const VMValue bName = Member(Slot("b"), 1);
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{});

  const int32_t a = Slot("a");
  // r2 started as a copy of b, {1, "zz"}, and had a copied over it, so the same values are
  // expected of it as of the two direct copies of a.
  for (int k : {0, 1, 2}) {
    SCOPED_TRACE(k);
    const int32_t copy = Result(k);
    ASSERT_NE(copy, a);
    EXPECT_EQ(Member(copy, 0), 5);
    EXPECT_NE(Member(copy, 1), Member(a, 1)) << "the string is shared, not copied";
    EXPECT_EQ(Text(Member(copy, 1)), "abc");
    EXPECT_EQ(Page(copy)->refCount, 1);
  }
  EXPECT_EQ(Page(a)->refCount, 1) << "SR_REF2 changed the source's count";
  EXPECT_EQ(Result(3), a);
  EXPECT_EQ(Member(Slot("b"), 0), 5);
  EXPECT_EQ(Member(Slot("b"), 1), bName) << "assignment replaced the member's page";
  EXPECT_EQ(Text(bName), "abc");
  // r4 still has the page number, but that does not keep the page alive: the lookup now finds
  // nothing.
  EXPECT_EQ(Page(Result(4)), nullptr) << "SR_POP left the copy";
  EXPECT_EQ(vm().StackDepth(), 0);
}

// ---- References ----

struct RefCompareCase {
  // Each reference is a page and a slot, pushed in the order listed.
  std::vector<int32_t> operands;  // p1, k1, p2, k2
  int32_t eq;
  int32_t ne;
};

// The two results are listed separately because one is not always the opposite of the other. With
// both pages -1, slots 0 and 5 give 0 for R_EQ and 0 for R_NE, while slots 5 and 5 count as equal.
// With a real page on either side, a difference in page or slot is enough for R_NE.
const std::vector<RefCompareCase> kRefCompares = {
    {{-1, 0, -1, 5}, 0, 0},  // two null references: neither equal nor different
    {{-1, 5, -1, 5}, 1, 0}, {{3, 1, 3, 2}, 0, 1},  {{3, 1, 3, 1}, 1, 0},
    {{3, 1, 4, 1}, 0, 1},   {{-1, 0, 3, 0}, 0, 1},
};

TEST_F(StructOpsTest, ReferenceComparisons) {
  std::string body;
  for (size_t i = 0; i < kRefCompares.size(); ++i) {
    // Case i uses two neighbouring results, so case 2 has R_EQ in r4 and R_NE in r5.
    const int k = static_cast<int>(2 * i);
    // The destination goes below the operands, since ASSIGN expects it under the value. ASSIGN
    // leaves a word behind, which the POP removes.
    body += ResultSlot(k) + PushWords(kRefCompares[i].operands) + "  R_EQ\n  ASSIGN\n  POP\n";
    body += ResultSlot(k + 1) + PushWords(kRefCompares[i].operands) + "  R_NE\n  ASSIGN\n  POP\n";
  }
  RunToExit(MainProgram("", body, static_cast<int>(2 * kRefCompares.size())));
  for (size_t i = 0; i < kRefCompares.size(); ++i) {
    const RefCompareCase& c = kRefCompares[i];
    EXPECT_EQ(Result(static_cast<int>(2 * i)), c.eq)
        << "R_EQ " << ::testing::PrintToString(c.operands);
    EXPECT_EQ(Result(static_cast<int>(2 * i + 1)), c.ne)
        << "R_NE " << ::testing::PrintToString(c.operands);
  }
}

TEST_F(StructOpsTest, ReferenceAssignmentStoresTwoSlotsAndPushesTheDestination) {
  // q1 is declared right after q0, so the pair 5, 9 written at q0 fills both. The destination
  // comes back with its slot on top, hence r1 is stored before r0. The second assignment goes to
  // page -1: it raises no message, and its destination -1, 3 is still pushed.
  const std::string body = Var("q0") + "  PUSH 5\n  PUSH 9\n  R_ASSIGN\n" + StoreTop(1) +
                           StoreTop(0) + "  PUSH -1\n  PUSH 3\n  PUSH 5\n  PUSH 9\n  R_ASSIGN\n" +
                           StoreTop(3) + StoreTop(2);
  ASSERT_TRUE(RunWithObjects(MainProgram(kStructOpsDeclarations, body, 4)));
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(Slot("q0"), 5);
  EXPECT_EQ(Slot("q1"), 9);
  EXPECT_EQ(Result(0), vm().GlobalPageNumber());
  EXPECT_EQ(Result(1), SlotIndex("q0"));
  EXPECT_EQ(Result(2), -1);
  EXPECT_EQ(Result(3), 3);
}

// "none" is the last global declared, so the second word would fall one slot past the end. Both
// slots are checked before either is written, and on this error no destination is pushed, which
// leaves the stack empty.
TEST_F(StructOpsTest, ReferenceAssignmentAtTheLastSlotStoresNothing) {
  ASSERT_TRUE(RunWithObjects(
      MainProgram(kStructOpsDeclarations, Var("none") + "  PUSH 5\n  PUSH 9\n  R_ASSIGN\n", 0)));
  const int32_t slot = SlotIndex("none");
  EXPECT_EQ(Messages(), Texts{"【 R_ASSIGN 】命令\n変数範囲外エラー Page=" +
                              std::to_string(vm().GlobalPageNumber()) +
                              ",Index=" + std::to_string(slot) + "," + std::to_string(slot + 1)});
  EXPECT_EQ(Slot("none"), -1) << "half a reference was stored";
  EXPECT_EQ(vm().StackDepth(), 0);
}

// ---- OBJSWAP ----

TEST_F(StructOpsTest, SwapExchangesWordsAndPageContents) {
  std::map<std::string, VMValue> before;
  // OBJSWAP takes five words: two references and, on top, a number that selects the kind of swap.
  // A successful swap removes all five and pushes nothing.
  const std::string body = Var("w1") + Var("w2") + "  PUSH 10\n  OBJSWAP\n" +  //
                           Var("f1") + Var("f2") + "  PUSH 11\n  OBJSWAP\n" +  //
                           Var("s1") + Var("s2") + "  PUSH 12\n  OBJSWAP\n" +  //
                           Var("a") + Var("b") + "  PUSH 13\n  OBJSWAP\n" +    //
                           Var("arr1") + Var("arr2") + "  PUSH 14\n  OBJSWAP\n";
  WriteProgram(MainProgram(kStructOpsDeclarations, body, 0));
  ASSERT_TRUE(StartVM());
  SetPoint("a", 5, "abc");
  SetPoint("b", 1, "zz");
  const int32_t sizes[] = {3};
  // Only arr1 is allocated, so the swap has to move the allocated state along with the three
  // elements.
  ASSERT_TRUE(vm().Memory().AllocArrayPage(Slot("arr1"), sizes, 1, false));
  for (const char* name : {"s1", "s2", "a", "b", "arr1", "arr2"}) before[name] = Slot(name);
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{});

  EXPECT_EQ(Slot("w1"), 9);
  EXPECT_EQ(Slot("w2"), 7);
  float f1 = 0;
  float f2 = 0;
  // A slot holds a float as its raw bits. Copying the bytes recovers the value, where a cast would
  // convert the integer. Both -2 and 1.5 are exact in binary, so they can be compared with ==.
  const VMValue f1Bits = Slot("f1");
  const VMValue f2Bits = Slot("f2");
  std::memcpy(&f1, &f1Bits, sizeof f1);
  std::memcpy(&f2, &f2Bits, sizeof f2);
  EXPECT_EQ(f1, -2.0f);
  EXPECT_EQ(f2, 1.5f);
  // The variables keep their pages; the contents move.
  for (const auto& [name, page] : before) EXPECT_EQ(Slot(name), page) << name;
  EXPECT_EQ(Text(Slot("s1")), Sjis("右"));
  EXPECT_EQ(Text(Slot("s2")), "left");
  EXPECT_EQ(Member(Slot("a"), 0), 1);
  EXPECT_EQ(Text(Member(Slot("a"), 1)), "zz");
  EXPECT_EQ(Member(Slot("b"), 0), 5);
  EXPECT_FALSE(Page(Slot("arr1"))->allocated);
  EXPECT_TRUE(Page(Slot("arr2"))->allocated);
  EXPECT_EQ(Page(Slot("arr2"))->GetElementCount(), 3);
  EXPECT_EQ(Page(Slot("s1"))->refCount, 1);
  EXPECT_EQ(vm().StackDepth(), 0);
}

TEST_F(StructOpsTest, SwapOfAnUnsupportedTypePopsOnlyTheType) {
  ASSERT_TRUE(RunWithObjects(
      MainProgram(kStructOpsDeclarations, Var("s1") + Var("s2") + "  PUSH 63\n  OBJSWAP\n", 0)));
  EXPECT_EQ(Messages(), Texts{"【 OBJSWAP 】命令\n未対応の型です"});
  // Five words were pushed and one was taken, which leaves the two references of two words each.
  EXPECT_EQ(vm().StackDepth(), 4);
  EXPECT_EQ(Text(Slot("s1")), "left");
}

// ---- Reports: each halts the VM, so one run per case ----

struct StructErrorCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  const char* name;
  std::string body;
  // {GP} the global page, {A} a's page, {S1} s1's page.
  std::string message;
};

class StructErrorTest : public StructOpsTest,
                        public ::testing::WithParamInterface<StructErrorCase> {};

// Some cases fix the order of the checks: with both operands -1, SR_ASSIGN reports the target and
// not the source. The SR_REF cases fail at successive stages: no page, then no such slot, then a
// slot whose word, -1, names no struct.
const std::vector<StructErrorCase> kStructErrors = {
    {"AssignToNone", "  PUSH -1\n" + Get("a") + "  PUSH 0\n  SR_ASSIGN\n",
     "構造体代入先が存在しません"},
    {"AssignNoneToNone", "  PUSH -1\n  PUSH -1\n  PUSH 0\n  SR_ASSIGN\n",
     "構造体代入先が存在しません"},
    {"AssignFromNone", Get("a") + "  PUSH -1\n  PUSH 0\n  SR_ASSIGN\n",
     "構造体代入元が存在しません"},
    {"AssignAString", Get("a") + Get("s1") + "  PUSH 0\n  SR_ASSIGN\n",
     "構造体のコピーに失敗しました：命令コード【 SR_ASSIGN 】"},
    {"PopNone", "  PUSH -1\n  SR_POP\n",
     "存在しない構造体フレームを削除しようとしている：命令コード【 SR_POP 】"},
    {"RefNoPage", "  PUSH -1\n  PUSH 0\n  SR_REF Point\n",
     "ページフレームの取得に失敗：命令コード【 SR_REF 】"},
    {"RefBadSlot", "  PUSH_GLOBALPAGE\n  PUSH 999\n  SR_REF Point\n",
     "構造体ページ番号の取得に失敗：命令コード【 SR_REF 】"},
    {"RefOfNone", Var("none") + "  SR_REF Point\n",
     "構造体のコピー生成に失敗：命令コード【 SR_REF 】"},
    {"Ref2OfNone", "  PUSH -1\n  SR_REF2 Point\n",
     "構造体のコピー生成に失敗：命令コード【 SR_REF2 】\nStructPage = -1, StructNumber = 0"},
    {"ShAssignNoPage", Get("a") + "  PUSH -1\n  PUSH 0\n  SH_SR_ASSIGN\n",
     "ページフレームの取得に失敗：命令コード【 SH_SR_ASSIGN 】"},
    {"ShAssignBadSlot", Get("a") + "  PUSH_GLOBALPAGE\n  PUSH -1\n  SH_SR_ASSIGN\n",
     "構造体ページ番号の取得に失敗：命令コード【 SH_SR_ASSIGN 】"},
    {"ShAssignToNone", "  PUSH -1\n" + Var("a") + "  SH_SR_ASSIGN\n",
     "【 SH_SR_ASSIGN 】命令\n構造体オブジェクトのコピーに失敗しました\nPage -1 <- {A}"},
    {"SwapNoPage", "  PUSH -1\n  PUSH 0\n" + Var("w2") + "  PUSH 10\n  OBJSWAP\n",
     "【 OBJSWAP 】命令\nデータ取得に失敗しました\nPage = -1, Index = 0"},
    {"SwapSecondBadSlot", Var("w1") + "  PUSH_GLOBALPAGE\n  PUSH 999\n  PUSH 47\n  OBJSWAP\n",
     "【 OBJSWAP 】命令\nデータ取得に失敗しました\nPage = {GP}, Index = 999"},
    {"SwapStructsAsStrings", Var("a") + Var("s1") + "  PUSH 12\n  OBJSWAP\n",
     "【 OBJSWAP 】命令\nメモリイメージのスワップに失敗しました\nPage = {A}, {S1}"},
    {"SwapStringsAsArrays", Var("s1") + Var("a") + "  PUSH 50\n  OBJSWAP\n",
     "【 OBJSWAP 】命令\nメモリイメージのスワップに失敗しました\nPage = {S1}, {A}"},
    {"SwapDelegateArrays", Var("w1") + Var("w2") + "  PUSH 66\n  OBJSWAP\n",
     "【 OBJSWAP 】命令\n未対応の型です"},
};

// The search resumes behind the inserted value, so a value containing the key is not replaced
// again. With {A} as "7", "Page = {A}, {S1}" is cut at 7 and searched on from 8. The key must not
// be empty, or the loop would not end.
std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

TEST_P(StructErrorTest, ReportsOnceAndHalts) {
  const StructErrorCase& c = GetParam();
  // The added tail stores 1 in r0, so r0 stays 0 only if the VM stopped at the faulty instruction.
  // Run() answers true even after such a report; the messages are what show the error.
  ASSERT_TRUE(RunWithObjects(MainProgram(
      kStructOpsDeclarations, c.body + ResultSlot(0) + "  PUSH 1\n  ASSIGN\n  POP\n", 1)));
  // Page numbers are known only once the VM has started, so the table carries placeholders that
  // are filled in here. A message without them passes through unchanged.
  std::string expected = Replace(c.message, "{GP}", std::to_string(vm().GlobalPageNumber()));
  expected = Replace(expected, "{A}", std::to_string(Slot("a")));
  expected = Replace(expected, "{S1}", std::to_string(Slot("s1")));
  // Comparing the whole list also catches a second message after the expected one.
  EXPECT_EQ(Messages(), Texts{expected});
  EXPECT_FALSE(vm().IsRunning());
  EXPECT_EQ(Result(0), 0) << "the program went on after the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, StructErrorTest, ::testing::ValuesIn(kStructErrors),
                         [](const ::testing::TestParamInfo<StructErrorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vmtest
