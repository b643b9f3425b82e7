// The source debugger's page on a fake VM that runs, steps and holds as the test
// says: the stop display of its ticks (the title with the VM's position, the line
// marked, the view following) while the script runs, after every kind of stop, and
// under many breakpoints and stops.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/main_system.h"
#include "debugger/plugins.h"
#include "debugger/source_debugger_app.h"
#include "debugger/source_debugger_window.h"
#include "debugger/source_view.h"
#include "platform/clock.h"
#include "tests/debugger/fake_debug_host.h"
#include "tests/support/test_support.h"
#include "tools/asm/debuga_writer.h"
#include "vm/exec/vm_interfaces.h"

namespace {

using debugger::InputKind;
using debugger::Json;

// One source file: line i holds code at 10 * i.
constexpr int32_t kSdwLines = 6000;
constexpr int32_t kSdwRows = 40;  // the page's grid

int32_t SdwAddress(int32_t line) {
  return 10 * line;
}

// The VM's debug faces; the test moves its position, its depth and its hold. A step
// leaves the hold off until the test has run the instruction (RunStep).
class CSdwFakeVM final : public IVMDebug,
                         public IVMDebugPage3,
                         public IVMDebugTvbFile,
                         public IVMSetTraceCallback {
 public:
  int32_t ip = 0;
  int32_t depth = 1;
  bool halted = false;
  IVMTraceCallback* trace = nullptr;

  // The VM's step loop after an instruction: the trace, then the hold of a step.
  void RunTo(int32_t line, bool stepping = false) {
    ip = SdwAddress(line);
    if (trace != nullptr) trace->OnTrace(ip);
    if (stepping) halted = true;
  }

  int32_t GetIP() override { return ip; }
  bool Break() override { return halted = true; }
  void Go() override { halted = false; }
  void Step() override { halted = false; }
  bool IsHalted() override { return halted; }
  bool Set(IVMTraceCallback* callback) override {
    trace = callback;
    return true;
  }

  int32_t GetNumofPage() override { return 0; }
  IMemory* GetPageMemory(int32_t) override { return nullptr; }
  int32_t GetLocalPage() override { return -1; }
  int32_t GetLocalPage2() override { return -1; }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t) override { return -1; }
  int32_t GetFrameLayout(int32_t page) override { return page; }
  int32_t GetStructType(int32_t) override { return -1; }
  int32_t GetGlobalPage() override { return -1; }
  int32_t GetArrayDimension(int32_t) override { return -1; }
  int32_t GetArrayType(int32_t) override { return -1; }
  int32_t GetNumofLocalPage() override { return depth; }
  int32_t GetLocalPageAt(int32_t k) override { return depth - 1 - k; }
  int32_t GetArrayStructType(int32_t) override { return -1; }
  int32_t GetRefCount(int32_t) override { return -1; }
  int32_t GetThisPage(int32_t) override { return -1; }
  const char* GetFuncName(int32_t) override { return "F"; }
  const char* GetStructName(int32_t) override { return nullptr; }
  int32_t GetFuncNumofVar(int32_t) override { return 0; }
  int32_t GetFuncVarType(int32_t, int32_t) override { return -1; }
  const char* GetFuncVarName(int32_t, int32_t) override { return nullptr; }
  int32_t GetNumofGlobal() override { return 0; }
  int32_t GetGlobalType(int32_t) override { return -1; }
  const char* GetGlobalName(int32_t) override { return nullptr; }
  int32_t GetStructNumofMember(int32_t) override { return 0; }
  int32_t GetStructMemberType(int32_t, int32_t) override { return -1; }
  const char* GetStructMemberName(int32_t, int32_t) override { return nullptr; }
};

std::vector<uint8_t> SdwDebugFile() {
  dpanalysis::DebugInformation info;
  info.lineTables.resize(1);
  std::string text;
  for (int32_t line = 0; line < kSdwLines; ++line) {
    info.lineTables[0].offsets.push_back(static_cast<uint32_t>(SdwAddress(line)));
    text += "    PUSH " + std::to_string(line) + "\r\n";
  }
  info.sources.resize(1);
  info.sources[0].name = "main.zasm";
  EXPECT_TRUE(info.sources[0].text.Assign(text));
  std::vector<uint8_t> file;
  EXPECT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), {}, file));
  return file;
}

std::string SdwTitle(int32_t line) {
  char text[128];
  std::snprintf(text, sizeof text, "IP = 0x%08X, File = \"main.zasm\"(0), Line = %d]",
                SdwAddress(line), line + 1);
  return text;
}

