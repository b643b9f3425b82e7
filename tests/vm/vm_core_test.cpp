// The VM object: start-up order, run loops, dispatch checks, errors and ASSERT.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/error_dialog.h"
#include "common/messages.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tests/vm/vm_host.h"
#include "tools/asm/code_image.h"
#include "vm/exec/instructions/handlers.h"

namespace vmtest {
namespace {

using trov3vm::CTolvaVM;
using trov3vm::kStateRun;
using trov3vm::kStateStep;
using trov3vm::kStateStopped;
using Texts = std::vector<std::string>;

// Begins with the closing bracket because the opcode number is placed in front of it.
const std::string kUndefinedText = "】が現れました\nZornaRun.exeが最新かどうか確認してください";

// Undefined(71) gives "未定義命令コード【 71 】が現れました" and the second line of the constant.
std::string Undefined(int opcode) {
  return "未定義命令コード【 " + std::to_string(opcode) + " " + kUndefinedText;
}

class VMCoreTest : public VMHostTest {};

// ---- Dispatch ----

struct UndefinedCase {
  // A raw 16-bit value that ".data16" puts into the code where an instruction is expected.
  int opcode;
};

class UndefinedOpcodeTest : public VMHostTest,
                            public ::testing::WithParamInterface<UndefinedCase> {};

// The opcode takes two bytes, so a handler that halts without reading operands leaves IP at 2. The
// CALLSYS behind it is there to show that execution really ended.
TEST_P(UndefinedOpcodeTest, ReportsAndHaltsWithIPPastTheOpcode) {
  const int opcode = GetParam().opcode;
  ASSERT_TRUE(RunProgram(".main main\n.func main void\n  .data16 " + std::to_string(opcode) +
                         "\n  CALLSYS system.Reset\n"));
  EXPECT_EQ(Messages(), Texts{Undefined(opcode)});
  EXPECT_EQ(vm().IPOffset(), 2);
  EXPECT_FALSE(vm().IsRunning());
  EXPECT_FALSE(host_.resetRequested);  // nothing after the report ran
  EXPECT_EQ(vm().State(), kStateStopped);
}

// 65535 is the largest value the 16-bit opcode can hold, so the dispatch has to cope with numbers
// of the full range.
INSTANTIATE_TEST_SUITE_P(Opcodes, UndefinedOpcodeTest,
                         ::testing::Values(UndefinedCase{71}, UndefinedCase{74}, UndefinedCase{80},
                                           UndefinedCase{156}, UndefinedCase{174},
                                           UndefinedCase{256}, UndefinedCase{65535}));

// Compares the handler table with the opcode list in both directions: a named opcode needs its own
// handler, and an unnamed one must share the handler of 71, which the test above shows to be
// undefined.
TEST_F(VMCoreTest, EveryUndefinedNumberOfTheListReportsAsUndefined) {
  const trov3vm::OpcodeTable& table = trov3vm::GetOpcodeTable();
  const trov3vm::InstructionHandler undefined = table.handlers[71];
  for (int op = 0; op < trov3vm::kOpcodeCount; ++op) {
    const bool listed = !trov3vm::GetOpcodeInfo(static_cast<uint32_t>(op)).name.empty();
    EXPECT_EQ(table.handlers[op] != undefined, listed) << op;
  }
  // Keeps the loop honest: it would also pass if no opcode had a name and the whole table held the
  // undefined handler.
  EXPECT_NE(table.handlers[trov3vm::OP_CALLSYS], undefined);
  EXPECT_NE(table.handlers[trov3vm::OP_ASSERT], undefined);
}

// The single CALLSYS takes six bytes, two for the opcode and four for its operand, so the next
// fetch is at 6, the code end. The one word on the stack is the count that LockPeek pushed, which
// proves that the instruction before the end did run.
TEST_F(VMCoreTest, RunningOffTheCodeEndReportsInsteadOfReadingPastIt) {
  ASSERT_TRUE(RunProgram(".main main\n.func main void\n  CALLSYS system.LockPeek\n"));
  EXPECT_EQ(Messages(), Texts{"コード領域の外を実行しようとしました IP = 6"});
  EXPECT_EQ(vm().StackWords().size(), 1u);
}

// The VM is created but Init is not called, so there is no code and even IP 0 lies outside. Run
// still answers true; the error shows in the message and in the stopped state.
TEST_F(VMCoreTest, RunWithoutAProgramReportsInsteadOfCrashing) {
  trov3vm::CreateVMInstance(nullptr, nullptr);
  auto* vm = static_cast<CTolvaVM*>(trov3vm::g_vm);
  EXPECT_TRUE(vm->Run());
  EXPECT_EQ(Messages(), Texts{"コード領域の外を実行しようとしました IP = 0"});
  EXPECT_EQ(vm->State(), kStateStopped);
}

// With six bytes of code the accepted range is 0 to 6 inclusive. A refused jump must leave IP
// where it was, hence the check for 0 after both attempts.
TEST_F(VMCoreTest, AJumpOutsideTheCodeIsRefused) {
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Reset\n");
  ASSERT_TRUE(StartVM());
  EXPECT_FALSE(vm().JumpTo(7));
  EXPECT_FALSE(vm().JumpTo(-1));
  EXPECT_EQ(Messages(), (Texts{"コード領域の外へジャンプしようとしました 飛び先 = 7",
                               "コード領域の外へジャンプしようとしました 飛び先 = -1"}));
  EXPECT_EQ(vm().IPOffset(), 0);
  EXPECT_TRUE(vm().JumpTo(6));  // the code end itself is a place, not an instruction
}

// ---- Operand stack ----

TEST_F(VMCoreTest, PopOfAnEmptyStackReportsAndAnswersZero) {
  // system.Sleep takes its argument from the stack, and nothing was pushed. The failed pop must
  // not drive the depth below zero.
  ASSERT_TRUE(RunProgram(".main main\n.func main void\n  CALLSYS system.Sleep\n"));
  EXPECT_EQ(Messages(),
            Texts{"VMスタックが空なのに値を取り出そうとしました：命令コード【 CALLSYS 】"});
  EXPECT_EQ(vm().StackDepth(), 0);
}

// LockPeek pushes the new lock count, which makes it a handy filler: the n-th call pushes n. The
// loop emits one call more than the stack has words, so the last push is the one refused.
TEST_F(VMCoreTest, PushBeyondTheStackReportsAndKeepsTheStackWhole) {
  std::string source = ".main main\n.func main void\n";
  for (int i = 0; i <= CTolvaVM::kOperandStackWords; ++i) source += "  CALLSYS system.LockPeek\n";
  ASSERT_TRUE(RunProgram(source));
  EXPECT_EQ(Messages(), Texts{"VMスタックがあふれました：命令コード【 CALLSYS 】"});
  EXPECT_EQ(vm().StackDepth(), CTolvaVM::kOperandStackWords);
  // The top word is still the count from the last push that fitted, so the overflow overwrote
  // nothing.
  EXPECT_EQ(vm().StackWords().back(), CTolvaVM::kOperandStackWords);
}

// main is entered without a caller that could push its two arguments. Taking them from the stack
// as for a normal call would report an empty stack, so the absence of messages is the point here.
TEST_F(VMCoreTest, MainWithParametersDropsNothingFromAnEmptyStack) {
  ASSERT_TRUE(
      RunProgram(".main main\n.func main void\n.arg int a\n.arg int b\n"
                 "  CALLSYS system.LockPeek\n  CALLSYS system.Exit\n"));
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_TRUE(host_.shutdownRequested);
}

// ---- Init ----

struct RefusedCase {
  // Used as the suffix of the generated test name, so it has to be unique and alphanumeric.
  const char* name;
  common::GUID guid;
  Texts messages;
};

class InitRefusedTest : public VMHostTest, public ::testing::WithParamInterface<RefusedCase> {};

// The host denies one interface, and Init has to give up before it calls the main system's own
// Init, which is why initCalls stays 0.
TEST_P(InitRefusedTest, FailsWithItsMessages) {
  host_.refused.push_back(GetParam().guid);
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  EXPECT_FALSE(StartVM());
  EXPECT_EQ(Messages(), GetParam().messages);
  EXPECT_EQ(host_.initCalls, 0);
}

// The general message for this stage of Init; some interfaces put a more specific one before it.
const char kMainSystemFailed[] = "MainSystemからインターフェイスの取得に失敗しました";

// The order of the texts matters: the specific message comes first and the general one after it. A
// refused Ini ends in a different final message from the other four.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, InitRefusedTest,
    ::testing::Values(
        RefusedCase{"WinMsg2",
                    common::kWinMsg2Guid,
                    {"IWinMsg2インターフェイスの取得に失敗しました", kMainSystemFailed}},
        RefusedCase{"MainWindow", common::kMainWindowGuid, {kMainSystemFailed}},
        RefusedCase{"ZududPath",
                    common::kZududPathGuid,
                    {"IZududPathインターフェイスの取得に失敗しました", kMainSystemFailed}},
        RefusedCase{"Timer", common::kTimerGuid, {kMainSystemFailed}},
        RefusedCase{"Ini", common::kTrov0IniGuid, {"VMの初期化に失敗しました"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Passing null as the second argument gives the same report as a refused main window or timer,
// without a specific message in front.
TEST_F(VMCoreTest, InitWithoutCallbackReportsTheMainSystem) {
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  trov3vm::CreateVMInstance(nullptr, nullptr);
  auto* vm = static_cast<CTolvaVM*>(trov3vm::g_vm);
  EXPECT_FALSE(vm->Init(&host_, nullptr));
  EXPECT_EQ(Messages(), Texts{kMainSystemFailed});
}

// The counterpart of the refused cases above: Init succeeds without these. kTrov0Ini2Guid may be
// absent although kTrov0IniGuid may not, and callers of Ini() must then expect null.
TEST_F(VMCoreTest, OptionalInterfacesMayBeMissing) {
  host_.refused = {common::kShutdownGuid, common::kResetGuid, common::kIDEWndGuid,
                   common::kTrov0Ini2Guid, common::kGameVersionGuid};
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  EXPECT_EQ(vm().Ini(), nullptr);
}

TEST_F(VMCoreTest, MissingCodeImageFailsInitWithTheLoadersMessages) {
  host_.codeName = "missing.tvb";
  EXPECT_FALSE(StartVM());
  // Messages() hands over the recorded texts and clears them, so the result is kept for the checks
  // that follow.
  const Texts shown = Messages();
  ASSERT_EQ(shown.size(), 3u);
  // The path in the host's own form.
  std::string folder = platform::SjisToUtf8Lossy(host_.gameFolder);
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // The three reports run from the innermost step, reading the file, through parsing to Init as a
  // whole.
  EXPECT_EQ(shown[0], "Ｔｖｂファイル【 " + folder + "missing.tvb 】\nの読み込みに失敗しました");
  EXPECT_EQ(shown[1], "OKDファイル【 " + folder + "missing.tvb 】の解析に失敗しました");
  EXPECT_EQ(shown[2], "VMの初期化に失敗しました");
}

TEST_F(VMCoreTest, AShortDebugFileFailsInit) {
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  // Fifteen bytes are too few for the debug file to be parsed. Init fails then, instead of
  // starting without debug information.
  game_.Write("code.DebugA", std::string(15, 'x'));
  EXPECT_FALSE(StartVM());
  EXPECT_EQ(Messages(),
            (Texts{"デバッグファイルの解析に失敗しました", "VMの初期化に失敗しました"}));
}

// After Init the VM is ready to run but has executed nothing of main: its frame exists, and its
// return address is the end marker that stands for leaving the script.
TEST_F(VMCoreTest, InitStoresTheGameVersionAndCallsTheMainSystemOnce) {
  WriteProgram(".main main\n.gver 123\n.func main void\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  EXPECT_EQ(host_.gameVersion, 123);
  EXPECT_EQ(host_.initCalls, 1);
  EXPECT_EQ(vm().State(), kStateRun);
  EXPECT_TRUE(vm().IsRunning());
  // The initial -1 and main; the global-object frame's kind and main's.
  EXPECT_EQ(vm().LocalPages().Size(), 2);
  EXPECT_EQ(vm().CallKinds().Size(), 2);
  EXPECT_EQ(vm().ReturnAddresses().Entries().back(), trov3vm::kReturnEndOfMain);
}

// The main system's refusal fails Init just like a VM error, but the VM adds no report of its own.
TEST_F(VMCoreTest, FalseFromTheMainSystemsInitFailsInitSilently) {
  host_.initResult = false;
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  EXPECT_FALSE(StartVM());
  EXPECT_EQ(Messages(), Texts{});
}

TEST_F(VMCoreTest, AMissingMainFunctionFailsInit) {
  // The program has a single function, so number 5 does not exist. The lookup reports first, then
  // the frame creation that depended on it.
  WriteProgram(".main 5\n.func main void\n  CALLSYS system.Exit\n");
  EXPECT_FALSE(StartVM());
  EXPECT_EQ(Messages(), (Texts{"存在しない関数番号5：命令コード【 CreateMainFunc 】",
                               "メインフレームの生成に失敗"}));
}

// ---- Run loops, halts and the debug flags ----

TEST_F(VMCoreTest, ExitShutsDownAndRunReturnsOnceThePumpAnswersFalse) {
  // The undefined opcode after Exit acts as a tripwire: were the script to go on, its report would
  // show up in Messages().
  ASSERT_TRUE(
      RunProgram(".main main\n.func main void\n  CALLSYS system.LockPeek\n  CALLSYS system.Exit\n"
                 "  .data16 71\n"));
  EXPECT_TRUE(host_.shutdownRequested);
  EXPECT_FALSE(host_.pumpBudgetExhausted);
  EXPECT_EQ(Messages(), Texts{});
  EXPECT_EQ(vm().State(), kStateStopped);
  EXPECT_FALSE(vm().IsRunning());
  EXPECT_EQ(vm().PeekLock().Count(), 0);  // cleared by the halt
  EXPECT_TRUE(vm().Run());                // a second Run returns at once
}

// The first pump comes in the 32nd pass, before that pass traces, so 31 traces are recorded by
// then. After that the count grows by 32 from pump to pump.
TEST_F(VMCoreTest, HaltedVMPumpsEvery32Passes) {
  // Every pass of the step loop traces, halted or not: the traces between two
  // pumps count the passes.
  class Trace : public IVMTraceCallback {
   public:
    bool OnTrace(int32_t) override {
      ++passes;
      return true;
    }
    int passes = 0;
  } trace;
  // By default the host's pump answers false once the VM has halted, which would end the run at
  // the first pump. Switched off here, so the pump budget ends it: four pumps answer true and the
  // fifth false.
  host_.stopWhenHalted = false;
  host_.maxPumps = 4;
  std::vector<int> passesAtPump;
  host_.onPump = [&] { passesAtPump.push_back(trace.passes); };
  WriteProgram(".main main\n.func main void\n  .data16 71\n");
  ASSERT_TRUE(StartVM());
  vm().TraceCallback().Set(&trace);
  EXPECT_TRUE(vm().Run());
  // The trace object lives on this function's stack, so the VM must let go of it before the test
  // returns.
  vm().TraceCallback().Set(nullptr);
  EXPECT_TRUE(vm().Halted());
  EXPECT_TRUE(host_.pumpBudgetExhausted);
  EXPECT_EQ(host_.pumpCalls, host_.maxPumps + 1);
  // The pass that pumps traces after its pump.
  EXPECT_EQ(passesAtPump, (std::vector<int>{31, 63, 95, 127, 159}));
}

// Same program as above with the host's default behaviour: one pump, then the run is over.
TEST_F(VMCoreTest, HaltedVMStopsOnceThePumpAnswersFalse) {
  ASSERT_TRUE(RunProgram(".main main\n.func main void\n  .data16 71\n"));
  EXPECT_EQ(vm().State(), kStateStopped);
  EXPECT_FALSE(host_.pumpBudgetExhausted);
  EXPECT_EQ(host_.pumpCalls, 1);
}

// system.Reset only raises the request. It is the pump inside system.Peek that sees it and answers
// false, and the undefined opcode behind it must not be reached.
TEST_F(VMCoreTest, PeekAnsweringFalseStopsTheRun) {
  ASSERT_TRUE(
      RunProgram(".main main\n.func main void\n  CALLSYS system.Reset\n  CALLSYS system.Peek\n"
                 "  .data16 71\n"));
  EXPECT_TRUE(host_.resetRequested);
  EXPECT_EQ(host_.pumpCalls, 1);
  EXPECT_EQ(Messages(), Texts{});
}

// The function named "0" runs before main as the constructor of the globals. A halt in it has to
// carry over to main, or the script would run on half-constructed globals.
TEST_F(VMCoreTest, StopInsideTheGlobalConstructorStopsTheScript) {
  ASSERT_TRUE(
      RunProgram(".main main\n.func \"0\" void\n  .data16 80\n"
                 ".func main void\n  CALLSYS system.Reset\n  CALLSYS system.Peek\n"));
  EXPECT_EQ(Messages(), Texts{Undefined(80)});
  EXPECT_FALSE(host_.resetRequested);  // main never ran
  EXPECT_TRUE(vm().Halted());
}

// Two things are needed for the held start: the file "Break.Inf" and matching keys, 7 in the code
// and 7 in the debug file. The VM then waits in the step state with the go flag off, so Reset is
// not reached.
TEST_F(VMCoreTest, BreakFileStartsADebugVMHalted) {
  game_.Write("Break.Inf", "");
  WriteProgram(".main main\n.keyc 7\n.func main void\n  CALLSYS system.Reset\n", 7);
  ASSERT_TRUE(StartVM());
  EXPECT_TRUE(vm().IsDebugMode());
  EXPECT_EQ(vm().State(), kStateStep);
  EXPECT_FALSE(vm().GoFlag());
  // Nothing resumes the VM in this test, so without a budget Run would not return.
  host_.maxPumps = 20;  // a debugger that never comes
  EXPECT_TRUE(vm().Run());
  EXPECT_FALSE(host_.resetRequested);
  EXPECT_TRUE(host_.pumpBudgetExhausted);
}

// The same file has no effect on a VM without debug information, so the script runs through to its
// Reset.
TEST_F(VMCoreTest, BreakFileWithoutDebugModeDoesNotHaltExecution) {
  game_.Write("Break.Inf", "");
  ASSERT_TRUE(
      RunProgram(".main main\n.func main void\n  CALLSYS system.Reset\n  CALLSYS system.Peek\n"));
  EXPECT_TRUE(host_.resetRequested);
}

// The VM waits at offset 0 until the third pump asks for a step. One LockPeek then runs, which
// leaves one word on the stack, and the trace receives 6, the offset of the instruction to come.
// The waiting before and after the step adds no entries.
TEST_F(VMCoreTest, StepRunsOneInstructionAndTracesTheNextOffset) {
  class Trace : public IVMTraceCallback {
   public:
    bool OnTrace(int32_t offset) override {
      offsets.push_back(offset);
      return true;
    }
    std::vector<int32_t> offsets;
  } trace;
  game_.Write("Break.Inf", "");
  WriteProgram(
      ".main main\n.keyc 7\n.func main void\n  CALLSYS system.LockPeek\n"
      "  CALLSYS system.LockPeek\n  CALLSYS system.Reset\n",
      7);
  ASSERT_TRUE(StartVM());
  // Set after StartVM, because the VM it belongs to does not exist earlier.
  vm().TraceCallback().Set(&trace);
  host_.onPump = [this] {
    if (host_.pumpCalls == 3) vm().DebugStep();
  };
  host_.maxPumps = 20;  // the step is followed by a debugger that never comes back
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(trace.offsets, std::vector<int32_t>{6});
  EXPECT_EQ(vm().StackWords().size(), 1u);
  EXPECT_FALSE(host_.resetRequested);
}

TEST_F(VMCoreTest, PeekLockedWhileHaltedStillPumpsQuitAndReset) {
  // The stepped instruction takes the peek lock; the step loop must still see
  // the reset, or the window would freeze for good.
  game_.Write("Break.Inf", "");
  WriteProgram(".main main\n.keyc 7\n.func main void\n  CALLSYS system.LockPeek\n", 7);
  ASSERT_TRUE(StartVM());
  // Pump 1 makes the step that takes the lock and pump 5 raises the reset. Exactly five pumps mean
  // that pumping went on under the lock and ended with the pump that saw the request.
  host_.onPump = [this] {
    if (host_.pumpCalls == 1) vm().DebugStep();
    if (host_.pumpCalls == 5) host_.Reset();
  };
  EXPECT_TRUE(vm().Run());
  EXPECT_EQ(vm().PeekLock().Count(), 1);
  EXPECT_EQ(host_.pumpCalls, 5);
}

// This program has no debug key, so setting a callback leaves the VM in its normal run state.
// Clearing it puts another callback object in its place: Current() returns a reference and so
// needs an object to refer to.
TEST_F(VMCoreTest, TraceCallbackMovesADebugVMToTheStepLoopOnly) {
  class Trace : public IVMTraceCallback {
   public:
    bool OnTrace(int32_t) override { return true; }
  } trace;
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  vm().TraceCallback().Set(&trace);
  EXPECT_EQ(vm().State(), kStateRun);
  vm().TraceCallback().Set(nullptr);
  EXPECT_NE(&vm().TraceCallback().Current(), &trace);
}

// ---- Errors ----

TEST_F(VMCoreTest, ContinuableErrorsHonourTheSkipSet) {
  // The second instruction is there to provide offset 6 as another valid place; the code itself is
  // not run. Show answers true if the box appeared and false if it was suppressed.
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  IErrorMsgBox& box = vm().ErrorMsgBox();
  const std::string e1 = Sjis("画像がありません");
  const std::string e2 = Sjis("別のエラー");

  platform::PushScriptedAnswer(usernotice::CVMErrorDialog::kIdContinueSkip);
  EXPECT_TRUE(box.Show(e1.c_str()));
  EXPECT_FALSE(box.Show(e1.c_str()));  // same text, same place: skipped
  // Plain continue does not add the text to the skip set, unlike the answer used for the first
  // error.
  platform::PushScriptedAnswer(usernotice::CVMErrorDialog::kIdContinue);
  EXPECT_TRUE(box.Show(e2.c_str()));
  EXPECT_EQ(Messages(), (Texts{"画像がありません", "別のエラー"}));

  // The skip set looks at the text together with the instruction pointer, so moving from 0 to 6
  // makes the skipped text appear again.
  ASSERT_TRUE(vm().JumpTo(6));
  platform::PushScriptedAnswer(usernotice::CVMErrorDialog::kIdContinue);
  EXPECT_TRUE(box.Show(e1.c_str()));  // another place
  EXPECT_TRUE(vm().IsRunning());

  // Stop: shown (true) but halted; afterwards nothing is shown.
  EXPECT_TRUE(box.Show(e2.c_str()));
  EXPECT_TRUE(vm().Halted());
  EXPECT_EQ(vm().State(), kStateStep);
  EXPECT_FALSE(box.Show(e2.c_str()));
  // The earlier check emptied the record, so these are the two boxes shown since then. The
  // suppressed last call left none.
  EXPECT_EQ(Messages(), (Texts{"画像がありません", "別のエラー"}));
}

// The answer tells the caller whether to go on. Both a stop chosen in the box and a VM that has
// already halted give false, so callers need no separate check for the halt.
TEST_F(VMCoreTest, AskContinueAnswersTrueOnlyForContinue) {
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  platform::PushScriptedAnswer(usernotice::CVMErrorDialog::kIdContinue);
  EXPECT_TRUE(vm().AskContinueAfterError("%s", "a"));
  EXPECT_FALSE(vm().AskContinueAfterError("%s", "b"));  // the default answer stops
  EXPECT_FALSE(vm().AskContinueAfterError("%s", "c"));  // halted: silent
  EXPECT_EQ(Messages(), (Texts{"a", "b"}));
}

// The report puts the instruction's name in brackets on a line of its own. With no scripted answer
// the default one stops the VM, so the call returns false. The text goes in as Shift-JIS, as the
// VM's strings are, and Messages() gives it back as UTF-8.
TEST_F(VMCoreTest, InstructionErrorsNameTheInstruction) {
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  EXPECT_FALSE(
      vm().ReportInstructionError("CALLHLL", "%s", Sjis("HLL情報の取得に失敗しました").c_str()));
  EXPECT_EQ(Messages(), Texts{"【 CALLHLL 】命令\nHLL情報の取得に失敗しました"});
  EXPECT_TRUE(vm().Halted());
}

// A stopped VM suppresses the box altogether, so errors raised while it winds down don't disturb
// the user.
TEST_F(VMCoreTest, ReportsAreSilentOnceStopped) {
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  ASSERT_TRUE(StartVM());
  vm().SetState(kStateStopped);
  EXPECT_FALSE(vm().ReportVMError("%s", "x"));
  EXPECT_EQ(Messages(), Texts{});
}

// The code's key is 7, and the debug file carries 7 in one round and 8 in the other. A wrong key
// doesn't keep the VM from starting; it merely leaves the call stack out, both from the list of
// names and from the end of the error text.
TEST_F(VMCoreTest, CallStackIsListedOnlyWhenTheKeysMatch) {
  for (const bool debug : {false, true}) {
    WriteProgram(".main main\n.keyc 7\n.func Obj@1 void\n.func main void\n  .data16 71\n",
                 debug ? std::optional<int32_t>(7) : std::optional<int32_t>(8));
    ASSERT_TRUE(StartVM());
    EXPECT_EQ(vm().BuildCallStackNames(),
              debug ? std::vector<std::string>{"main"} : std::vector<std::string>{});
    vm().Run();
    const auto transcript = platform::TakeTranscript();
    ASSERT_EQ(transcript.size(), 1u);
    EXPECT_EQ(transcript[0].text.ends_with("\nmain"), debug);
  }
}

// The name is split at its last '@': 0, 1 and 2 behind it become the class name plain, with '~'
// and with '!', and other text is kept. In "A@B@0" the class is "A@B", shown as "A::B" in front
// but repeated unchanged behind. The bytes 0x83 0x40 form one Shift-JIS character whose second
// byte equals '@', so the search has to step over whole characters.
TEST(FormatScriptFunctionName, TurnsStoredNamesIntoDisplayNames) {
  struct Case {
    std::string stored, shown;
  };
  const Case cases[] = {
      {"Obj@0", "Obj::Obj"},  {"Obj@1", "Obj::~Obj"},
      {"Obj@2", "Obj::!Obj"}, {"Obj@Draw", "Obj::Draw"},
      {"main", "main"},       {"", ""},
      {"Obj@", "Obj::"},      {"\x83\x40@1", "\x83\x40::~\x83\x40"},
      {"A@B@0", "A::B::A@B"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CTolvaVM::FormatScriptFunctionName(c.stored), c.shown) << c.stored;
}

// ---- ASSERT ----

struct AssertCase {
  const char* name;
  // Zero is a failed assertion and brings up the question; another value passes without one.
  int32_t condition;
  int answer;  // 0: none shown
  bool debug;
  bool halts;
};

class AssertTest : public VMHostTest, public ::testing::WithParamInterface<AssertCase> {};

// ASSERT takes four words: condition, expression page, file page and line number. It must remove
// them and free both string pages whether or not a question was shown, otherwise a passing
// assertion would leak two pages.
TEST_P(AssertTest, AsksOnlyForAFalseCondition) {
  const AssertCase& c = GetParam();
  WriteProgram(
      ".main main\n.keyc 7\n.func main void\n  ASSERT\n  CALLSYS system.Reset\n"
      "  CALLSYS system.Peek\n",
      c.debug ? std::optional<int32_t>(7) : std::nullopt);
  ASSERT_TRUE(StartVM());
  const int32_t expression = vm().Memory().NewStringPage("a == b");
  const int32_t file = vm().Memory().NewStringPage(Sjis("テスト.jaf"));
  for (int32_t word : {c.condition, expression, file, 12}) vm().Push(word);
  // An answer is queued only for cases that ask, as an unused one would remain in the queue.
  if (c.answer != 0) platform::PushScriptedAnswer(c.answer);
  EXPECT_TRUE(vm().Run());

  // The expression's text appears in debug mode alone; the file, the line and the question are
  // common to both forms.
  const std::string question = c.debug ? "【 テスト.jaf(12) 】\n\na == b\n\nＶＭを続行しますか？"
                                       : "【 テスト.jaf(12) 】\n\nＶＭを続行しますか？";
  EXPECT_EQ(Messages(), c.condition == 0 ? Texts{question} : Texts{});
  // Reset follows the ASSERT in the script, so the request shows whether execution went on.
  EXPECT_EQ(host_.resetRequested, !c.halts);
  EXPECT_EQ(vm().Memory().GetPage(expression), nullptr);
  EXPECT_EQ(vm().Memory().GetPage(file), nullptr);
  EXPECT_EQ(vm().StackDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssertTest,
    ::testing::Values(AssertCase{"TrueShowsNothing", 1, 0, false, false},
                      AssertCase{"FalseOkGoesOn", 0, common::kIdOk, false, false},
                      AssertCase{"FalseCancelHalts", 0, common::kIdCancel, false, true},
                      AssertCase{"DebugShowsTheExpression", 0, common::kIdOk, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VMCoreTest, AssertWithAMissingPageReports) {
  WriteProgram(".main main\n.func main void\n  ASSERT\n  CALLSYS system.Reset\n");
  ASSERT_TRUE(StartVM());
  for (int32_t word : {0, -1, 9999, 3}) vm().Push(word);
  vm().Run();
  EXPECT_EQ(Messages(), Texts{"ページフレームの取得に失敗１:9999：命令コード【 ASSERT 】"});
  EXPECT_FALSE(host_.resetRequested);
}

// ---- System calls of the run loop ----

TEST_F(VMCoreTest, PeekLockCountsNeverGoBelowZero) {
  // The calls push the resulting count: unlocking at zero stays at 0, two locks give 1 and 2, and
  // the last unlock gives 1.
  ASSERT_TRUE(RunProgram(
      ".main main\n.func main void\n  CALLSYS system.UnlockPeek\n  CALLSYS system.LockPeek\n"
      "  CALLSYS system.LockPeek\n  CALLSYS system.UnlockPeek\n  CALLSYS system.Reset\n"
      "  CALLSYS system.Peek\n"));
  EXPECT_EQ(std::vector<int32_t>(vm().StackWords().begin(), vm().StackWords().end()),
            (std::vector<int32_t>{0, 1, 2, 1}));
}

TEST_F(VMCoreTest, UnknownSystemCallReportsItsNumber) {
  // 29 is a number without an implementation. The instruction itself is valid, so the report comes
  // from CALLSYS and not from the opcode dispatch.
  ASSERT_TRUE(RunProgram(".main main\n.func main void\n  CALLSYS 29\n"));
  EXPECT_EQ(Messages(), Texts{"【 CALLSYS 】\n番号29は実装されてません"});
}

// ---- Interfaces ----

TEST_F(VMCoreTest, QueryInterfaceAnswersTheVMsFaces) {
  // Uses the instance directly instead of StartVM, because one of the checks needs the VM as it is
  // before Init.
  WriteProgram(".main main\n.func main void\n  CALLSYS system.Exit\n");
  trov3vm::CreateVMInstance(nullptr, nullptr);
  auto* vm = static_cast<CTolvaVM*>(trov3vm::g_vm);
  EXPECT_EQ(vm->QueryInterface(nullptr), nullptr);
  EXPECT_EQ(vm->QueryInterface(&trov3vm::kVMGlobalGuid), nullptr);  // no global page yet
  ASSERT_TRUE(vm->Init(&host_, &host_));
  EXPECT_NE(vm->QueryInterface(&trov3vm::kVMGlobalGuid), nullptr);
  // The VM offers several interfaces, and each can lie at its own address. The untyped pointer
  // returned must be that of the requested interface, hence the casts before comparing.
  EXPECT_EQ(vm->QueryInterface(&trov3vm::kVMPeekLockGuid),
            static_cast<IVMPeekLock*>(&vm->PeekLock()));
  EXPECT_EQ(vm->QueryInterface(&trov3vm::kVMSetTraceCallbackGuid),
            static_cast<IVMSetTraceCallback*>(&vm->TraceCallback()));
  EXPECT_EQ(vm->QueryInterface(&trov3vm::kVMDebugModeGuid), static_cast<IVMDebugMode*>(vm));
  EXPECT_EQ(vm->QueryInterface(&trov3vm::kErrorMsgBoxGuid), &vm->ErrorMsgBox());
  // The timer is an interface the VM asks its host for, not one it offers itself, so it answers
  // null.
  EXPECT_EQ(vm->QueryInterface(&common::kTimerGuid), nullptr);
  EXPECT_EQ(vm->Reserved(5), 0);
}

}  // namespace
}  // namespace vmtest
