// The page-leak check over hand-built page graphs: clean graphs, count
// mismatches, the two failure reports, and graphs that would fool or overflow a
// recursive walk (shared pages, cycles, deep chains).
#include "debugger/page_leak_check.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/debugger/variable_model_builders.h"

namespace {

using dpvariable::LeakCheckStatus;
using variabletest::CFakeVariableVM;

constexpr int32_t kInt = 10, kString = 12, kStructType = 13, kIntArray = 14, kStringArray = 16,
                  kStructArray = 17, kRefInt = 18, kRefStruct = 21, kFuncType = 27, kDelegate = 63,
                  kRefArrayBool = 52;

std::string Sjis(const char* utf8) {
  return platform::Utf8ToSjisLossy(utf8);
}

// Globals: an int, a string, a struct holding a string array, a reference to that
// struct, a functype, a delegate (whose object word is not a reference) and a
// two-dimensional int array; two frames on the stack, the outer one holding a
// reference to the struct, which so has three.
struct CleanGraph {
  CFakeVariableVM vm;
  int32_t record = -1, first = -1, outer = -1, inner = -1;

  CleanGraph() {
    vm.structs = {{"Record", {{kStringArray, "names"}, {kInt, "n"}}}};
    vm.functions = {{"main", {{kInt, "a"}, {kRefStruct, "r"}}}, {"Inner", {{kString, "t"}}}};
    const int32_t text = vm.AddString("hello");
    first = vm.AddString("one");
    const int32_t names = variabletest::AddArray(vm, kStringArray, {first, vm.AddString("two")});
    record = variabletest::AddLaidOut(vm, trov3vm::kStructPage, 0, {names, 4}, 3);
    const int32_t delegate = vm.AddPage(trov3vm::kDelegatePage, {record, 0, 0});
    const int32_t row0 = variabletest::AddArray(vm, kIntArray, {1, 2});
    const int32_t rows = variabletest::AddArray(
        vm, kIntArray, {row0, variabletest::AddArray(vm, kIntArray, {3, 4})}, 1);
    outer = variabletest::AddLaidOut(vm, trov3vm::kLocalPage, 0, {7, record});
    inner = variabletest::AddLaidOut(vm, trov3vm::kLocalPage, 1, {vm.AddString("local")});
    vm.stack = {inner, -1, outer};
    variabletest::SetGlobals(vm,
                             {{kInt, "i"},
                              {kString, "s"},
                              {kStructType, "st"},
                              {kRefStruct, "ref"},
                              {kFuncType, "f"},
                              {kDelegate, "d"},
                              {kIntArray, "grid"},
                              {kRefInt, "none"}},
                             {1, text, record, record, 0, delegate, rows, -1});
  }
};

TEST(PageLeakCheckTest, ACleanGraphPassesWithEveryReferenceCounted) {
  CleanGraph graph;
  variabletest::FreePage(graph.vm, graph.vm.AddString("freed"));  // free entries are not compared
  const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&graph.vm, &graph.vm);
  EXPECT_EQ(report.status, LeakCheckStatus::kClean);
  EXPECT_EQ(report.text, Sjis("エラーは見つかりませんでした"));
  std::vector<int32_t> expected;
  for (const variabletest::FakePage& page : graph.vm.pages) {
    expected.push_back(page.kind == -1 ? 0 : page.refCount);
  }
  EXPECT_EQ(report.counted, expected);
  std::string text;
  EXPECT_TRUE(dpvariable::CheckPageLeaks(&graph.vm, &graph.vm, text));
  EXPECT_EQ(text, report.text);
}

TEST(PageLeakCheckTest, EachDifferingCountIsOneLineInPageOrder) {
  CleanGraph graph;
  graph.vm.pages[graph.first].refCount = 2;  // counted 2, reached once
  graph.vm.pages[graph.record].refCount = 1;
  graph.vm.AddString("leaked");  // held by nothing
  const int32_t leaked = static_cast<int32_t>(graph.vm.pages.size()) - 1;
  std::string text;
  EXPECT_FALSE(dpvariable::CheckPageLeaks(&graph.vm, &graph.vm, text));
  EXPECT_EQ(text, "Page " + std::to_string(graph.first) + " : Ref 2 != 1\r\nPage " +
                      std::to_string(graph.record) + " : Ref 1 != 3\r\nPage " +
                      std::to_string(leaked) + " : Ref 1 != 0\r\n");
}

