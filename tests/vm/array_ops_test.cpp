// Array instructions, run as assembled programs on the real VM.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/instruction_fixture.h"
#include "vm/exec/instructions/array_sort.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;
using Words = std::vector<int32_t>;

// Function 0 would read as "no comparison function", so a dummy takes number 0.
// x before y: gt when x > y; tens when x / 10 < y / 10; never: never.
const std::string kComparators = R"(
.struct P
.member int k
.member int tag
.member string s
.func unused void
  RETURN
.func gt int
.arg int x
.arg int y
  PUSH_LOCALPAGE
  PUSH local:x
  REF
  PUSH_LOCALPAGE
  PUSH local:y
  REF
  GT
  RETURN
.func tens int
.arg int x
.arg int y
  PUSH_LOCALPAGE
  PUSH local:x
  REF
  PUSH 10
  DIV
  PUSH_LOCALPAGE
  PUSH local:y
  REF
  PUSH 10
  DIV
  LT
  RETURN
.func never int
.arg int x
.arg int y
  PUSH 0
  RETURN
.func nothing void
.arg int x
.arg int y
  RETURN
.func fgt int
.arg float x
.arg float y
  PUSH_LOCALPAGE
  PUSH local:x
  REF
  PUSH_LOCALPAGE
  PUSH local:y
  REF
  F_GT
  RETURN
.func sgt int
.arg string x
.arg string y
  PUSH_LOCALPAGE
  PUSH local:x
  S_REF
  PUSH_LOCALPAGE
  PUSH local:y
  S_REF
  S_GT
  RETURN
.func pk int
.arg P x
.arg P y
  PUSH_LOCALPAGE
  PUSH local:x
  REF
  PUSH member:P.k
  REF
  PUSH_LOCALPAGE
  PUSH local:y
  REF
  PUSH member:P.k
  REF
  LT
  RETURN
.func pkeq int
.arg P x
.arg P y
  PUSH_LOCALPAGE
  PUSH local:x
  REF
  PUSH member:P.k
  REF
  PUSH_LOCALPAGE
  PUSH local:y
  REF
  PUSH member:P.k
  REF
  EQ
  RETURN
.func fails int
.arg int x
.arg int y
  PUSH -1
  PUSH 0
  PUSH 1
  A_NUMOF
  RETURN
)";

// Gives the two words that address a global: its page, then its index. Array instructions take the
// pair as it stands. A REF after it reads the slot instead, which for an array global gives the
// number of the array's page.
std::string Var(std::string_view name) {
  return "  PUSH_GLOBALPAGE\n  PUSH global:" + std::string(name) + "\n";
}

