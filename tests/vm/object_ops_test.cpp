// Objects and delegates, run as assembled programs.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/vm/instruction_fixture.h"
#include "vm/memory/page.h"

namespace vmtest {
namespace {

using Texts = std::vector<std::string>;
using Entries = std::vector<std::pair<int32_t, int32_t>>;  // {object, function}
using trov3vm::VMPage;
using trov3vm::VMValue;

// r0 .. come first. Obj@hit appends the object's id to the decimal digits of
// `log`, so the order of the calls can be read back.
constexpr char kObjectOpsDeclarations[] = R"(
.struct Obj ctor=Obj@0
.member int id
.delegate OnVoid void
.delegate OnInt int
.arg int v
.delegate OnText string
.delegate OnStr void
.arg string s
.global int o1
.global int o2
.global int o3
.global int log
.global int text
.global delegate d
.global delegate e
.func Obj@0 void
  PUSH_STRUCTPAGE
  PUSH member:Obj.id
  PUSH 42
  ASSIGN
  POP
  RETURN
.func Obj@hit void
  PUSH_GLOBALPAGE
  PUSH global:log
  PUSH_GLOBALPAGE
  PUSH global:log
  REF
  PUSH 10
  MUL
  PUSH_STRUCTPAGE
  PUSH member:Obj.id
  REF
  PLUS
  ASSIGN
  POP
  RETURN
.func Obj@plus int
.arg int v
  PUSH_STRUCTPAGE
  PUSH member:Obj.id
  REF
  PUSH 100
  MUL
  PUSH_LOCALPAGE
  PUSH local:v
  REF
  PLUS
  RETURN
.func Obj@take void
.arg string s
  PUSH_GLOBALPAGE
  PUSH global:log
  INC
  RETURN
.func Obj@kill void
  PUSH_GLOBALPAGE
  PUSH global:o2
  REF
  DeletePage
  PUSH struct:Obj
  NEW
  PUSH_GLOBALPAGE
  SWAP
  PUSH global:o3
  SWAP
  ASSIGN
  POP
  RETURN
)";

std::string Get(const std::string& global) {
  return "  PUSH_GLOBALPAGE\n  PUSH global:" + global + "\n  REF\n";
}
// x -> (global = x)
std::string Store(const std::string& global) {
  return "  PUSH_GLOBALPAGE\n  SWAP\n  PUSH global:" + global + "\n  SWAP\n  ASSIGN\n  POP\n";
}
// A new Obj in `global` with that id.
std::string Make(const std::string& global, int id) {
  return "  PUSH struct:Obj\n  NEW\n" + Store(global) + Get(global) + "  PUSH member:Obj.id\n" +
         "  PUSH " + std::to_string(id) + "\n  ASSIGN\n  POP\n";
}
// delegate, object, function -> ...
std::string Entry(const char* op, const std::string& delegate, const std::string& object,
                  const std::string& method) {
  return Get(delegate) + Get(object) + "  PUSH fn:Obj@" + method + "\n  " + op + "\n";
}
// The call loop as the compiler lays it out: the delegate, then the arguments.
std::string Call(const std::string& type, const std::string& delegate, const std::string& label,
                 const std::string& arguments = "") {
  return Get(delegate) + arguments + "  DG_CALLBEGIN " + type + "\n" + label + ":\n  DG_CALL " +
         type + " " + label + "_end\n  JUMP " + label + "\n" + label + "_end:\n";
}

class ObjectOpsTest : public InstructionTest {
 protected:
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
  VMPage* Page(int32_t page) { return vm().Memory().GetPage(page); }
  int32_t Function(const std::string& name) {
    int32_t number = -1;
    EXPECT_TRUE(vm().Program().FindFunction(name, number)) << name;
    return number;
  }
  Entries EntriesOf(int32_t page) {
    Entries entries;
    VMPage* record = Page(page);
    EXPECT_NE(record, nullptr);
    if (record == nullptr) return entries;
    trov3vm::DelegatePage list(*record);
    for (uint32_t i = 0; i < list.Count(); ++i) {
      trov3vm::DelegateEntry entry;
      list.GetEntry(i, entry);
      entries.emplace_back(entry.objectPage, entry.function);
    }
    return entries;
  }
};

// ---- Objects and reference counts ----

TEST_F(ObjectOpsTest, NewRunsTheConstructorAndCountsAreKeptByHand) {
  const std::string body = "  PUSH struct:Obj\n  NEW\n" + Store("o1") + Get("o1") +
                           "  SP_INC\n  PUSH -1\n  SP_INC\n" + Get("o1") + "  SP_INC\n" +
                           Get("o1") + "  SP_DEC\n" +  // 3 -> 2
                           "  PUSH struct:Obj\n  NEW\n" + Store("o2") + Get("o2") + "  SP_DEC\n" +
                           "  PUSH struct:Obj\n  NEW\n" + Store("o3") + Get("o3") +
                           "  DeletePage\n  PUSH -1\n  DeletePage\n";
  RunToExit(MainProgram(kObjectOpsDeclarations, body, 0));
  ASSERT_NE(Page(Slot("o1")), nullptr);
  EXPECT_EQ(Page(Slot("o1"))->refCount, 2);
  VMValue id = 0;
  ASSERT_TRUE(Page(Slot("o1"))->GetSlot(0, id));
  EXPECT_EQ(id, 42) << "the constructor did not run";
  EXPECT_EQ(Page(Slot("o2")), nullptr) << "SP_DEC of count 1 did not free";
  EXPECT_EQ(Page(Slot("o3")), nullptr) << "DeletePage did not release";
  EXPECT_EQ(vm().StackDepth(), 0);
}

// ---- Delegate calls ----

TEST_F(ObjectOpsTest, AddingAnEntryAgainMovesItToTheEnd) {
  const std::string body = Make("o1", 1) + Make("o2", 2) + Entry("DG_ADD", "d", "o1", "hit") +
                           Entry("DG_ADD", "d", "o2", "hit") + Entry("DG_ADD", "d", "o1", "hit") +
                           Get("d") + "  DG_NUMOF\n" + StoreTop(0) + Call("OnVoid", "d", "call");
  RunToExit(MainProgram(kObjectOpsDeclarations, body, 1));
  EXPECT_EQ(Result(0), 2);
  EXPECT_EQ(Slot("log"), 21);
  const int32_t hit = Function("Obj@hit");
  EXPECT_EQ(EntriesOf(Slot("d")), (Entries{{Slot("o2"), hit}, {Slot("o1"), hit}}));
  EXPECT_EQ(vm().StackDepth(), 0);
}

TEST_F(ObjectOpsTest, AFreedObjectIsNotCountedNorCalledEvenWhenItsNumberIsReused) {
  const std::string body = Make("o1", 1) + Make("o2", 2) + Entry("DG_ADD", "d", "o1", "hit") +
                           Entry("DG_ADD", "d", "o2", "hit") + Get("o1") + "  DeletePage\n" +
                           Make("o3", 3) + Get("d") + "  DG_NUMOF\n" + StoreTop(0) +
                           Entry("DG_EXIST", "d", "o3", "hit") + StoreTop(1) +
                           Call("OnVoid", "d", "call");
  RunToExit(MainProgram(kObjectOpsDeclarations, body, 2));
  EXPECT_EQ(Slot("o3"), Slot("o1")) << "the page number was not reused; the case is weaker";
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(Slot("log"), 2);
}

TEST_F(ObjectOpsTest, TheLastEntrysResultIsTheCallsValue) {
  const std::string body =
      Make("o1", 1) + Make("o2", 2) + Entry("DG_ADD", "d", "o1", "plus") +
      Entry("DG_ADD", "d", "o2", "plus") + Call("OnInt", "d", "two", "  PUSH 5\n") + StoreTop(0) +
      Call("OnInt", "e", "none", "  PUSH 5\n") + StoreTop(1) + Call("OnVoid", "e", "void");
  RunToExit(MainProgram(kObjectOpsDeclarations, body, 2));
  EXPECT_EQ(Result(0), 205);
  EXPECT_EQ(Result(1), 0) << "an empty delegate gives the dummy result";
  EXPECT_EQ(vm().StackDepth(), 0);
}

TEST_F(ObjectOpsTest, StringArgumentsAreCopiedForEachEntryAndReleasedAtTheEnd) {
  const std::string body = Make("o1", 1) + Make("o2", 2) + Entry("DG_ADD", "d", "o1", "take") +
                           Entry("DG_ADD", "d", "o2", "take") +
                           Call("OnStr", "d", "s", Get("text"));
  WriteProgram(MainProgram(kObjectOpsDeclarations, body, 0));
  ASSERT_TRUE(StartVM());
  const int32_t text = vm().Memory().NewStringPage("abc");
  ASSERT_GE(text, 0);
  ASSERT_TRUE(vm().GlobalPage()->SetSlot(4, text));  // o1, o2, o3, log, text
  ASSERT_EQ(Slot("text"), text);
  ASSERT_TRUE(vm().Run());
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(Slot("log"), 2);
  EXPECT_EQ(Page(text), nullptr) << "the argument was not released";
  // Neither the argument nor a per-entry copy of it is left.
  for (int32_t i = 0; i < vm().Memory().PageTableSize(); ++i) {
    const VMPage* page = Page(i);
    EXPECT_TRUE(page == nullptr || page->kind != trov3vm::kStringPage)
        << "string page " << i << " left";
  }
}

// ---- Delegate lists ----

TEST_F(ObjectOpsTest, ListOperations) {
  const std::string body =
      Make("o1", 1) + Make("o2", 2) + Entry("DG_ADD", "d", "o1", "hit") +
      Entry("DG_ADD", "d", "o2", "hit") +                  // d = [o1 hit, o2 hit]
      Entry("DG_EXIST", "d", "o2", "hit") + StoreTop(0) +  // 1
      Entry("DG_ERASE", "d", "o1", "plus") +               // not there: no error
      Entry("DG_ERASE", "d", "o1", "hit") +                // d = [o2 hit]
      Entry("DG_EXIST", "d", "o1", "hit") + StoreTop(1) +  // 0
      Get("o1") + "  PUSH fn:Obj@plus\n  DG_NEW_FROM_METHOD\n" + StoreTop(2) +  // [o1 plus]
      Get("e") + "  PUSH_GLOBALPAGE\n  PUSH global:r2\n  REF\n  DG_PLUSA\n  POP\n" + Get("e") +
      Get("d") + "  DG_PLUSA\n  POP\n" +  // e = [o1 plus, o2 hit]
      Get("e") + "  PUSH_GLOBALPAGE\n  PUSH global:r2\n  REF\n  DG_PLUSA\n  POP\n" +
      // e = [o2 hit, o1 plus]
      Get("e") + "  DG_COPY\n" + StoreTop(3) +               // a copy of e
      Get("e") + Get("d") + "  DG_MINUSA\n  POP\n" +         // e = [o1 plus]
      Get("d") + Get("e") + "  DG_ASSIGN\n" + StoreTop(4) +  // d = [o1 plus]
      "  PUSH_GLOBALPAGE\n  PUSH global:r3\n  REF\n" + Get("o2") +
      "  PUSH fn:Obj@plus\n  DG_SET\n" +  // the copy = [o2 plus]
      Get("e") + "  DG_CLEAR\n" + Get("e") + "  DG_NUMOF\n" + StoreTop(5) +
      "  PUSH_GLOBALPAGE\n  PUSH global:r2\n  REF\n  DG_POP\n";
  RunToExit(MainProgram(kObjectOpsDeclarations, body, 6));
  const int32_t plus = Function("Obj@plus");
  const int32_t o1 = Slot("o1");
  const int32_t o2 = Slot("o2");
  EXPECT_EQ(Result(0), 1);
  EXPECT_EQ(Result(1), 0);
  EXPECT_EQ(Page(Result(2)), nullptr) << "DG_POP did not release";
  EXPECT_NE(Result(3), Slot("e"));
  EXPECT_EQ(EntriesOf(Result(3)), (Entries{{o2, plus}}));
  EXPECT_EQ(Result(4), Slot("e"));
  EXPECT_EQ(EntriesOf(Slot("d")), (Entries{{o1, plus}}));
  EXPECT_EQ(Result(5), 0);
  EXPECT_EQ(vm().StackDepth(), 0);
}

TEST_F(ObjectOpsTest, CombiningKeepsEachPairOnceInTheOrderOfItsLastAddition) {
  // DG_PLUSA of [o2 hit, o1 hit] onto [o1 hit, o1 plus]: o1 hit moves behind o2 hit.
  const std::string body = Make("o1", 1) + Make("o2", 2) + Entry("DG_ADD", "d", "o1", "hit") +
                           Entry("DG_ADD", "d", "o1", "plus") + Entry("DG_ADD", "e", "o2", "hit") +
                           Entry("DG_ADD", "e", "o1", "hit") + Get("d") + Get("e") +
                           "  DG_PLUSA\n  POP\n" + Call("OnVoid", "e", "first") + Get("d") +
                           Get("e") + "  DG_MINUSA\n  POP\n";
  RunToExit(MainProgram(kObjectOpsDeclarations, body, 0));
  EXPECT_EQ(Slot("log"), 21);
  EXPECT_EQ(EntriesOf(Slot("d")), (Entries{{Slot("o1"), Function("Obj@plus")}}));
}

// ---- Reports: each halts the VM, so one run per case ----

struct ErrorCase {
  const char* name;
  std::string body;
  // {O1}, {O2}: the objects' pages, {D}: d's page.
  std::string message;
};

class ObjectErrorTest : public ObjectOpsTest, public ::testing::WithParamInterface<ErrorCase> {};

const std::vector<ErrorCase> kErrors = {
    {"SpDecOfNone", "  PUSH -1\n  SP_DEC\n", "【 SP_DEC 】命令\nページ-1をデクリメントできません"},
    {"SpDecOfAMissingPage", "  PUSH 9999\n  SP_DEC\n",
     "【 SP_DEC 】命令\nページ9999をデクリメントできません"},
    {"SpIncOfAMissingPage", "  PUSH 9999\n  SP_INC\n",
     "命令コード【 SP_INC 】\nページ9999をインクリメントできません"},
    {"DeleteAMissingPage", "  PUSH 9999\n  DeletePage\n",
     "【 DeletePage 】命令\nページ削除に失敗しました Page = 9999"},
    {"NewOfAMissingStruct", "  PUSH 99\n  NEW\n",
     "【 NEW 】命令\n構造体フレームの作成に失敗しました StructNum = 99"},
    {"PopNone", "  PUSH -1\n  DG_POP\n",
     "【 DG_POP 】命令\ndelegateページの削除に失敗しました\nページ番号 = -1"},
    {"SetOnAStructPage", Entry("DG_SET", "o1", "o1", "hit"),
     "【 DG_SET 】命令\nページ取得エラー\nページ番号 = {O1}"},
    {"AddWithoutObject", Get("d") + "  PUSH -1\n  PUSH fn:Obj@hit\n  DG_ADD\n",
     "【 DG_ADD 】命令\n構造体ページ取得エラー\nページ番号 = -1"},
    {"MethodOfADelegate", Get("d") + "  PUSH fn:Obj@hit\n  DG_NEW_FROM_METHOD\n",
     "【 DG_NEW_FROM_METHOD 】命令\n構造体ページ取得エラー\nページ番号 = {D}"},
    {"NumofOfNone", "  PUSH -1\n  DG_NUMOF\n",
     "【 DG_NUMOF 】命令\nページ取得エラー\nページ番号 = -1"},
    {"CopyOfNone", "  PUSH -1\n  DG_COPY\n",
     "【 DG_COPY 】命令\nページ取得エラー\nページ番号 = -1"},
    {"AssignFromAStruct", Get("d") + Get("o2") + "  DG_ASSIGN\n",
     "【 DG_ASSIGN 】命令\nページ取得エラー\nページ番号 = {O2}"},
    {"BeginWithABadType", Get("d") + "  DG_CALLBEGIN 9\n",
     "【 DG_CALLBEGIN 】命令\ndelegate型情報取得エラー\ndelegate型番号 = 9"},
    {"StringResult", Entry("DG_ADD", "d", "o1", "hit") + Call("OnText", "d", "text"),
     "【 DG_CALL 】命令\n戻り値のポップに失敗しました"},
    {"EntryWithoutFunction",
     Get("d") + Get("o1") + "  PUSH 999\n  DG_ADD\n" + Call("OnVoid", "d", "c"),
     "【 DG_CALL 】命令\n関数情報の取得に失敗しました\n関数番号 = 999"},
    // Entries are not compacted again during the loop: o2, released by the first
    // method and its number given to a new object, must not be run on.
    {"ObjectReplacedDuringTheCall",
     Entry("DG_ADD", "d", "o1", "kill") + Entry("DG_ADD", "d", "o2", "hit") +
         Call("OnVoid", "d", "c"),
     "構造体ページ【 {O2} 】の取得に失敗しました"},
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
    text.replace(at, key.size(), value);
  return text;
}

TEST_P(ObjectErrorTest, ReportsOnceAndHalts) {
  const ErrorCase& c = GetParam();
  const std::string body =
      Make("o1", 1) + Make("o2", 2) + c.body + ResultSlot(0) + "  PUSH 1\n  ASSIGN\n  POP\n";
  ASSERT_TRUE(RunProgram(MainProgram(kObjectOpsDeclarations, body, 1)));
  std::string expected = Replace(c.message, "{O1}", std::to_string(Slot("o1")));
  expected = Replace(expected, "{O2}", std::to_string(Slot("o2")));
  expected = Replace(expected, "{D}", std::to_string(Slot("d")));
  EXPECT_EQ(Messages(), Texts{expected});
  EXPECT_FALSE(vm().IsRunning());
  EXPECT_EQ(Result(0), 0) << "the program went on after the report";
}

INSTANTIATE_TEST_SUITE_P(Cases, ObjectErrorTest, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vmtest
