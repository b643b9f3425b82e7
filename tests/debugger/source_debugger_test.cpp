#include "debugger/source_debugger.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/host_files.h"
#include "platform/text.h"
#include "tools/asm/debuga_writer.h"

namespace {

using dpanalysis::CSourceDebugger;
using dpanalysis::kNoCode;

// A VM that replays positions: the debugger sees the IP, the depth and the hold.
class CFakeVM final : public IVMDebug, public IVMDebugPage3, public IVMDebugTvbFile {
 public:
  int32_t ip = 0;
  int32_t depth = 1;
  bool halted = false;
  int steps = 0;
  std::vector<const char*> frames;  // function names, outermost first

  int32_t GetIP() override { return ip; }
  bool Break() override { return halted = true; }
  void Go() override { halted = false; }
  void Step() override { ++steps; }
  bool IsHalted() override { return halted; }

  int32_t GetNumofPage() override { return 0; }
  IMemory* GetPageMemory(int32_t) override { return nullptr; }
  int32_t GetLocalPage() override { return -1; }
  int32_t GetLocalPage2() override { return -1; }
  int32_t GetStructPage() override { return -1; }
  int32_t GetPageKind(int32_t) override { return -1; }
  // Pages are frame numbers from the bottom; a frame's layout is its function.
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

  const char* GetFuncName(int32_t f) override {
    return f >= 0 && static_cast<size_t>(f) < frames.size() ? frames[static_cast<size_t>(f)]
                                                            : nullptr;
  }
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

struct TracePoint {
  int32_t ip;
  int32_t depth;
};

// Feeds the trace until the debugger holds the VM; the index of the halting point,
// or -1.
int Replay(CFakeVM& vm, CSourceDebugger& debugger, const std::vector<TracePoint>& trace) {
  for (size_t k = 0; k < trace.size(); ++k) {
    vm.ip = trace[k].ip;
    vm.depth = trace[k].depth;
    debugger.OnTrace(trace[k].ip);
    if (vm.halted) return static_cast<int>(k);
  }
  return -1;
}

// main.src: lines 0..5 at 0, 10, -, 20, 30, 40; lib.src: lines 0..2 at 100, 110, 120.
// A ".DebugA" of two sources with their line tables.
std::vector<uint8_t> TwoFileImage(const char* first, std::vector<uint32_t> firstLines,
                                  const char* second, std::vector<uint32_t> secondLines) {
  dpanalysis::DebugInformation info;
  info.lineTables.resize(2);
  info.lineTables[0].offsets = std::move(firstLines);
  info.lineTables[1].offsets = std::move(secondLines);
  info.sources.resize(2);
  info.sources[0].name = first;
  info.sources[1].name = second;
  std::vector<uint8_t> file;
  EXPECT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), {}, file));
  return file;
}

std::vector<uint8_t> TwoFiles() {
  return TwoFileImage("main.src", {0, 10, kNoCode, 20, 30, 40}, "sys\\lib.src", {100, 110, 120});
}

class SourceDebuggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto file = TwoFiles();
    ASSERT_TRUE(debugger.Load(file.data(), file.size()));
    debugger.Attach(&vm, &vm, &vm);
  }
  // Halts at `ip` with `depth`, as a pause there would.
  void HaltAt(int32_t ip, int32_t depth) {
    vm.ip = ip;
    vm.depth = depth;
    debugger.Pause();
  }

  CFakeVM vm;
  CSourceDebugger debugger;
};

TEST_F(SourceDebuggerTest, BreakpointsHaltBeforeTheirAddress) {
  // Line 2 has no code: the entry takes line 1's address.
  debugger.ShowFile(0);
  ASSERT_TRUE(debugger.ToggleBreakpointAtLine(2));
  ASSERT_EQ(debugger.Breakpoints().size(), 1u);
  EXPECT_EQ(debugger.Breakpoints()[0].address, 10u);
  EXPECT_EQ(Replay(vm, debugger, {{4, 1}, {8, 1}, {10, 1}, {12, 1}}), 2);
  EXPECT_EQ(debugger.CurrentFile(), 0);
  EXPECT_EQ(debugger.CurrentLine(), 1);  // the preceding coded line

  // A disabled entry never halts, and its line stays marked.
  debugger.Resume();
  ASSERT_TRUE(debugger.ToggleBreakpointEnabled(0));
  EXPECT_EQ(Replay(vm, debugger, {{10, 1}, {20, 1}}), -1);
  EXPECT_TRUE(debugger.HasBreakpoint(0, 2));
  EXPECT_EQ(debugger.Breakpoints()[0].text, platform::Utf8ToSjisLossy("× main.src(3)"));

  // Of two entries at one address the first enabled one in list order wins.
  debugger.ToggleBreakpoint(0, 20, 3);
  debugger.ToggleBreakpoint(1, 20, 0);
  const auto* hit = debugger.FindEnabledBreakpoint(20);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->file, 0);
  ASSERT_TRUE(debugger.ToggleBreakpointEnabled(1));
  hit = debugger.FindEnabledBreakpoint(20);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->file, 1);
  EXPECT_EQ(Replay(vm, debugger, {{10, 1}, {20, 1}}), 1);
  // The stop shows the position of the offset, not of the entry.
  EXPECT_EQ(debugger.CurrentFile(), 0);
  EXPECT_EQ(debugger.CurrentLine(), 3);
}