// The search goes on behind the inserted value, so a value that contains the key is not replaced
// again. The key must not be empty: an empty key matches at every position and the loop would not
// end.
std::string Replace(std::string text, std::string_view key, std::string_view value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

// The static helpers only build assembler text; nothing runs until a test passes the text to
// RunToExit or RunProgram. A value reaches the test by way of a numbered result: ResultSlot(k)
// pushes the destination, the value follows, ASSIGN stores it and POP clears the stack again. The
// destination must therefore come before the instructions that compute the value.
class ArrayOpsTest : public InstructionTest {
 protected:
  // Appends each value to array `name` (A_PUSHBACK; `push` is the pushing instruction).
  static std::string Fill(std::string_view name, const std::vector<std::string>& values,
                          std::string_view push = "PUSH") {
    std::string text;
    // The values go into the program as written, so a string value has to bring its own assembler
    // quotes. An empty list gives an empty text, which leaves the array unallocated; the edit
    // cases with no initial elements depend on that.
    for (const std::string& v : values)
      text += Var(name) + "  " + std::string(push) + " " + v + "\n  A_PUSHBACK\n";
    return text;
  }
  static std::string FillInts(std::string_view name, const Words& values) {
    // The numbers become decimal text, so -1 is pushed with "PUSH -1", and Fill does the rest with
    // its default PUSH.
    std::vector<std::string> texts;
    for (int32_t v : values) texts.push_back(std::to_string(v));
    return Fill(name, texts);
  }
  // r<k> = element i of array `name`.
  static std::string ElementTo(std::string_view name, int i, int k) {
    // The first REF turns the global into the number of its array page, the second reads slot i of
    // that page. For an array of strings the result is thus the page number of the string, to be
    // read with TextOfPage after the run.
    return ResultSlot(k) + Var(name) + "  REF\n  PUSH " + std::to_string(i) +
           "\n  REF\n  ASSIGN\n  POP\n";
  }
  // r<k> = A_NUMOF(name, dim).
  static std::string CountTo(std::string_view name, int dim, int k) {
    // A_NUMOF takes the address pair of the array, so there is no REF here. Dimensions count from
    // 1, the outermost first: for a 2 x 3 array dim 1 gives 2 and dim 2 gives 3.
    return ResultSlot(k) + Var(name) + "  PUSH " + std::to_string(dim) +
           "\n  A_NUMOF\n  ASSIGN\n  POP\n";
  }
  // The result is 1 for an unallocated array and 0 for one that has elements.
  static std::string EmptyTo(std::string_view name, int k) {
    return ResultSlot(k) + Var(name) + "  A_EMPTY\n  ASSIGN\n  POP\n";
  }
  // Sets member `member` of element i of struct array `name`.
  static std::string SetMember(std::string_view name, int i, std::string_view member,
                               int32_t value) {
    // Two REFs lead from the global to the array page and on to the struct page of element i; the
    // member number then completes the address that ASSIGN stores to. This works for int members;
    // a string member needs S_ASSIGN, as the struct sort test does for P.s.
    return Var(name) + "  REF\n  PUSH " + std::to_string(i) + "\n  REF\n  PUSH member:P." +
           std::string(member) + "\n  PUSH " + std::to_string(value) + "\n  ASSIGN\n  POP\n";
  }
  // r<k> = member of element i.
  static std::string MemberTo(std::string_view name, int i, std::string_view member, int k) {
    // Takes the same path as SetMember, with a third REF that reads the member instead of leaving
    // its address for a store.
    return ResultSlot(k) + Var(name) + "  REF\n  PUSH " + std::to_string(i) +
           "\n  REF\n  PUSH member:P." + std::string(member) + "\n  REF\n  ASSIGN\n  POP\n";
  }

  // Struct array `name` of four elements (k, tag): (2,0) (1,1) (2,2) (1,3).
  static std::string StructFill(std::string_view name) {
    // A_ALLOC finds the number of dimensions on top and the sizes beneath it, so 4 then 1 means
    // one dimension of four elements.
    std::string text = Var(name) + "  PUSH 4\n  PUSH 1\n  A_ALLOC\n";
    // Both keys occur twice, and the tag records where an element started. A stable sort by k must
    // give the tags 1, 3, 0, 2; if equal keys changed places, the tags would show it although the
    // keys look right.
    const int32_t keys[] = {2, 1, 2, 1};
    for (int i = 0; i < 4; ++i)
      text += SetMember(name, i, "k", keys[i]) + SetMember(name, i, "tag", i);
    return text;
  }
  // r<first + i> = tag of element i, for four elements.
  static std::string TagsTo(std::string_view name, int first) {
    std::string text;
    // Uses four results in a row, first to first + 3, so the caller has to keep those numbers
    // free: TagsTo("p1", 4) fills r4 to r7.
    for (int i = 0; i < 4; ++i) text += MemberTo(name, i, "tag", first + i);
    return text;
  }

  // A main program after the struct and the comparison functions.
  static std::string Program(std::string_view declarations, std::string_view body, int results) {
    // The declarations come after kComparators, so a global can be declared as array@P. `results`
    // must cover the highest result number used in the body, plus one.
    return MainProgram(kComparators + std::string(declarations), body, results);
  }

  std::string TextOfPage(int32_t number) {
    const trov3vm::VMPage* page = vm().Memory().GetPage(number);
    return page != nullptr && page->kind == trov3vm::kStringPage ? page->GetString() : "<none>";
  }
};

// ---- Edits of int arrays: one array per case ----

// `op` names the array with $A; each $S stores the word on top into the next
// result. After it the test reads the count and the elements.
struct EditCase {
  // Printed with each failed check, since all the cases share one test and one program.
  const char* label;
  // Pushed back one by one before `op` runs; an empty list means that `op` meets an unallocated
  // array.
  Words initial;
  std::string op;
  // One expected value for each $S in `op`, in the order they are written. A missing or extra
  // entry would shift the result numbers read for the rest of the case.
  Words pushed;
  // The elements after `op`; their number is also the expected count, so an empty list expects a
  // count of 0.
  Words expected;
};

// Ranges that stick out are clipped, and the skipped positions still count. Filling 2 from index
// -1 covers -1 and 0, so one element is set and 1 is pushed. Copying 3 from source index -2 to
// destination 0 drops two positions on both sides, so element 0 lands at index 2 and 1 is pushed.
// An insert index beyond the array puts the value before the last element: 9 at index 5 of {1, 2,
// 3} gives {1, 2, 9, 3}. The end of a find range is exclusive.
const std::vector<EditCase> kEdits = {
    {"insert past the end goes before the last",
     {1, 2, 3},
     "$A PUSH 5\n PUSH 9\n A_INSERT",
     {},
     {1, 2, 9, 3}},
    {"insert at the count", {1, 2, 3}, "$A PUSH 3\n PUSH 9\n A_INSERT", {}, {1, 2, 9, 3}},
    {"insert at a negative index", {1, 2, 3}, "$A PUSH -4\n PUSH 9\n A_INSERT", {}, {9, 1, 2, 3}},
    {"insert in the middle", {1, 2, 3}, "$A PUSH 1\n PUSH 9\n A_INSERT", {}, {1, 9, 2, 3}},
    {"insert into an unallocated array", {}, "$A PUSH 7\n PUSH 9\n A_INSERT", {}, {9}},
    {"insert after erasing the only element",
     {5},
     "$A PUSH 0\n A_ERASE\n $S $A PUSH 0\n PUSH 9\n A_INSERT",
     {1},
     {9}},
    {"erase in the middle", {1, 2, 3}, "$A PUSH 1\n A_ERASE\n $S", {1}, {1, 3}},
    {"erase at -1", {1, 2, 3}, "$A PUSH -1\n A_ERASE\n $S", {0}, {1, 2, 3}},
    {"erase at the count", {1, 2, 3}, "$A PUSH 3\n A_ERASE\n $S", {0}, {1, 2, 3}},
    {"erase of an unallocated array", {}, "$A PUSH 0\n A_ERASE\n $S", {0}, {}},
    {"erase the only element", {4}, "$A PUSH 0\n A_ERASE\n $S $A A_EMPTY\n $S", {1, 1}, {}},
    {"reverse", {1, 2, 3, 4}, "$A A_REVERSE", {}, {4, 3, 2, 1}},
    {"reverse one element", {7}, "$A A_REVERSE", {}, {7}},
    {"push back onto unallocated", {}, "$A PUSH 5\n A_PUSHBACK\n $A A_EMPTY\n $S", {0}, {5}},
    {"pop back the last element frees", {5}, "$A A_POPBACK\n $A A_EMPTY\n $S", {1}, {}},
    {"pop back of unallocated", {}, "$A A_POPBACK", {}, {}},
    {"pop back", {5, 6}, "$A A_POPBACK", {}, {5}},
    {"realloc to 0 frees", {1, 2}, "$A PUSH 0\n PUSH 1\n A_REALLOC\n $A A_EMPTY\n $S", {1}, {}},
    {"realloc grows with zeros", {1, 2}, "$A PUSH 4\n PUSH 1\n A_REALLOC", {}, {1, 2, 0, 0}},
    {"realloc shrinks", {1, 2, 3}, "$A PUSH 1\n PUSH 1\n A_REALLOC", {}, {1}},
    {"fill clipped at the end",
     {1, 2, 3, 4},
     "$A PUSH 1\n PUSH 5\n PUSH 7\n A_FILL\n $S",
     {3},
     {1, 7, 7, 7}},
    {"fill from a negative start",
     {1, 2, 3},
     "$A PUSH -1\n PUSH 2\n PUSH 7\n A_FILL\n $S",
     {1},
     {7, 2, 3}},
    {"copy within one array shifts up",
     {1, 2, 3, 4, 5},
     "$A PUSH 1\n $A REF\n PUSH 0\n PUSH 3\n A_COPY\n $S",
     {3},
     {1, 1, 2, 3, 5}},
    {"copy from a negative source index",
     {1, 2, 3, 4, 5},
     "$A PUSH 0\n $A REF\n PUSH -2\n PUSH 3\n A_COPY\n $S",
     {1},
     {1, 2, 1, 4, 5}},
    {"empty of a filled array", {1}, "$A A_EMPTY\n $S", {0}, {1}},
    {"sort without a function", {3, 1, 2}, "$A PUSH 0\n A_SORT", {}, {1, 2, 3}},
    {"sort signed", {1, -1, 0}, "$A PUSH 0\n A_SORT", {}, {-1, 0, 1}},
    {"sort by x > y", {3, 1, 2}, "$A PUSH fn:gt\n A_SORT", {}, {3, 2, 1}},
    {"sort keeps what the function never orders",
     {2, 1, 3},
     "$A PUSH fn:never\n A_SORT",
     {},
     {2, 1, 3}},
    {"sort with a function is stable",
     {21, 12, 25, 11, 23},
     "$A PUSH fn:tens\n A_SORT",
     {},
     {12, 11, 21, 25, 23}},
    {"sort of one element", {4}, "$A PUSH fn:gt\n A_SORT", {}, {4}},
    {"find in a range",
     {5, 7, 5},
     "$A PUSH 1\n PUSH 3\n PUSH 5\n PUSH 0\n A_FIND\n $S",
     {2},
     {5, 7, 5}},
    {"find with the end before the match",
     {5, 7, 5},
     "$A PUSH 1\n PUSH 2\n PUSH 5\n PUSH 0\n A_FIND\n $S",
     {-1},
     {5, 7, 5}},
    {"find with a function on ints",
     {5, 7, 5},
     "$A PUSH 0\n PUSH 3\n PUSH 5\n PUSH fn:gt\n A_FIND\n $S",
     {-1},
     {5, 7, 5}},
    {"find from a negative start",
     {5, 7, 5},
     "$A PUSH -9\n PUSH 99\n PUSH 7\n PUSH 0\n A_FIND\n $S",
     {1},
     {5, 7, 5}},
    {"find with an empty range",
     {5, 7, 5},
     "$A PUSH 2\n PUSH 1\n PUSH 5\n PUSH 0\n A_FIND\n $S",
     {-1},
     {5, 7, 5}},
    {"find in an unallocated array",
     {},
     "$A PUSH 0\n PUSH 9\n PUSH 5\n PUSH 0\n A_FIND\n $S",
     {-1},
     {}},
};

TEST_F(ArrayOpsTest, IntArrayEdits) {
  std::string declarations;
  std::string body;
  // The number of the first result of each case. The cases use different numbers of results, so
  // the checking loop could not compute it from the index alone.
  std::vector<int> firstResult;
  int next = 0;
  for (size_t i = 0; i < kEdits.size(); ++i) {
    const EditCase& c = kEdits[i];
    // An array of its own for each case, c0, c1 and so on, keeps one case from changing the
    // elements of another.
    const std::string name = "c" + std::to_string(i);
    declarations += ".global array@int " + name + "\n";
    body += FillInts(name, c.initial);
    // The text of Var ends with a line break, so what follows $A in the case starts on a line of
    // its own as the assembler text needs.
    std::string op = Replace(c.op, "$A", Var(name));
    firstResult.push_back(next);
    // Each $S needs its own result number, which Replace can't give. Searching from the start
    // finds the leftmost one left, so the numbers rise from left to right. The loop ends because
    // the text of StoreTop puts no new $S in.
    for (size_t at = op.find("$S"); at != std::string::npos; at = op.find("$S")) {
      op.replace(at, 2, StoreTop(next++));
    }
    body += "  " + op + "\n";
    // The order here is a contract with the checking loop: the $S results, then the count, then
    // the elements. The count comes along because only the expected elements are read, and surplus
    // ones would otherwise go unseen.
    body += CountTo(name, 1, next++);
    for (size_t e = 0; e < c.expected.size(); ++e)
      body += ElementTo(name, static_cast<int>(e), next++);
  }
  // By now `next` is the number of results used by all the cases together.
  RunToExit(Program(declarations, body, next));
  for (size_t i = 0; i < kEdits.size(); ++i) {
    const EditCase& c = kEdits[i];
    // Walks the results in the order they were given out. Cases 0 to 3 use five each and case 4
    // uses two, so case 5 starts at r22: the word from A_ERASE in r22, the count in r23 and the 9
    // in r24.
    int k = firstResult[i];
    for (int32_t pushed : c.pushed) EXPECT_EQ(Result(k++), pushed) << c.label << ": pushed";
    EXPECT_EQ(Result(k++), static_cast<int32_t>(c.expected.size())) << c.label << ": count";
    Words elements;
    for (size_t e = 0; e < c.expected.size(); ++e) elements.push_back(Result(k++));
    EXPECT_EQ(elements, c.expected) << c.label;
  }
}

// ---- Allocation and dimensions ----

TEST_F(ArrayOpsTest, AllocTwoByThree) {
  // The sizes are pushed from the outermost dimension in, followed by their number: 2, 3, 2 makes
  // two rows of three. Both arrays are used more than once, so each group of results has to be
  // taken before the next A_ALLOC on the same array.
  const std::string body = Var("m") + "  PUSH 2\n  PUSH 3\n  PUSH 2\n  A_ALLOC\n" +
                           CountTo("m", 1, 0) + CountTo("m", 2, 1) + EmptyTo("m", 2) +
                           // Reallocating frees first: 4 x 1.
                           Var("m") + "  PUSH 4\n  PUSH 1\n  PUSH 2\n  A_ALLOC\n" +
                           CountTo("m", 1, 3) + CountTo("m", 2, 4) +
                           // Size 0 leaves it unallocated.
                           Var("z") + "  PUSH 0\n  PUSH 1\n  A_ALLOC\n" + CountTo("z", 1, 5) +
                           EmptyTo("z", 6) +
                           // A one-dimensional array answers its count for any dim.
                           Var("z") + "  PUSH 3\n  PUSH 1\n  A_ALLOC\n" + CountTo("z", 7, 7);
  RunToExit(Program(".global array@int@2 m\n.global array@int z\n", body, 8));
  EXPECT_EQ(Result(0), 2);
  EXPECT_EQ(Result(1), 3);
  EXPECT_EQ(Result(2), 0);
  EXPECT_EQ(Result(3), 4);
  EXPECT_EQ(Result(4), 1);
  EXPECT_EQ(Result(5), 0);
  EXPECT_EQ(Result(6), 1);
  EXPECT_EQ(Result(7), 3);
}

// The copy's page number is kept in b, a plain int global. That is enough for ElementTo and
// CountTo, which go by the number in the slot. The POP after A_FILL drops the count it pushes, and
// r3 reads a[0] as 9 to prove that the fill really changed the source.
TEST_F(ArrayOpsTest, RefCopiesAnArray) {
  // b = A_REF(a); then a changes and b keeps the old elements.
  const std::string body =
      FillInts("a", {4, 5}) + Var("b") + Var("a") + "  REF\n  A_REF\n  ASSIGN\n  POP\n" + Var("a") +
      "  PUSH 0\n  PUSH 2\n  PUSH 9\n  A_FILL\n  POP\n" + ElementTo("b", 0, 0) +
      ElementTo("b", 1, 1) + CountTo("b", 1, 2) + ElementTo("a", 0, 3);
  RunToExit(Program(".global array@int a\n.global int b\n", body, 4));
  EXPECT_EQ(Result(0), 4);
  EXPECT_EQ(Result(1), 5);
  EXPECT_EQ(Result(2), 2);
  EXPECT_EQ(Result(3), 9);
}

// ---- Floats ----

int32_t Bits(float value) {
  // Results are read as 32-bit words, so an expected float is compared by its bits. NaN is left to
  // std::isnan, as more than one bit pattern stands for it.
  return std::bit_cast<int32_t>(value);
}

// Worked through for f0 = {nan, 2, 1}: 2 < nan is false, so 2 stays; 1 passes 2 but not the NaN,
// which gives {nan, 1, 2}. In f1 = {2, nan, 1} the NaN shields the 2 from the 1 and nothing moves.
// f2 is sorted by fgt, so it comes out in falling order.
TEST_F(ArrayOpsTest, FloatSortsAndFinds) {
  // NaN neither passes nor is passed: the insertion sort's own order.
  const std::string body =
      Fill("f0", {"nan", "2", "1"}, "F_PUSH") + Var("f0") + "  PUSH 0\n  A_SORT\n" +
      Fill("f1", {"2", "nan", "1"}, "F_PUSH") + Var("f1") + "  PUSH 0\n  A_SORT\n" +
      Fill("f2", {"1.5", "-2", "0.5"}, "F_PUSH") + Var("f2") + "  PUSH fn:fgt\n  A_SORT\n" +
      ElementTo("f0", 0, 0) + ElementTo("f0", 1, 1) + ElementTo("f0", 2, 2) +
      ElementTo("f1", 0, 3) + ElementTo("f1", 1, 4) + ElementTo("f1", 2, 5) +
      ElementTo("f2", 0, 6) + ElementTo("f2", 1, 7) + ElementTo("f2", 2, 8) +
      // Finds: 1.0 in f1 at 2; NaN never matches.
      ResultSlot(9) + Var("f1") + "  PUSH 0\n  PUSH 3\n  F_PUSH 1\n  PUSH 0\n  A_FIND\n" +
      "  ASSIGN\n  POP\n" + ResultSlot(10) + Var("f1") +
      "  PUSH 0\n  PUSH 3\n  F_PUSH nan\n  PUSH 0\n  A_FIND\n  ASSIGN\n  POP\n";
  RunToExit(Program(".global array@float f0\n.global array@float f1\n.global array@float f2\n",
                    body, 11));
  EXPECT_TRUE(std::isnan(std::bit_cast<float>(Result(0))));
  EXPECT_EQ(Result(1), Bits(1.0f));
  EXPECT_EQ(Result(2), Bits(2.0f));
  EXPECT_EQ(Result(3), Bits(2.0f));
  EXPECT_TRUE(std::isnan(std::bit_cast<float>(Result(4))));
  EXPECT_EQ(Result(5), Bits(1.0f));
  EXPECT_EQ(Result(6), Bits(1.5f));
  EXPECT_EQ(Result(7), Bits(0.5f));
  EXPECT_EQ(Result(8), Bits(-2.0f));
  // The find runs after the sort, which left f1 as it was, so 1.0 is still at index 2.
  EXPECT_EQ(Result(9), 2);
  // The range holds a NaN at index 1, yet a NaN key is not found, since NaN does not equal itself.
  EXPECT_EQ(Result(10), -1);
}

// The key 7 must find the 1 at index 1; a plain comparison of the words 7 and 1 would give -1. The
// second find looks for 0 from index 1 on, so it passes over the 0 at index 0 and answers 2.
TEST_F(ArrayOpsTest, BoolFindMatchesOneForAnyNonZeroKey) {
  const std::string body = FillInts("b", {0, 1, 0}) + ResultSlot(0) + Var("b") +
                           "  PUSH 0\n  PUSH 3\n  PUSH 7\n  PUSH 0\n  A_FIND\n  ASSIGN\n  POP\n" +
                           ResultSlot(1) + Var("b") +
                           "  PUSH 1\n  PUSH 3\n  PUSH 0\n  PUSH 0\n  A_FIND\n  ASSIGN\n  POP\n";
  RunToExit(Program(".global array@bool b\n", body, 2));
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 2);
}