class SourceDebuggerWindowTest : public testsupport::GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    platform::SetClock(&clock_);
    const std::vector<uint8_t> file = SdwDebugFile();
    game_.Write("code.DebugA", std::string(file.begin(), file.end()));
    ASSERT_TRUE(dpanalysis::CreatePlugin(nullptr));
    ASSERT_TRUE(dpanalysis::GetPlugin()->Initialize(&system_));
    window_ = dpanalysis::MakeSourceDebuggerWindow();
  }
  void TearDown() override {
    Json reply;
    if (window_ != nullptr && window_->IsOpen()) window_->Close(reply);
    window_.reset();
    dpanalysis::DestroyPlugin();
    platform::SetClock(nullptr);
    GameFolderTest::TearDown();
  }

  bool Open() {
    Json reply;
    return window_->Resize({kSdwRows, 120, 0, 0, 800, 600, true}) && window_->Open(reply);
  }
  bool Command(int32_t id) {
    Json reply;
    return window_->Command(id, reply);
  }
  bool Input(const char* pane, InputKind kind, int32_t row) {
    debugger::InputEvent event;
    event.pane = pane;
    event.kind = kind;
    event.row = row;
    Json reply;
    return window_->Input(event, reply);
  }
  // The pump's call; `ms` on from the last.
  void Tick(uint64_t ms = 0) {
    clock_.Advance(ms);
    window_->Tick();
  }
  std::string Title() { return window_->State()["title"]; }
  int32_t First() { return window_->State()["panes"]["source"]["first"]; }
  bool InSight(int32_t line) {
    const int32_t first = First();
    return first <= line && line < first + kSdwRows;
  }
  // The row's background as the page draws it; empty for none or out of sight.
  std::string RowBg(int32_t line) {
    const Json source = window_->State()["panes"]["source"];
    const int32_t index = line - source["first"].get<int32_t>();
    if (index < 0 || index >= static_cast<int32_t>(source["rows"].size())) return {};
    const Json& row = source["rows"][static_cast<size_t>(index)];
    return row.is_object() && row.contains("bg") ? row["bg"].get<std::string>() : std::string();
  }
  // The view shows `line` as the current one, the title names it.
  void ExpectShown(int32_t line) {
    EXPECT_NE(Title().find(SdwTitle(line)), std::string::npos) << Title();
    EXPECT_TRUE(InSight(line)) << "first " << First() << ", line " << line;
    EXPECT_EQ(RowBg(line), debugger::ColourText(dpanalysis::kCurrentLineBack)) << line;
  }

  platform::VirtualClock clock_{1000};
  CSdwFakeVM vm_;
  debugtest::CFakeVMObject<CSdwFakeVM> vmObject_{&vm_};
  debugtest::CFakeDebugSystem system_{&vmObject_, "Sdw"};
  std::unique_ptr<debugger::IWebWindow> window_;
};

// The shell closes the window as it detaches the plug-in, and releases the run's VM
// right after. Whatever a page asks from then on (one still loading), nothing
// reaches the VM that went.
TEST_F(SourceDebuggerWindowTest, NothingReachesTheVMOnceThePlugInIsDetached) {
  const debugtest::CKeptSettings kept;
  auto vm = std::make_unique<CSdwFakeVM>();
  auto object = std::make_unique<debugtest::CFakeVMObject<CSdwFakeVM>>(vm.get());
  system_.SetVm(object.get());
  vm->ip = SdwAddress(10);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Command(dpanalysis::kCmdPause));
  EXPECT_TRUE(window_->State()["halted"]);
  EXPECT_TRUE(dpanalysis::GetPlugin()->CloseWindow());
  system_.SetVm(nullptr);
  object.reset();
  vm.reset();
  debugtest::AskEverything(*window_);
  EXPECT_FALSE(window_->State()["halted"]);
}

// While the script runs, each tick reads where it is: the title and the current line
// follow it and the view goes with it. A view the user moved waits for the script to
// move on; halted, the title and the marks refresh and the view stays.
TEST_F(SourceDebuggerWindowTest, WhileRunningTheDisplayFollowsThePosition) {
  vm_.ip = SdwAddress(100);
  ASSERT_TRUE(Open());
  EXPECT_FALSE(window_->State()["halted"]);
  ExpectShown(100);

  vm_.ip = SdwAddress(2500);
  Tick(200);  // not yet due
  EXPECT_NE(Title().find(SdwTitle(100)), std::string::npos) << Title();
  window_->TakeChange();
  Tick(300);
  ExpectShown(2500);
  EXPECT_TRUE(window_->TakeChange());

  // The user scrolls away to pick a far line: the view stays while the script is where
  // it was, and that line takes a breakpoint while the script runs.
  ASSERT_TRUE(Input("source", InputKind::kWheel, -10000));
  ASSERT_EQ(First(), 0);
  Tick(500);
  Tick(500);
  EXPECT_EQ(First(), 0);
  EXPECT_NE(Title().find(SdwTitle(2500)), std::string::npos) << Title();
  ASSERT_TRUE(Input("source", InputKind::kClick, 7));
  ASSERT_TRUE(Command(dpanalysis::kCmdToggleBreakpoint));
  EXPECT_EQ(RowBg(7), debugger::ColourText(dpanalysis::kBreakpointBack));
  // The script moves on: the view follows again.
  vm_.ip = SdwAddress(4000);
  Tick(500);
  ExpectShown(4000);

  // Halted elsewhere than the view shows: the tick names the position, the view stays.
  ASSERT_TRUE(Command(dpanalysis::kCmdPause));
  ExpectShown(4000);
  Tick(500);
  ASSERT_TRUE(Input("source", InputKind::kWheel, -10000));
  vm_.ip = SdwAddress(4500);  // as a variable edit may not, but the marks refresh
  Tick(500);
  EXPECT_EQ(First(), 0);
  EXPECT_NE(Title().find(SdwTitle(4500)), std::string::npos) << Title();
}