TEST_F(SourceDebuggerTest, SteppingModesStopWhereTheirRuleSays) {
  struct Case {
    const char* name;
    void (CSourceDebugger::*command)(bool);
    TracePoint start;
    std::vector<TracePoint> trace;
    int stop;
  };
  const std::vector<Case> cases = {
      // Line step: a position without a line is passed over; a new file stops.
      {"line step within line",
       &CSourceDebugger::LineStep,
       {10, 1},
       {{12, 1}, {14, 2}, {20, 2}},
       2},
      {"line step into another file", &CSourceDebugger::LineStep, {10, 1}, {{100, 2}}, 0},
      {"line step from the first line", &CSourceDebugger::LineStep, {0, 1}, {{5, 1}, {10, 1}}, 1},
      // Next line: deeper calls run; the same line number in another file does
      // not stop; a return to a shallower depth does.
      {"next line over a call", &CSourceDebugger::NextLine, {10, 1}, {{100, 2}, {20, 1}}, 1},
      {"next line ignores the file", &CSourceDebugger::NextLine, {110, 1}, {{10, 1}, {20, 1}}, 1},
      {"next line on return", &CSourceDebugger::NextLine, {110, 2}, {{112, 2}, {30, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HaltAt(c.start.ip, c.start.depth);
    (debugger.*c.command)(false);
    EXPECT_FALSE(vm.halted);
    EXPECT_EQ(Replay(vm, debugger, c.trace), c.stop);
    EXPECT_EQ(debugger.Mode(), dpanalysis::RunMode::kRunToBreakpoint);
  }
  // Modes 2 and 5 act as 1 and 4.
  HaltAt(10, 1);
  debugger.NextLine(true);
  EXPECT_EQ(debugger.Mode(), dpanalysis::RunMode::kNextLineSkipSystem);
  EXPECT_EQ(Replay(vm, debugger, {{100, 2}, {20, 1}}), 1);
}

TEST_F(SourceDebuggerTest, RunToFunctionEndStopsBelowTheSavedDepth) {
  HaltAt(100, 3);
  debugger.RunToFunctionEnd();
  EXPECT_EQ(Replay(vm, debugger, {{110, 3}, {10, 4}, {120, 3}, {20, 2}}), 3);
  // In the outermost frame it never stops by itself.
  HaltAt(0, 1);
  debugger.RunToFunctionEnd();
  EXPECT_EQ(Replay(vm, debugger, {{10, 1}, {20, 1}, {40, 1}}), -1);
}

TEST_F(SourceDebuggerTest, LastCodedLineShowsItsLine) {
  // 40 is main.src's last coded line; 45 lies before lib.src's first line.
  HaltAt(30, 1);
  debugger.LineStep();
  EXPECT_EQ(Replay(vm, debugger, {{40, 1}}), 0);
  EXPECT_EQ(debugger.CurrentLine(), 5);
  EXPECT_NE(debugger.TitleText().find("Line = 6]"), std::string::npos);
  HaltAt(45, 1);
  EXPECT_EQ(debugger.CurrentLine(), 5);
}

TEST_F(SourceDebuggerTest, TitleStackAndHiddenFiles) {
  vm.frames = {"main", "Foo@0", "Foo@1", "Foo@Bar"};
  HaltAt(20, 4);
  EXPECT_EQ(debugger.TitleText(),
            platform::Utf8ToSjisLossy(
                "ﾃﾞﾊﾞｯｶﾞ - ZornaRun [IP = 0x00000014, File = \"main.src\"(0), Line = 4]"));
  // depth - 1 rows: the bottom frame is not listed, the current function is last.
  const auto& rows = debugger.StackRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].display, "Foo::Foo");
  EXPECT_EQ(rows[1].display, "Foo::~Foo");
  EXPECT_EQ(rows[2].display, "Foo::Bar");
  EXPECT_EQ(rows[2].stored, "Foo@Bar");
  HaltAt(20, 1);
  EXPECT_TRUE(debugger.StackRows().empty());

  vm.ip = 5000;
  EXPECT_EQ(debugger.TitleText(),
            platform::Utf8ToSjisLossy(
                "ﾃﾞﾊﾞｯｶﾞ - ZornaRun [IP = 0x00001388, File = \"sys\\lib.src\"(1), Line = 3]"));
  CSourceDebugger empty;  // no tables: no file
  empty.Attach(&vm, &vm, &vm);
  vm.ip = -1;
  EXPECT_EQ(empty.TitleText(),
            platform::Utf8ToSjisLossy(
                "ﾃﾞﾊﾞｯｶﾞ - ZornaRun [IP = 0xFFFFFFFF, File = \"NULL\"(-1), Line = 0]"));

  // A stop in a hidden file keeps the last shown file and shows no line.
  debugger.ToggleSourceShown(1);
  HaltAt(10, 1);
  debugger.LineStep();
  EXPECT_EQ(Replay(vm, debugger, {{110, 2}}), 0);
  EXPECT_EQ(debugger.CurrentFile(), 0);
  EXPECT_EQ(debugger.CurrentLine(), -1);
}

TEST_F(SourceDebuggerTest, ListOperationsCheckTheirIndex) {
  debugger.ShowFile(0);
  for (int32_t line : {0, 1, 3}) ASSERT_TRUE(debugger.ToggleBreakpointAtLine(line));
  EXPECT_EQ(debugger.Breakpoints()[0].text, platform::Utf8ToSjisLossy("○ main.src(1)"));
  for (int32_t index : {-1, 3, 1 << 30}) {
    EXPECT_FALSE(debugger.ToggleBreakpointEnabled(index)) << index;
    EXPECT_FALSE(debugger.DeleteBreakpoint(index)) << index;
  }
  debugger.Select(2);
  EXPECT_TRUE(debugger.DeleteBreakpoint(2));
  EXPECT_EQ(debugger.Selection(), 1);  // clamped
  EXPECT_EQ(debugger.FindEnabledBreakpoint(20), nullptr);
  // Toggling an existing pair removes it; a file without a table does nothing.
  EXPECT_TRUE(debugger.ToggleBreakpointAtLine(1));
  EXPECT_FALSE(debugger.HasBreakpoint(0, 1));
  debugger.ShowFile(1);
  EXPECT_FALSE(debugger.ToggleBreakpointAtLine(7));
  debugger.DeleteAllBreakpoints();
  EXPECT_TRUE(debugger.Breakpoints().empty());
  EXPECT_EQ(debugger.Selection(), -1);
}

// A breakpoint toggled while the VM runs halts it at its line; the commands never
// need the VM held.
TEST_F(SourceDebuggerTest, BreakpointsSetWhileRunningHalt) {
  ASSERT_FALSE(debugger.IsHalted());
  debugger.ShowFile(0);
  EXPECT_EQ(Replay(vm, debugger, {{10, 1}, {20, 1}}), -1);
  ASSERT_TRUE(debugger.ToggleBreakpointAtLine(3));
  EXPECT_EQ(Replay(vm, debugger, {{10, 1}, {20, 1}, {30, 1}}), 1);
  EXPECT_EQ(debugger.CurrentLine(), 3);
  debugger.Resume();
  // Taken away while running: the VM runs past.
  ASSERT_TRUE(debugger.ToggleBreakpointAtLine(3));
  EXPECT_EQ(Replay(vm, debugger, {{20, 1}, {30, 1}}), -1);
  // Insert and run while running only inserts.
  ASSERT_TRUE(debugger.InsertAndRun(4));
  EXPECT_FALSE(vm.halted);
  EXPECT_EQ(Replay(vm, debugger, {{20, 1}, {30, 1}}), 1);
}

// Lines without code, lines past the file, files not loaded, and thousands of
// breakpoints.
TEST(SourceDebuggerBreakpoints, RefuseWhatHasNoCodeAndScale) {
  constexpr int32_t kLines = 4000;
  std::vector<uint32_t> lines;
  for (int32_t line = 0; line < kLines; ++line)
    lines.push_back(static_cast<uint32_t>(100 + line * 4));
  const std::vector<uint8_t> file =
      TwoFileImage("head.src", {kNoCode, kNoCode, 50, kNoCode}, "long.src", std::move(lines));
  CFakeVM vm;
  CSourceDebugger debugger;
  ASSERT_TRUE(debugger.Load(file.data(), file.size()));
  debugger.Attach(&vm, &vm, &vm);

  debugger.ShowFile(0);
  struct Case {
    int32_t line;
    bool set;
  };
  for (const Case& c :
       {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, false},
        Case{-1, false}, Case{INT32_MAX, false}, Case{INT32_MIN, false}}) {
    EXPECT_EQ(debugger.ToggleBreakpointAtLine(c.line), c.set) << c.line;
    EXPECT_EQ(debugger.HasBreakpoint(0, c.line), c.set) << c.line;
  }
  // The line without code takes the address of the coded line above it.
  ASSERT_EQ(debugger.Breakpoints().size(), 2u);
  EXPECT_EQ(debugger.Breakpoints()[1].address, 50u);
  // A file index the tables do not have is never shown.
  debugger.ShowFile(7);
  EXPECT_EQ(debugger.ShownFile(), 0);
  CSourceDebugger unloaded;
  unloaded.Attach(&vm, &vm, &vm);
  unloaded.ShowFile(0);
  EXPECT_FALSE(unloaded.ToggleBreakpointAtLine(0));
  EXPECT_TRUE(unloaded.Breakpoints().empty());

  debugger.DeleteAllBreakpoints();
  debugger.ShowFile(1);
  for (int32_t line = 0; line < kLines; ++line) ASSERT_TRUE(debugger.ToggleBreakpointAtLine(line));
  ASSERT_EQ(debugger.Breakpoints().size(), static_cast<size_t>(kLines));
  for (int32_t line = 0; line < kLines; ++line) ASSERT_TRUE(debugger.HasBreakpoint(1, line));
  EXPECT_FALSE(debugger.HasBreakpoint(0, 0));
  EXPECT_EQ(Replay(vm, debugger, {{99, 1}, {100 + 4 * (kLines - 1), 1}}), 1);
  EXPECT_EQ(debugger.CurrentLine(), kLines - 1);
  debugger.Resume();
  // Every other one off again, from the end.
  for (int32_t line = kLines - 1; line >= 0; line -= 2)
    ASSERT_TRUE(debugger.ToggleBreakpointAtLine(line));
  ASSERT_EQ(debugger.Breakpoints().size(), static_cast<size_t>(kLines / 2));
  EXPECT_FALSE(debugger.HasBreakpoint(1, kLines - 1));
  EXPECT_TRUE(debugger.HasBreakpoint(1, kLines - 2));
  EXPECT_EQ(Replay(vm, debugger, {{100 + 4 * (kLines - 1), 1}, {100 + 4 * (kLines - 2), 1}}), 1);
  ASSERT_TRUE(debugger.DeleteBreakpoint(0));
  EXPECT_FALSE(debugger.HasBreakpoint(1, 0));
}

