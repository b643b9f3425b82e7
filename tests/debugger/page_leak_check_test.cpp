// The page-leak check over hand-built page graphs: clean graphs, count
// mismatches, the two failure reports, and graphs that would fool or overflow a
// recursive walk (shared pages, cycles, deep chains).
#include "debugger/page_leak_check.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/debugger/variable_model_builders.h"
#include "vm/program/value_types.h"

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
    constexpr int32_t kDepth = 50000;
    CFakeVariableVM vm;
    vm.structs = {{"Node", {{kStructType, "next"}}}};
    for (int32_t i = 0; i < kDepth; ++i)
      variabletest::AddLaidOut(vm, trov3vm::kStructPage, 0, {i + 1 < kDepth ? i + 1 : -1});
    variabletest::SetGlobals(vm, {{kStructType, "head"}}, {0});
    const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&vm, &vm);
    EXPECT_EQ(report.status, LeakCheckStatus::kClean);
  }
}

// The check as a plain recursion that walks a page each time it is reached; on
// graphs where no page is reached twice the walk-once check must agree with it.
class CPlainRecount {
 public:
  explicit CPlainRecount(CFakeVariableVM& vm)
      : counted(vm.GetNumofPage(), 0), vm_(vm), n_(vm.GetNumofPage()), entered_(n_, 0) {}

  std::vector<int32_t> counted;
  bool reachedTwice = false;

  LeakCheckStatus Run() {
    if (!Page(vm_.GetGlobalPage())) return LeakCheckStatus::kPageCountFailed;
    for (int32_t i = 0; i < vm_.GetNumofLocalPage(); ++i) {
      const int32_t p = vm_.GetLocalPageAt(i);
      if (p == -1) continue;
      if (p < 0 || p >= n_) return LeakCheckStatus::kStackCountFailed;
      ++counted[p];
      if (!Enter(p) || !Contents(p)) return LeakCheckStatus::kStackCountFailed;
    }
    for (int32_t p = 0; p < n_; ++p) {
      if (vm_.GetPageKind(p) != -1 && vm_.GetRefCount(p) != counted[p]) {
        return LeakCheckStatus::kMismatch;
      }
    }
    return LeakCheckStatus::kClean;
  }

 private:
  bool Enter(int32_t p) {
    if (entered_[p]++ == 0) return true;
    reachedTwice = true;
    return false;
  }
  bool Page(int32_t p) {
    if (p < 0 || p >= n_) return false;
    ++counted[p];
    return Enter(p) && Contents(p);
  }
  bool Contents(int32_t p) {
    std::vector<int32_t> types;
    switch (vm_.GetPageKind(p)) {
      case trov3vm::kGlobalPage:
        for (int32_t i = 0; i < vm_.GetNumofGlobal(); ++i) types.push_back(vm_.GetGlobalType(i));
        return Slots(p, types);
      case trov3vm::kLocalPage: {
        const int32_t f = vm_.GetFrameLayout(p);
        for (int32_t i = 0; i < vm_.GetFuncNumofVar(f); ++i)
          types.push_back(vm_.GetFuncVarType(f, i));
        return Slots(p, types);
      }
      case trov3vm::kStructPage: {
        const int32_t s = vm_.GetStructType(p);
        for (int32_t i = 0; i < vm_.GetStructNumofMember(s); ++i) {
          types.push_back(vm_.GetStructMemberType(s, i));
        }
        return Slots(p, types);
      }
      case trov3vm::kArrayPage:
        return Array(p);
      case trov3vm::kStringPage:
      case trov3vm::kDelegatePage:
        return true;
      default:
        return false;
    }
  }
  bool Slots(int32_t p, const std::vector<int32_t>& types) {
    if (types.empty()) return true;
    IMemory* memory = vm_.GetPageMemory(p);
    if (memory == nullptr || memory->GetSize() != static_cast<int32_t>(types.size()) * 4) {
      return false;
    }
    for (size_t i = 0; i < types.size(); ++i) {
      const int32_t b = vm_.Word(p, static_cast<int32_t>(i));
      const int32_t t = types[i];
      if (trov3vm::IsObjectType(t)) {
        if (b != -1 && !Page(b)) return false;
      } else if (trov3vm::IsReferenceType(t)) {
        if (b == -1) continue;
        if (b < 0 || b >= n_) return false;
        ++counted[b];
      } else if (t != trov3vm::VT_VOID && t != trov3vm::VT_MAIN_SYSTEM &&
                 !trov3vm::IsValueType(t)) {
        return false;
      }
    }
    return true;
  }
  bool Array(int32_t p) {
    IMemory* memory = vm_.GetPageMemory(p);
    if (memory == nullptr || memory->GetData() == nullptr) return true;
    const int32_t type = vm_.GetArrayType(p);
    const bool pages =
        vm_.GetArrayDimension(p) + 1 > 1 || type == kStringArray || type == kStructArray;
    if (!pages) {
      return type == kIntArray || type == trov3vm::VT_ARRAY_FLOAT ||
             type == trov3vm::VT_ARRAY_FUNCTYPE || type == trov3vm::VT_ARRAY_BOOL ||
             type == trov3vm::VT_ARRAY_DELEGATE;
    }
    for (int32_t i = 0; i < memory->GetSize() / 4; ++i) {
      if (!Page(vm_.Word(p, i))) return false;
    }
    return true;
  }