// ---- Strings ----

TEST_F(ArrayOpsTest, StringSortIsStableByteOrder) {
  // Two equal texts keep their pages' order; "B" (0x42) comes before "a".
  const std::vector<std::string> texts = {"\"b\"", "\"a\"", "\"B\"", "\"b\"", "\"\\x82\\xA0\""};
  // The last text has doubled backslashes so that the escapes reach the assembler, which turns
  // them into the bytes 0x82 and 0xA0. They must sort behind the letters, which holds only if
  // bytes compare as unsigned; as signed values they would come first.
  std::string body = Fill("s", texts, "S_PUSH");
  // Saves the page numbers of the elements before the sort in r0 to r4; the same loop after it
  // fills r5 to r9.
  for (int i = 0; i < 5; ++i) body += ElementTo("s", i, i);
  body += Var("s") + "  PUSH 0\n  A_SORT\n";
  for (int i = 0; i < 5; ++i) body += ElementTo("s", i, 5 + i);
  RunToExit(Program(".global array@string s\n", body, 10));
  const Words before = {Result(0), Result(1), Result(2), Result(3), Result(4)};
  const Words after = {Result(5), Result(6), Result(7), Result(8), Result(9)};
  // The sort moves page numbers and leaves the texts in their pages. Comparing numbers shows what
  // the texts can't: the two "b" pages, before[0] and before[3], are still in that order.
  EXPECT_EQ(after, (Words{before[2], before[1], before[0], before[3], before[4]}));
  Texts sorted;
  for (int32_t page : after) sorted.push_back(TextOfPage(page));
  EXPECT_EQ(sorted, (Texts{"B", "a", "b", "b", "\x82\xA0"}));
}