// Whatever command made a stop, the next tick shows it and scrolls to it: a single
// step into a far function, the line and depth steps, a breakpoint, and a hold made
// by another window (the variable viewer's break).
TEST_F(SourceDebuggerWindowTest, EveryStopIsShownAndFollowed) {
  struct Case {
    const char* what;
    int32_t command;  // 0: none from this window
    bool stepping;    // the VM holds after one instruction by itself
    bool breakpoint;  // a breakpoint waits at the target
  };
  const Case cases[] = {
      {"a step into a function", dpanalysis::kCmdStep, true, false},
      {"a line step", dpanalysis::kCmdLineStep, false, false},
      {"a next-line step", dpanalysis::kCmdNextLine, false, false},
      {"a breakpoint", dpanalysis::kCmdResume, false, true},
      {"a hold from another window", 0, false, false},
  };
  vm_.ip = SdwAddress(10);
  vm_.halted = true;
  ASSERT_TRUE(Open());
  ExpectShown(10);
  int32_t from = 10;
  int32_t to = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.breakpoint) {
      ASSERT_TRUE(Input("source", InputKind::kWheel, (to - First()) / 3));
      ASSERT_TRUE(Input("source", InputKind::kClick, to));
      ASSERT_TRUE(Command(dpanalysis::kCmdToggleBreakpoint));
    }
    if (c.command != 0) {
      ASSERT_TRUE(Command(c.command));
    } else {
      vm_.halted = false;
      Tick(500);
    }
    EXPECT_FALSE(vm_.halted);
    // The VM runs on to `to` and holds there; the page's next pump shows it at once.
    vm_.RunTo(to, c.stepping);
    if (c.command == 0) vm_.Break();
    ASSERT_TRUE(vm_.halted);
    Tick();
    ExpectShown(to);
    EXPECT_TRUE(window_->State()["halted"]);
    EXPECT_FALSE(InSight(from));
    std::swap(from, to);
  }
}

// Thousands of breakpoints and a run of stops: each tick shows the last stop, however
// many came since the one before, and the page's state stays the size of its grid.
TEST_F(SourceDebuggerWindowTest, ManyBreakpointsAndQuickStopsKeepTheTickCurrent) {
  vm_.ip = SdwAddress(0);
  vm_.halted = true;
  ASSERT_TRUE(Open());
  dpanalysis::CApp* app = dpanalysis::GetApp();
  ASSERT_NE(app, nullptr);
  for (int32_t line = 1; line < kSdwLines; line += 2)
    app->Engine().ToggleBreakpoint(0, static_cast<uint32_t>(SdwAddress(line)), line);
  ASSERT_EQ(app->Engine().Breakpoints().size(), static_cast<size_t>(kSdwLines / 2));
  Json state = window_->State();
  EXPECT_EQ(state["panes"]["breakpoints"]["count"], kSdwLines / 2);
  EXPECT_EQ(state["panes"]["breakpoints"]["rows"].size(), static_cast<size_t>(kSdwRows));
  EXPECT_EQ(state["panes"]["source"]["rows"].size(), static_cast<size_t>(kSdwRows));

  // Each stop with a tick after it: shown.
  for (int32_t line = 1; line < 400; line += 2) {
    ASSERT_TRUE(Command(dpanalysis::kCmdResume));
    vm_.RunTo(line - 1);  // no breakpoint there: runs on
    ASSERT_FALSE(vm_.halted);
    vm_.RunTo(line);
    ASSERT_TRUE(vm_.halted) << line;
    Tick();
    ASSERT_NE(Title().find(SdwTitle(line)), std::string::npos) << Title();
  }
  // Many stops between two ticks: the tick shows the last of them.
  int32_t last = 0;
  for (int32_t line = 5001; line < kSdwLines; line += 2) {
    ASSERT_TRUE(app->Engine().IsHalted());
    app->Engine().Resume();
    vm_.RunTo(line);
    last = line;
  }
  Tick();
  ExpectShown(last);
}

}  // namespace