TEST_F(SourceDebuggerTest, HoldIsTheVMsOwn) {
  vm.halted = true;  // held before the debugger looked
  EXPECT_TRUE(debugger.IsHalted());
  debugger.StepInstruction();
  EXPECT_EQ(vm.steps, 1);
  debugger.Resume();
  EXPECT_FALSE(vm.halted);
  debugger.StepInstruction();  // running: only the title refreshes
  EXPECT_EQ(vm.steps, 1);
}

TEST(SourceDebuggerExport, WritesSubfoldersAndRefusesEscapes) {
  const std::string folder = ::testing::TempDir() + "dbg_export";
  std::filesystem::remove_all(folder);
  struct Case {
    const char* name;
    bool written;
  };
  for (const Case& c : std::vector<Case>{{"main.src", true},
                                         {"sys\\lib\\b.src", true},
                                         {"..\\out.src", false},
                                         {"sys\\..\\..\\x", false},
                                         {"\\abs.src", false},
                                         {"/abs.src", false},
                                         {"C:x.src", false}}) {
    dpanalysis::DebugInformation info;
    info.lineTables.resize(1);
    info.sources.resize(1);
    info.sources[0].name = c.name;
    info.sources[0].text.Assign("text\r\n");
    std::vector<uint8_t> file;
    ASSERT_TRUE(tools::WrapDebugaBody(tools::WriteDebugaBody(info), {}, file));
    CSourceDebugger debugger;
    ASSERT_TRUE(debugger.Load(file.data(), file.size()));
    EXPECT_EQ(debugger.ExportSources(folder), c.written) << c.name;
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(platform::ReadHostFile(folder + "/sys/lib/b.src", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "text\r\n");
  EXPECT_FALSE(std::filesystem::exists(::testing::TempDir() + "out.src"));
  std::filesystem::remove_all(folder);
}

}  // namespace