TEST_F(ArrayOpsTest, StringSortWithAFunctionAndFind) {
  // sgt puts the greater text first, so the array becomes c, b, a. The finds below run on that
  // sorted array, which is why "a" is expected at index 2 and not at 0.
  std::string body =
      Fill("s", {"\"a\"", "\"c\"", "\"b\""}, "S_PUSH") + Var("s") + "  PUSH fn:sgt\n  A_SORT\n";
  for (int i = 0; i < 3; ++i) body += ElementTo("s", i, i);
  body += ResultSlot(3) + Var("s") +
          "  PUSH 0\n  PUSH 3\n  S_PUSH \"a\"\n  PUSH 0\n  A_FIND\n  ASSIGN\n  POP\n" +
          ResultSlot(4) + Var("s") +
          "  PUSH 0\n  PUSH 3\n  S_PUSH \"x\"\n  PUSH 0\n  A_FIND\n  ASSIGN\n  POP\n" +
          ResultSlot(5) + Var("s") +
          "  PUSH 0\n  PUSH 3\n  S_PUSH \"a\"\n  PUSH 1\n  A_FIND\n  ASSIGN\n  POP\n";
  RunToExit(Program(".global array@string s\n", body, 6));
  EXPECT_EQ((Texts{TextOfPage(Result(0)), TextOfPage(Result(1)), TextOfPage(Result(2))}),
            (Texts{"c", "b", "a"}));
  EXPECT_EQ(Result(3), 2);
  EXPECT_EQ(Result(4), -1);
  // The same search as for r3 but with a function number other than 0: on strings it finds
  // nothing, though "a" is in the range.
  EXPECT_EQ(Result(5), -1);
}

