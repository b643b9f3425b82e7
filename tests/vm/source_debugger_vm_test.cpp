// The source debugger on the real VM: breakpoints, steps and the stop display on an
// assembled program with its debug information.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debugger/source_debugger.h"
#include "debugger/source_view.h"
#include "platform/text.h"
#include "tests/vm/vm_host.h"
#include "tools/asm/assembler.h"
#include "tools/asm/debuga_writer.h"
#include "vm/exec/vm.h"
#include "vm/exec/vm_interfaces.h"

namespace {

// Lines (0-based) and offsets: 4 PUSH_GLOBALPAGE 0, 5 PUSH g 2, 6 PUSH 5 8, 7 ASSIGN 14,
// 8 POP 16, 9 PUSH 0 18, 10 CALLSYS 24.
constexpr char kProgram[] = R"(.main main
.keyc 7
.global int g
.func main void
    PUSH_GLOBALPAGE
    PUSH global:g
    PUSH 5
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// main calls Helper; Helper's store ends in ASSIGN, POP, a pair the loader fuses.
constexpr char kCallProgram[] = R"(.main main
.keyc 7
.global int g
.func main void
    CALLFUNC Helper
    PUSH_GLOBALPAGE
    PUSH global:g
    PUSH 5
    ASSIGN
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
.func Helper void
    PUSH_GLOBALPAGE
    PUSH global:g
    PUSH 2
    ASSIGN
    POP
    RETURN
)";

// Halted on line 13 with counter = 3 and main's local n = 4.
constexpr char kValuesProgram[] = R"(.main main
.keyc 7
.global int counter
.func main void
.local int n
    PUSH_GLOBALPAGE
    PUSH global:counter
    PUSH 3
    ASSIGN
    POP
    SH_LOCALASSIGN n, 4
    SH_GLOBALREF counter
    POP
    PUSH 0
    CALLSYS system.Exit
    RETURN
)";

// Each test loads a program and its debug information, starts the VM held, and drives the debugger
// from the host's pump callback while Run() is on the stack. The checks come after Run() returns,
// on what the callback recorded.
class SourceDebuggerVMTest : public vmtest::VMHostTest {
 protected:
  // Hides the base function of the same name, hence the qualified call below. The 7 passed there
  // equals the ".keyc 7" line of the programs. It must run before StartVM() and before a test
  // reads debugger_.Info().
  void WriteDebugProgram(const char* program = kProgram) {
    tools::CodeImage image;
    std::vector<uint8_t> debug;
    VMHostTest::WriteDebugProgram(program, 7, image, debug);
    ASSERT_TRUE(debugger_.Load(debug.data(), debug.size()));
  }
  // The cast is unchecked, so T has to be the interface that the GUID names.
  template <class T>
  T* Query(const common::GUID& guid) {
    return static_cast<T*>(vm().QueryInterface(&guid));
  }

  // As a member of the derived fixture it is destroyed before the base part, so each test ends by
  // taking it out of the VM's trace callback.
  dpanalysis::CSourceDebugger debugger_;
};

TEST_F(SourceDebuggerVMTest, BreakpointsAndStepsHaltWhereExpected) {
  WriteDebugProgram();
  // The hold gives the first pump an IP of 0, which leaves time to set a breakpoint before the
  // first instruction runs.
  game_.Write("Break.Inf", "");  // starts held
  ASSERT_TRUE(StartVM());
  ASSERT_TRUE(vm().IsDebugMode());
  auto* debug = Query<IVMDebug>(trov3vm::kVMDebugGuid);
  ASSERT_NE(debug, nullptr);
  debugger_.Attach(debug, Query<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid),
                   Query<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid));
  auto* setter = Query<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
  ASSERT_NE(setter, nullptr);

  std::vector<int32_t> ipAtPump;
  std::vector<std::string> titles;
  host_.onPump = [&] {
    // The count already includes the current pump, so pump 1 fills index 0 of both vectors and the
    // stop at the breakpoint, pump 2, is index 1.
    const int pump = host_.pumpCalls;
    ipAtPump.push_back(debug->GetIP());
    titles.push_back(debugger_.TitleText());
    // Four stops are scripted: the held start, the breakpoint, the line step and the next line.
    // Pumps after those need not find the debugger halted.
    if (pump <= 4) {
      EXPECT_TRUE(debugger_.IsHalted()) << pump;
    }
    switch (pump) {
      case 1:
        setter->Set(&debugger_);
        // The toggle below takes a line without a file, so the file has to be shown first.
        debugger_.ShowFile(0);
        // PUSH 5 sits in the middle of the global assignment.
        ASSERT_TRUE(debugger_.ToggleBreakpointAtLine(6));
        debugger_.Resume();
        break;
      case 2:
        debugger_.LineStep();
        break;
      case 3:
        debugger_.NextLine();
        break;
      default:
        debugger_.Resume();
        break;
    }
  };
  EXPECT_TRUE(vm().Run());
  ASSERT_GE(ipAtPump.size(), 4u);
  EXPECT_EQ(ipAtPump[0], 0);
  EXPECT_EQ(ipAtPump[1], 8);   // before PUSH 5
  EXPECT_EQ(ipAtPump[2], 14);  // line step: ASSIGN
  // ASSIGN at 14 and POP at 16 are the kind of pair the loader fuses, so this step also has to
  // halt between its halves.
  EXPECT_EQ(ipAtPump[3], 16);  // next line: POP
  EXPECT_EQ(titles[1],
            platform::Utf8ToSjisLossy(
                "ﾃﾞﾊﾞｯｶﾞ - ZornaRun [IP = 0x00000008, File = \"main.zasm\"(0), Line = 7]"));
  EXPECT_EQ(debugger_.Breakpoints()[0].text, platform::Utf8ToSjisLossy("○ main.zasm(7)"));
  // The store completes although the VM was stopped between its pushes and its ASSIGN, so the
  // halts left the operands on the stack intact.
  EXPECT_EQ(GlobalInt("g"), 5);
  EXPECT_FALSE(debugger_.IsHalted());
  setter->Set(nullptr);
}

