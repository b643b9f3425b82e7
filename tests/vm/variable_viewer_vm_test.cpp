// The variable viewer's rows on the real VM: an assembled program with its
// ".DebugA" and ".DebugV", halted by a breakpoint three calls deep.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/source_debugger.h"
#include "debugger/variable_rows.h"
#include "platform/text.h"
#include "tests/vm/vm_host.h"
#include "tools/asm/debuga_writer.h"
#include "vm/exec/vm.h"
#include "vm/exec/vm_interfaces.h"

namespace {

using dpvariable::CVarView;
using dpvariable::ViewKind;

// Halted at C's "PUSH 1": main -> A -> B -> C.
constexpr char kProgram[] = R"(.main main
.keyc 7
.group first
.struct Pos
.member float x
.struct Hero
.member int hp
.member Pos pos
.functype Cmp int
.delegate OnHit void
.global float speed
.global bool alive
.global functype@Cmp cmp
.global Hero hero group=first
.global array@int@2 grid
.global array@Pos line
.global ref array@float far
.global delegate@OnHit dg
.global int unlisted
.gset speed 1.5
.gset alive 2
.gset cmp 0
.func main void
    PUSH_GLOBALPAGE
    PUSH global:grid
    PUSH 2
    PUSH 3
    PUSH 2
    A_ALLOC
    PUSH_GLOBALPAGE
    PUSH global:line
    PUSH 2
    PUSH 1
    A_ALLOC
    PUSH_GLOBALPAGE
    PUSH global:hero
    REF
    PUSH member:Hero.hp
    PUSH 30
    ASSIGN
    POP
    PUSH_GLOBALPAGE
    PUSH global:dg
    REF
    PUSH_GLOBALPAGE
    PUSH global:hero
    REF
    PUSH fn:Hero@hit
    DG_ADD
    CALLFUNC A
    PUSH 0
    CALLSYS system.Exit
    RETURN
.func A void
    CALLFUNC B
    RETURN
.func B void
    CALLFUNC C
    RETURN
.func C void
.local int n
    SH_LOCALASSIGN n, 4
    PUSH 1
    POP
    RETURN
.func Hero@hit void
    RETURN
)";
// The 0-based line of C's "PUSH 1".
int HaltLine() {
  // Counts the newlines before the match, which gives 62. The search text includes the following
  // POP because main has a "PUSH 1" as well, there followed by A_ALLOC.
  const std::string text = kProgram;
  const auto at = text.find("    PUSH 1\n    POP");
  return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// A row is made of several runs; they are joined first and converted from Shift-JIS afterwards, so
// the expectations can be written as UTF-8 literals.
std::vector<std::string> Texts(const CVarView& view) {
  std::vector<std::string> texts;
  for (int32_t r = 0; r < view.RowCount(); ++r) {
    std::string text;
    for (const auto& run : view.Row(r).runs) text += run.text;
    texts.push_back(platform::SjisToUtf8Lossy(text));
  }
  return texts;
}

class VariableViewerVMTest : public vmtest::VMHostTest {
 protected:
  // T must be the interface the GUID stands for, since nothing checks the cast.
  template <class T>
  T* Query(const common::GUID& guid) {
    return static_cast<T*>(vm().QueryInterface(&guid));
  }
  // Writes the program, its debug file and a ".DebugV" that lacks the last global. The debugger
  // loads the same debug bytes that the VM gets, so both agree on lines and offsets. Must run
  // before StartVM.
  void WriteFiles() {
    tools::CodeImage image;
    std::vector<uint8_t> debug;
    WriteDebugProgram(kProgram, 7, image, debug);
    auto records = tools::MakeAsmDebugVRecords(image, "main.zasm");
    // pop_back below drops whatever comes last, so this makes sure it is the intended global and
    // not one the row checks expect.
    ASSERT_EQ(records.back().name, "unlisted");
    records.pop_back();
    const auto folders = dpvariable::WriteDebugVFile(records);
    game_.Write(dpvariable::DebugVPathFor(host_.codeName),
                std::string_view(reinterpret_cast<const char*>(folders.data()), folders.size()));
    ASSERT_TRUE(debugger_.Load(debug.data(), debug.size()));
  }

  // The VM gets a plain pointer to this as its trace callback, which the test takes back after
  // Run.
  dpanalysis::CSourceDebugger debugger_;
};

TEST_F(VariableViewerVMTest, ViewsReadTheHaltedScript) {
  WriteFiles();
  game_.Write("Break.Inf", "");  // starts held
  ASSERT_TRUE(StartVM());
  auto* debug = Query<IVMDebug>(trov3vm::kVMDebugGuid);
  auto* pages = Query<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid);
  auto* symbols = Query<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid);
  ASSERT_NE(debug, nullptr);
  ASSERT_NE(pages, nullptr);
  debugger_.Attach(debug, pages, symbols);
  auto* setter = Query<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
  ASSERT_NE(setter, nullptr);

  dpvariable::VariableSource source;
  source.Bind({pages, symbols});
  ASSERT_TRUE(source.LoadTables(dpvariable::DebugVPathFor(host_.codeName)));
  // Declared before the other views, which take its address: a click on one of their rows fills
  // this view.
  CVarView detail(ViewKind::kDetail, source);
  CVarView list(ViewKind::kPages, source, &detail);
  CVarView globals(ViewKind::kGlobals, source, &detail);
  CVarView current(ViewKind::kCurrent, source, &detail);
  CVarView stack(ViewKind::kStack, source, &detail);

  // Filled inside the pump while the script stands at the breakpoint, and checked after Run. The
  // views read the live VM, so their texts have to be copied before it resumes.
  std::vector<std::string> globalRows, pageRows, currentRows, stackRows, heroRows, posRows,
      delegateRows;
  std::string heroPath, function;
  bool halted = false;
  host_.onPump = [&] {
    // The first pump finds the VM held at its start, before main has run, so the breakpoint is in
    // place in time. ShowFile comes first because the toggle takes a line but no file.
    if (host_.pumpCalls == 1) {
      setter->Set(&debugger_);
      debugger_.ShowFile(0);
      ASSERT_TRUE(debugger_.ToggleBreakpointAtLine(HaltLine()));
    } else if (!halted && debugger_.IsHalted()) {
      // Keeps a later pump from overwriting the captured rows.
      halted = true;
      // The source is reopened before the views refresh, since they draw their rows from it.
      source.Reopen();
      for (CVarView* view : {&list, &globals, &current, &stack}) view->Refresh();
      globalRows = Texts(globals);
      pageRows = Texts(list);
      currentRows = Texts(current);
      stackRows = Texts(stack);
      function = source.CurrentFunctionName();
      // Rows follow the declaration order: speed 0, alive 1, cmp 2, hero 3.
      globals.LeftClick(3, 0);  // hero
      heroRows = Texts(detail);
      // The click replaces the content of the detail view with the member's own, so heroRows had
      // to be copied before it and the path read after it becomes "hero.pos".
      detail.LeftClick(1, 0);  // hero.pos
      posRows = Texts(detail);
      heroPath = detail.ObjectPath();
      globals.LeftClick(7, 0);  // dg
      delegateRows = Texts(detail);
    }
    // Needed in both cases: it releases the VM from the initial hold and later from the
    // breakpoint.
    debugger_.Resume();
  };
  EXPECT_TRUE(vm().Run());
  // Detaches the debugger from the VM before the fixture, which owns it, goes away.
  setter->Set(nullptr);
  ASSERT_TRUE(halted);

  // Every global but the one ".DebugV" leaves out, in declaration order.
  ASSERT_EQ(globalRows.size(), 8u);
  // The name width counts the unlisted global too.
  const char* expected[] = {
      "float             speed     : 1.50000",   "bool              alive     : true",
      "functype          cmp       : NULL",      "Hero              hero      : <",
      "array@int@2       grid      : <",         "array@Pos         line      : <",
      "ref array@float@? far       : <     -1>", "delegate          dg        : <",
  };
  // Compares the beginnings alone, because a page number follows the "<" of a row that refers to a
  // page. The values show the formatting rules: alive was set to 2 and reads true, cmp is 0 and
  // reads NULL, and far was given no array and reads -1.
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(globalRows[i].substr(0, std::string(expected[i]).size()), expected[i]) << i;
  // Searches within the rows, so the checks don't depend on page numbers or on the order of the
  // pages.
  auto listed = [&](const std::string& text) {
    return std::any_of(pageRows.begin(), pageRows.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
  };
  // The 2 by 3 grid takes more than one page: the outer one is listed as "array@int@2" and the
  // inner ones as "array@int".
  EXPECT_TRUE(listed(" : array@int@2 "));
  EXPECT_TRUE(listed(" : array@int "));
  EXPECT_TRUE(listed(" : array@Pos "));
  EXPECT_TRUE(listed(" : C() "));
  EXPECT_TRUE(listed(" : ｸﾞﾛｰﾊﾞﾙﾍﾟｰｼﾞ"));
  // The breakpoint lies behind SH_LOCALASSIGN, so n has its value already.
  EXPECT_EQ(currentRows, std::vector<std::string>{"int n  : 4"});
  EXPECT_EQ(function, "C");
  // Outermost call first.
  EXPECT_EQ(stackRows, (std::vector<std::string>{"main", "A", "B", "C"}));
  ASSERT_EQ(heroRows.size(), 2u);
  // hp was assigned 30 in main, whereas pos.x below was not written and reads zero.
  EXPECT_EQ(heroRows[0], "int hp   : 30");
  EXPECT_EQ(heroRows[1].substr(0, 12), "Pos pos  : <");
  EXPECT_EQ(posRows, std::vector<std::string>{"float x  : 0.00000"});
  EXPECT_EQ(heroPath, "hero.pos");
  ASSERT_EQ(delegateRows.size(), 1u);
  // The row names the method that DG_ADD attached; the exact text after it is left open.
  EXPECT_NE(delegateRows[0].find(" <Hero@hit> ("), std::string::npos) << delegateRows[0];
  EXPECT_EQ(delegateRows[0].substr(0, 11), "[     0] : ");
}

}  // namespace