TEST(PageLeakCheckTest, BadPagesEndInTheFailureOfTheWalkThatMetThem) {
  enum Fault {
    kGlobalRefPastTable,
    kFrameRefPastTable,
    kGlobalOwnsFreedPage,
    kFrameOwnsFreedPage,
    kGlobalPageMissing,
    kGlobalSizeWrong,
    kUnknownSlotType,
    kUnknownArrayType,
    kArrayElementNone,
    kStackPagePastTable,
    kStackPageFreed,
  };
  const struct Case {
    Fault fault;
    LeakCheckStatus status;
  } cases[] = {
      {kGlobalRefPastTable, LeakCheckStatus::kPageCountFailed},
      {kFrameRefPastTable, LeakCheckStatus::kStackCountFailed},
      {kGlobalOwnsFreedPage, LeakCheckStatus::kPageCountFailed},
      {kFrameOwnsFreedPage, LeakCheckStatus::kStackCountFailed},
      {kGlobalPageMissing, LeakCheckStatus::kPageCountFailed},
      {kGlobalSizeWrong, LeakCheckStatus::kPageCountFailed},
      {kUnknownSlotType, LeakCheckStatus::kPageCountFailed},
      {kUnknownArrayType, LeakCheckStatus::kPageCountFailed},
      {kArrayElementNone, LeakCheckStatus::kPageCountFailed},
      {kStackPagePastTable, LeakCheckStatus::kStackCountFailed},
      {kStackPageFreed, LeakCheckStatus::kStackCountFailed},
  };
  for (const Case& c : cases) {
    CleanGraph graph;
    CFakeVariableVM& vm = graph.vm;
    const int32_t pastTable = static_cast<int32_t>(vm.pages.size()) + 5;
    switch (c.fault) {
      case kGlobalRefPastTable:
        vm.globals[7].type = kRefArrayBool;
        vm.SetWord(vm.globalPage, 7, pastTable);
        break;
      case kFrameRefPastTable:
        vm.SetWord(graph.outer, 1, pastTable);
        break;
      case kGlobalOwnsFreedPage:
        variabletest::FreePage(vm, graph.first);
        break;
      case kFrameOwnsFreedPage:
        variabletest::FreePage(vm, vm.Word(graph.inner, 0));
        break;
      case kGlobalPageMissing:
        vm.globalPage = -1;
        break;
      case kGlobalSizeWrong:
        vm.pages[vm.globalPage].memory->bytes.resize(4 * 7);
        break;
      case kUnknownSlotType:
        vm.structs[0].members[1].type = 99;
        break;
      case kUnknownArrayType:
        vm.pages[vm.Word(graph.record, 0)].arrayType = kRefInt;
        break;
      case kArrayElementNone:
        vm.SetWord(vm.Word(graph.record, 0), 1, -1);
        break;
      case kStackPagePastTable:
        vm.stack[1] = pastTable;
        break;
      case kStackPageFreed:
        variabletest::FreePage(vm, graph.inner);
        break;
    }
    const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&vm, &vm);
    EXPECT_EQ(report.status, c.status) << c.fault;
    EXPECT_EQ(report.text, Sjis(c.status == LeakCheckStatus::kPageCountFailed
                                    ? "ページカウントに失敗しました"
                                    : "関数スタックのカウントに失敗しました"))
        << c.fault;
  }
}

TEST(PageLeakCheckTest, MissingFacesGiveAnEmptyFailure) {
  CleanGraph graph;
  std::string text = "old";
  EXPECT_FALSE(dpvariable::CheckPageLeaks(nullptr, &graph.vm, text));
  EXPECT_EQ(text, "");
  EXPECT_EQ(dpvariable::CheckPageLeaks(&graph.vm, nullptr).status, LeakCheckStatus::kNoInterfaces);
}

// A struct owned twice is counted twice, but its string once: walking it twice
// would report the string as leaked.
TEST(PageLeakCheckTest, APageReachedTwiceIsWalkedOnce) {
  CFakeVariableVM vm;
  vm.structs = {{"Pair", {{kString, "s"}}}};
  const int32_t text = vm.AddString("shared child");
  const int32_t pair = variabletest::AddLaidOut(vm, trov3vm::kStructPage, 0, {text}, 2);
  const int32_t array = variabletest::AddArray(vm, kStructArray, {pair});
  variabletest::SetGlobals(vm, {{kStructType, "a"}, {kStructArray, "list"}}, {pair, array});
  const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&vm, &vm);
  EXPECT_EQ(report.status, LeakCheckStatus::kClean) << report.text;
  EXPECT_EQ(report.counted[pair], 2);
  EXPECT_EQ(report.counted[text], 1);
}

TEST(PageLeakCheckTest, CyclesAndDeepChainsEndInAReport) {
  {
    CFakeVariableVM vm;
    vm.structs = {{"Node", {{kStructType, "next"}}}};
    const int32_t a = variabletest::AddLaidOut(vm, trov3vm::kStructPage, 0, {1});
    variabletest::AddLaidOut(vm, trov3vm::kStructPage, 0, {a});
    variabletest::SetGlobals(vm, {{kStructType, "head"}}, {a});
    std::string text;
    EXPECT_FALSE(dpvariable::CheckPageLeaks(&vm, &vm, text));
    EXPECT_EQ(text, "Page 0 : Ref 1 != 2\r\n");
  }
  {
    // Deep enough to overflow the thread's stack if each level were a call.
    constexpr int32_t kDepth = 100000;
    CFakeVariableVM vm;
    vm.structs = {{"Node", {{kStructType, "next"}}}};
    for (int32_t i = 0; i < kDepth; ++i)
      variabletest::AddLaidOut(vm, trov3vm::kStructPage, 0, {i + 1 < kDepth ? i + 1 : -1});
    variabletest::SetGlobals(vm, {{kStructType, "head"}}, {0});
    const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&vm, &vm);
    EXPECT_EQ(report.status, LeakCheckStatus::kClean);
  }
}

}  // namespace