TEST_F(SourceDebuggerVMTest, FusedPairBreakpointStackAndRunToFunctionEnd) {
  WriteDebugProgram(kCallProgram);
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(StartVM());
  auto* debug = Query<IVMDebug>(trov3vm::kVMDebugGuid);
  ASSERT_NE(debug, nullptr);
  debugger_.Attach(debug, Query<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid),
                   Query<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid));
  auto* setter = Query<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
  ASSERT_NE(setter, nullptr);

  std::vector<int32_t> lines;
  std::vector<std::vector<std::string>> stacks;
  host_.onPump = [&] {
    lines.push_back(debugger_.Info().FindSourceLine(debug->GetIP()).line);
    // The rows are refreshed at each stop before being read, and their texts are copied so that
    // stacks keeps one picture per pump.
    debugger_.RefreshFunctionStack();
    std::vector<std::string> names;
    for (const dpanalysis::StackRow& row : debugger_.StackRows()) names.push_back(row.display);
    stacks.push_back(names);
    switch (host_.pumpCalls) {
      case 1:
        setter->Set(&debugger_);
        debugger_.ShowFile(0);
        // POP is the second half of a fused ASSIGN, POP pair.
        ASSERT_TRUE(debugger_.ToggleBreakpointAtLine(18));
        debugger_.Resume();
        break;
      case 2:
        // From Helper's POP this runs through RETURN and halts in the caller, at the line after
        // CALLFUNC.
        debugger_.RunToFunctionEnd();
        break;
      default:
        debugger_.Resume();
        break;
    }
  };
  EXPECT_TRUE(vm().Run());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[1], 18);  // before the fused pair's POP
  // The VM's bottom frame is not listed; the current function comes last.
  EXPECT_EQ(stacks[1], (std::vector<std::string>{"main", "Helper"}));
  EXPECT_EQ(lines[2], 5);  // back in main, after the call
  EXPECT_EQ(stacks[2], std::vector<std::string>{"main"});
  // Helper stores 2 and main then stores 5, so a 5 shows that main ran on after the last halt.
  EXPECT_EQ(GlobalInt("g"), 5);
  setter->Set(nullptr);
}

TEST_F(SourceDebuggerVMTest, BalloonsReadTheHaltedVM) {
  WriteDebugProgram(kValuesProgram);
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(StartVM());
  auto* debug = Query<IVMDebug>(trov3vm::kVMDebugGuid);
  ASSERT_NE(debug, nullptr);
  auto* pages = Query<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid);
  const dpanalysis::BalloonFaces faces{Query<IVMGlobal>(trov3vm::kVMGlobalGuid), pages,
                                       Query<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid)};
  debugger_.Attach(debug, pages, faces.symbols);
  auto* setter = Query<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
  ASSERT_NE(setter, nullptr);
  // A reference into the loaded debug information for file 0. The texts expected at the end fix
  // the order: main's n first, then counter.
  const auto& tokens = debugger_.Info().variableSources.at(0);
  ASSERT_EQ(tokens.size(), 2u);
  dpanalysis::VariableToken elsewhere = tokens[0];
  // A copy of n's token moved to the next function index, which makes it a local of a function
  // other than the halted main.
  elsewhere.function += 1;
  std::vector<std::string> texts;
  host_.onPump = [&] {
    if (host_.pumpCalls == 1) {
      setter->Set(&debugger_);
      debugger_.ShowFile(0);
      ASSERT_TRUE(debugger_.ToggleBreakpointAtLine(13));
    } else if (texts.empty()) {
      // The empty check in the branch above lets one stop fill texts; a later pump would append
      // the three texts again.
      for (const auto& token : {tokens[0], tokens[1], elsewhere})
        texts.push_back(platform::SjisToUtf8Lossy(dpanalysis::BalloonText(token, faces)));
    }
    // Runs on both paths, releasing the held start as well as the breakpoint.
    debugger_.Resume();
  };
  EXPECT_TRUE(vm().Run());
  // A local of a function that is not on the stack has no value.
  EXPECT_EQ(texts, (std::vector<std::string>{"ﾛｰｶﾙ int n = 4", "ｸﾞﾛｰﾊﾞﾙ int counter = 3",
                                             "ﾛｰｶﾙ int n = ?"}));
  setter->Set(nullptr);
}

}  // namespace