// The steps on s: {x}, then w at 0 gives {w, x}, then y at 9 is beyond the end and goes before the
// last, giving {w, y, x}. Erasing index 0 leaves {y, x}. t starts unallocated and gets its first
// element from A_INSERT.
TEST_F(ArrayOpsTest, StringEditsOwnTheirValues) {
  // Inserted and pushed strings become elements; fill copies and drops its value.
  std::string body =
      Fill("s", {"\"x\""}, "S_PUSH") + Var("s") + "  PUSH 0\n  S_PUSH \"w\"\n  A_INSERT\n" +
      Var("s") + "  PUSH 9\n  S_PUSH \"y\"\n  A_INSERT\n" + Var("t") +
      "  PUSH 0\n  S_PUSH \"v\"\n  A_INSERT\n" + Fill("u", {"\"p\"", "\"q\""}, "S_PUSH") +
      ResultSlot(4) + Var("u") + "  PUSH 0\n  PUSH 2\n  S_PUSH \"f\"\n  A_FILL\n  ASSIGN\n  POP\n" +
      ResultSlot(5) + Var("s") + "  PUSH 0\n  A_ERASE\n  ASSIGN\n  POP\n";
  // These reads are added behind the erase, so they see s as it is after all the edits.
  for (int i = 0; i < 2; ++i) body += ElementTo("s", i, i);
  body += ElementTo("t", 0, 2) + ElementTo("u", 1, 3);
  RunToExit(
      Program(".global array@string s\n.global array@string t\n.global array@string u\n", body, 6));
  EXPECT_EQ(TextOfPage(Result(0)), "y");
  EXPECT_EQ(TextOfPage(Result(1)), "x");
  EXPECT_EQ(TextOfPage(Result(2)), "v");
  EXPECT_EQ(TextOfPage(Result(3)), "f");
  // The number of elements A_FILL set, here both elements of u.
  EXPECT_EQ(Result(4), 2);
  // A_ERASE pushes 1 when it removed an element.
  EXPECT_EQ(Result(5), 1);
}