  CFakeVariableVM& vm_;
  int32_t n_;
  std::vector<int32_t> entered_;
};

// Random page graphs, most of them damaged somewhere: page numbers past the table
// or freed, wrong sizes, unknown types, cycles.
void MakeRandomGraph(std::mt19937& random, CFakeVariableVM& vm) {
  const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % n); };
  const std::vector<int32_t> types = {0,  10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22,
                                      26, 27, 30, 31, 47, 50, 52, 63, 66, 68, 99};
  const auto randomTypes = [&](int32_t count) {
    std::vector<variabletest::FakeVariable> variables;
    for (int32_t i = 0; i < count; ++i) variables.push_back({types[pick(types.size())], "v"});
    return variables;
  };
  for (int32_t s = 0; s < 3; ++s) vm.structs.push_back({"S", randomTypes(pick(4))});
  for (int32_t f = 0; f < 3; ++f) vm.functions.push_back({"F", randomTypes(pick(4))});
  vm.globals = randomTypes(pick(6));
  const int32_t n = 1 + pick(24);
  // Words favour page numbers so graphs form; some lie past the table.
  const auto word = [&]() { return pick(5) == 0 ? -1 : pick(n + 2); };
  const std::vector<int32_t> arrayTypes = {14, 15, 16, 17, 18, 30, 50, 66};
  for (int32_t p = 0; p < n; ++p) {
    const int32_t kinds[] = {-1, 0, 1, 2, 3, 3, 4, 4, 5, 9};
    const int32_t kind = p == 0 ? 0 : kinds[pick(10)];
    int32_t slots = 0;
    int32_t layout = pick(4) - (pick(8) == 0 ? 1 : 0);
    if (kind == 0) slots = vm.GetNumofGlobal();
    if (kind == 1) slots = std::max(vm.GetFuncNumofVar(layout), 0);
    if (kind == 4) slots = vm.GetStructNumofMember(layout);
    if (kind == 3) slots = pick(4);
    if (pick(10) == 0) slots += 1;  // a size that does not fit the layout
    std::vector<int32_t> words;
    for (int32_t i = 0; i < slots; ++i) words.push_back(word());
    const int32_t page = vm.AddPage(kind, words);
    variabletest::FakePage& record = vm.Page(page);
    record.layout = layout;
    record.arrayType = arrayTypes[pick(arrayTypes.size())];
    record.depth = pick(5) == 0 ? 1 : 0;
    record.refCount = pick(3);
    if (pick(12) == 0) record.memory.reset();
  }
  vm.globalPage = pick(10) == 0 ? word() : 0;
  for (int32_t i = pick(3); i > 0; --i) vm.stack.push_back(word());
}

TEST(PageLeakCheckTest, AgreesWithAPlainRecountOnRandomGraphs) {
  std::mt19937 random(20261214);
  std::map<LeakCheckStatus, int> compared;
  for (int round = 0; round < 3000; ++round) {
    CFakeVariableVM vm;
    MakeRandomGraph(random, vm);
    if (round % 2 == 0) {
      // Half the graphs get the counts a sound VM would hold.
      CPlainRecount first(vm);
      first.Run();
      for (int32_t p = 0; p < vm.GetNumofPage(); ++p) vm.Page(p).refCount = first.counted[p];
    }
    const dpvariable::LeakCheckReport report = dpvariable::CheckPageLeaks(&vm, &vm);
    CPlainRecount plain(vm);
    const LeakCheckStatus expected = plain.Run();
    if (plain.reachedTwice) continue;  // the plain walk would count children twice
    ++compared[expected];
    ASSERT_EQ(report.status, expected) << "round " << round;
    if (expected == LeakCheckStatus::kClean || expected == LeakCheckStatus::kMismatch) {
      ASSERT_EQ(report.counted, plain.counted) << "round " << round;
    }
  }
  // Every outcome came up often enough to mean something.
  for (LeakCheckStatus status :
       {LeakCheckStatus::kClean, LeakCheckStatus::kMismatch, LeakCheckStatus::kPageCountFailed,
        LeakCheckStatus::kStackCountFailed}) {
    EXPECT_GT(compared[status], 40) << static_cast<int>(status) << " came up " << compared[status];
  }
}

}  // namespace