// A comparator's string copies and frames are all given back: the same pages
// live after a sort with a function as after one without.
TEST_F(ArrayOpsTest, ComparatorCallsLeaveNoPages) {
  // Both runs use the same fill and the same globals, so the pages of the arrays and their strings
  // are equal in number. A difference can then come only from the calls to sgt and gt.
  const std::string fill =
      Fill("s", {"\"a\"", "\"c\"", "\"b\"", "\"c\""}, "S_PUSH") + FillInts("p", {3, 1, 2});
  const std::string declarations = ".global array@string s\n.global array@int p\n";
  RunToExit(Program(declarations,
                    fill + Var("s") + "  PUSH 0\n  A_SORT\n" + Var("p") + "  PUSH 0\n  A_SORT\n",
                    0));
  // Taken before the second run, which gives vm() a new state to count. The strings of the globals
  // are still part of this number; it is a baseline and need not be zero.
  const int32_t plain = vm().CountLivePages();
  RunToExit(Program(
      declarations,
      fill + Var("s") + "  PUSH fn:sgt\n  A_SORT\n" + Var("p") + "  PUSH fn:gt\n  A_SORT\n", 0));
  EXPECT_EQ(vm().CountLivePages(), plain);
}

// ---- Structs ----

TEST_F(ArrayOpsTest, StructSortsAreStable) {
  // The results are r0 to r3 for the sort by member, r4 to r7 for pk, r8 to r11 without a
  // function, and r12 and r13 for the string member. In p3 the element with "b" gets tag 5 and the
  // one with "a" keeps tag 0, so sorting by text must give 0, then 5.
  const std::string body =
      StructFill("p0") + Var("p0") + "  PUSH member:P.k\n  A_SORT_MEM\n" + TagsTo("p0", 0) +
      StructFill("p1") + Var("p1") + "  PUSH fn:pk\n  A_SORT\n" + TagsTo("p1", 4) +
      // Without a function a struct array keeps its order.
      StructFill("p2") + Var("p2") + "  PUSH 0\n  A_SORT\n" + TagsTo("p2", 8) +
      // By a string member: "b", "a" on two elements.
      Var("p3") + "  PUSH 2\n  PUSH 1\n  A_ALLOC\n" + SetMember("p3", 0, "tag", 5) + Var("p3") +
      "  REF\n  PUSH 0\n  REF\n  PUSH member:P.s\n  REF\n  S_PUSH \"b\"\n  S_ASSIGN\n  S_POP\n" +
      Var("p3") +
      "  REF\n  PUSH 1\n  REF\n  PUSH member:P.s\n  REF\n  S_PUSH \"a\"\n  S_ASSIGN\n  S_POP\n" +
      Var("p3") + "  PUSH member:P.s\n  A_SORT_MEM\n" + MemberTo("p3", 0, "tag", 12) +
      MemberTo("p3", 1, "tag", 13);
  std::string declarations;
  for (int i = 0; i < 4; ++i) declarations += ".global array@P p" + std::to_string(i) + "\n";
  RunToExit(Program(declarations, body, 14));
  // Sorting by the member k and sorting with pk must agree: the elements with k = 1 first (tags 1,
  // 3), then those with k = 2 (tags 0, 2).
  for (int first : {0, 4}) {
    EXPECT_EQ((Words{Result(first), Result(first + 1), Result(first + 2), Result(first + 3)}),
              (Words{1, 3, 0, 2}))
        << "results from r" << first;
  }
  EXPECT_EQ((Words{Result(8), Result(9), Result(10), Result(11)}), (Words{0, 1, 2, 3}));
  EXPECT_EQ(Result(12), 0);
  EXPECT_EQ(Result(13), 5);
}

TEST_F(ArrayOpsTest, StructFindCallsTheFunctionWithTheKeyFirst) {
  // The key is element 1 itself: (k 1). pkeq matches element 1 first, from 2 on element 3.
  auto find = [](int k, int start, std::string_view f) {
    // Pushes the array, the start, the end 4, the key and the function, in the order A_FIND takes
    // them. The key is the page number of p[1], read from the array itself and not a copy.
    return ResultSlot(k) + Var("p") + "  PUSH " + std::to_string(start) + "\n  PUSH 4\n" +
           Var("p") + "  REF\n  PUSH 1\n  REF\n  PUSH " + std::string(f) +
           "\n  A_FIND\n  ASSIGN\n  POP\n";
  };
  // The keys of p are 2, 1, 2, 1 and the key sought is 1, so a search from 0 stops at 1 and one
  // from 2 stops at 3. The third find has no function and gives -1 for structs. The member is read
  // last, after all the finds, to see whether p[1] outlived them.
  const std::string body = StructFill("p") + find(0, 0, "fn:pkeq") + find(1, 2, "fn:pkeq") +
                           find(2, 0, "0") + MemberTo("p", 1, "k", 3);
  RunToExit(Program(".global array@P p\n", body, 4));
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 3);
  EXPECT_EQ(Result(2), -1);
  EXPECT_EQ(Result(3), 1) << "the element passed to the function is still alive";
}

TEST_F(ArrayOpsTest, StructPushBackCopiesTheValue) {
  // q starts unallocated and gets p[2], whose tag is 2. The tag is read from both arrays after the
  // push, so a push that took the source element away instead of copying it would show in r2.
  const std::string body = StructFill("p") + Var("q") + Var("p") +
                           "  REF\n  PUSH 2\n  REF\n  SR_REF2 struct:P\n  A_PUSHBACK\n" +
                           CountTo("q", 1, 0) + MemberTo("q", 0, "tag", 1) +
                           MemberTo("p", 2, "tag", 2);
  RunToExit(Program(".global array@P p\n.global array@P q\n", body, 3));
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 2);
  EXPECT_EQ(Result(2), 2);
}

// ---- Failures: each program halts at its first report ----

struct ErrorCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  // Runs with an empty stack and the globals that ReportsOnceAndHalts declares.
  std::string body;
  // The full text of the one expected message, line breaks included.
  std::string message;
};

// Runs one program per case, unlike the edit cases: a report halts the program, so two failures
// can't share one.
class ArrayErrorTest : public ArrayOpsTest, public ::testing::WithParamInterface<ErrorCase> {};

// The bodies use the globals declared in ReportsOnceAndHalts. `far` holds 99999, a number without
// a page, and `neg` holds -1, which stands for a null array. Pushing -1 and an index in place of
// Var gives an address whose page itself is missing. The two cases about comparison functions push
// two elements, since a sort of fewer has nothing to compare.
const std::vector<ErrorCase> kErrors = {
    {"NumofMissingDimension",
     Var("m") + "  PUSH 2\n  PUSH 3\n  PUSH 2\n  A_ALLOC\n" + Var("m") + "  PUSH 3\n  A_NUMOF\n",
     "【 A_NUMOF 】命令\n配列要素の取得に失敗しました"},
    {"NumofBadPage", "  PUSH -1\n  PUSH 0\n  PUSH 1\n  A_NUMOF\n",
     "【 A_NUMOF 】命令\n配列ページの取得に失敗しました"},
    {"NumofNull", Var("neg") + "  PUSH 1\n  A_NUMOF\n",
     "【 A_NUMOF 】命令\nNULL配列オブジェクトに対してNumof関数が呼ばれました"},
    {"NumofNoArray", Var("far") + "  PUSH 1\n  A_NUMOF\n",
     "【 A_NUMOF 】命令\n配列ページフレームの取得に失敗しました"},
    {"AllocFiveSizes",
     Var("a") + "  PUSH 1\n  PUSH 1\n  PUSH 1\n  PUSH 1\n  PUSH 1\n  PUSH 5\n  A_ALLOC\n",
     "配列確保に失敗しました：命令コード【 A_ALLOC 】"},
    {"AllocBadPage", "  PUSH -1\n  PUSH 0\n  PUSH 3\n  PUSH 1\n  A_ALLOC\n",
     "【 A_ALLOC 】命令\n配列ページ番号の取得に失敗しました\nPage = -1, Index = 0"},
    {"AllocNoArray", Var("far") + "  PUSH 3\n  PUSH 1\n  A_ALLOC\n",
     "array.Alloc()\n配列ページフレームの取得に失敗しました"},
    {"ReallocTwoDimensions", Var("a") + "  PUSH 3\n  PUSH 3\n  PUSH 2\n  A_REALLOC\n",
     "この命令は一次元のみ使用可能です【 A_REALLOC 】"},
    {"ReallocOfTwoDimensionalArray",
     Var("m") + "  PUSH 2\n  PUSH 3\n  PUSH 2\n  A_ALLOC\n" + Var("m") +
         "  PUSH 5\n  PUSH 1\n  A_REALLOC\n",
     "配列再確保に失敗しました：命令コード【 A_REALLOC 】"},
    {"PushBackNoArray", Var("far") + "  PUSH 1\n  A_PUSHBACK\n",
     "配列ページフレーム【 99999 】の取得に失敗：命令コード【 A_PUSHBACK 】"},
    {"PopBackBadPage", "  PUSH -1\n  PUSH 0\n  A_POPBACK\n",
     "ページフレームの取得に失敗：命令コード【 A_POPBACK 】"},
    {"PopBackBadSlot", "  PUSH_GLOBALPAGE\n  PUSH 999\n  A_POPBACK\n",
     "配列ページ番号の取得に失敗：命令コード【 A_POPBACK 】"},
    {"FreeBadPage", "  PUSH -1\n  PUSH 0\n  A_FREE\n",
     "【 A_FREE 】命令\n配列ページ番号の取得に失敗しました\nPage = -1, Index = 0"},
    {"FreeNoArray", Var("far") + "  A_FREE\n",
     "配列ページフレームの取得に失敗：命令コード【 A_FREE 】"},
    {"EmptyBadPage", "  PUSH -1\n  PUSH 0\n  A_EMPTY\n",
     "【 A_EMPTY 】命令\nページフレームの取得に失敗１"},
    {"EmptyBadSlot", "  PUSH_GLOBALPAGE\n  PUSH -1\n  A_EMPTY\n",
     "【 A_EMPTY 】命令\n配列ページ番号の取得に失敗１"},
    {"EmptyNoArray", Var("far") + "  A_EMPTY\n",
     "【 A_EMPTY 】命令\n関数ページフレームの取得に失敗２"},
    {"EraseBadPage", "  PUSH -1\n  PUSH 0\n  PUSH 0\n  A_ERASE\n",
     "【 A_ERASE 】命令\nページフレームの取得に失敗１"},
    {"InsertIntoSubArrays",
     Var("m") + "  PUSH 2\n  PUSH 3\n  PUSH 2\n  A_ALLOC\n" + Var("m") +
         "  PUSH 0\n  PUSH 7\n  A_INSERT\n",
     "【 A_INSERT 】命令\nメモリサイズ変更に失敗しました"},
    {"SortBoolArray", Var("b") + "  PUSH 0\n  A_SORT\n", "配列ソート出来ない型【 50 】です"},
    {"SortMemberOfIntArray", Var("a") + "  PUSH 0\n  A_SORT_MEM\n",
     "配列メンバソート出来ない型【 14 】です"},
    {"SortMemberOutOfStruct",
     Var("p") + "  PUSH 2\n  PUSH 1\n  A_ALLOC\n" + Var("p") + "  PUSH 9\n  A_SORT_MEM\n",
     "配列メンバソート出来ない型【 -1 】です"},
    {"FindInFunctypeArray", Var("ft") + "  PUSH 0\n  PUSH 1\n  PUSH 0\n  PUSH 0\n  A_FIND\n",
     "配列検索出来ない型【 30 】です"},
    {"SortWithMissingFunction",
     Var("a") + "  PUSH 2\n  A_PUSHBACK\n" + Var("a") + "  PUSH 1\n  A_PUSHBACK\n" + Var("a") +
         "  PUSH 999\n  A_SORT\n",
     "比較関数呼び出しに失敗しました(code 1)"},
    {"SortWithFunctionOfNoResult",
     Var("a") + "  PUSH 2\n  A_PUSHBACK\n" + Var("a") + "  PUSH 1\n  A_PUSHBACK\n" + Var("a") +
         "  PUSH fn:nothing\n  A_SORT\n",
     "比較関数呼び出しに失敗しました(code 1)"},
};

TEST_P(ArrayErrorTest, ReportsOnceAndHalts) {
  const ErrorCase& c = GetParam();
  const std::string declarations =
      ".global array@int a\n.global array@int@2 m\n"
      ".global array@bool b\n.global array@P p\n"
      ".global array@functype ft\n.global int neg\n.gset neg -1\n"
      ".global int far\n.gset far 99999\n";
  // The store of 1 into r0 is placed behind the body as a marker: it is reached only if the
  // failing instruction does not stop the program. RunProgram is used here because the program is
  // expected to halt with a report.
  ASSERT_TRUE(
      RunProgram(Program(declarations, c.body + ResultSlot(0) + "  PUSH 1\n  ASSIGN\n", 1)));
  // Compares the whole list, so a second message fails the test as much as a wrong one.
  EXPECT_EQ(Messages(), Texts{c.message});
  EXPECT_EQ(Result(0), 0) << "the program went on after the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrayErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           // Shows the case by its name in the test list instead of by its number.
                           return std::string(info.param.name);
                         });

// A stop inside the comparison function is its only report; the sort stops
// there with every element still in the array once.
TEST_F(ArrayOpsTest, StopInsideComparatorEndsTheSort) {
  // The comparator `fails` calls A_NUMOF on page -1. The first comparison already stops the
  // program, so the marker behind the sort must not be stored and r0 stays 0.
  const std::string body = FillInts("a", {3, 1, 2}) + Var("a") + "  PUSH fn:fails\n  A_SORT\n" +
                           ResultSlot(0) + "  PUSH 1\n  ASSIGN\n";
  ASSERT_TRUE(RunProgram(Program(".global array@int a\n", body, 1)));
  // The message comes from the instruction inside the comparator. A_SORT must not add its own
  // message about a failed comparison call, which SortWithMissingFunction expects in another
  // situation.
  EXPECT_EQ(Messages(), Texts{"【 A_NUMOF 】命令\n配列ページの取得に失敗しました"});
  EXPECT_EQ(Result(0), 0);
}

// ---- The sort routine ----

TEST(InsertionSortTest, NaNGivesTheInsertionOrder) {
  // NaN breaks the strict weak ordering that std::sort demands, so the exact result belongs to
  // this insertion sort. Replacing the algorithm would change the order that programs see.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> values = {2.0f, 1.0f, nan, 0.0f, -1.0f};
  // The function gets the value being inserted first and an element already placed second; true
  // lets the value pass. From {2, 1, nan, 0, -1}: 1 passes 2, the NaN stays, 0 stops at the NaN,
  // and -1 passes 0 and stops there too, which gives {1, 2, nan, -1, 0}.
  trov3vm::InsertionSort(std::span<float>(values), [](float x, float e) { return x < e; });
  // Nothing passes the NaN, in either direction.
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[1], 2.0f);
  EXPECT_TRUE(std::isnan(values[2]));
  EXPECT_EQ(values[3], -1.0f);
  EXPECT_EQ(values[4], 0.0f);
}

}  // namespace
}  // namespace vmtest
