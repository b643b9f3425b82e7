// The script virtual machine: the loaded program, its page memory, the operand
// stack, the four frame stacks and the run state, plus the API the instruction
// handlers work through.
//
// Run state: `state_` is 0 (run), 1 (step, trace or halted) or 2 (stopped). A halt
// clears the running flag, the peek-lock count, and moves state 0 to 1. The
// running flag is also what ends a nested run (a frame of return address -2 or
// call kind 5 or 6 clears it at its RETURN).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/main_system.h"
#include "common/messages.h"
#include "vm/exec/decoded_code.h"
#include "vm/exec/profiler.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/interfaces/vm_wrappers.h"
#include "vm/memory/memory_manager.h"
#include "vm/memory/page_host.h"
#include "vm/program/debug_info.h"
#include "vm/program/frames.h"
#include "vm/program/script_program.h"
#include "vm/saves/save_compression.h"
#include "vm/saves/save_store.h"

// Defined only to measure what the operand-stack checks cost (bench builds);
// without them a broken code image can crash the process.
#ifdef ZORNA_VM_UNCHECKED
#define ZORNA_VM_CHECK(condition) false
#else
#define ZORNA_VM_CHECK(condition) (condition)
#endif

namespace trov3vm {

class CTolvaVM;
struct OpcodeTable;

enum VMState : int32_t {
  kStateRun = 0,
  kStateStep = 1,
  kStateStopped = 2,
};

// One of the four frame stacks: 256 signed entries.
class FrameStack {
 public:
  static constexpr int32_t kCapacity = kFrameStackEntries;

  bool Push(int32_t value) {
    if (size_ >= kCapacity) return false;
    entries_[size_++] = value;
    return true;
  }
  bool Pop(int32_t& value) {
    if (size_ <= 0) return false;
    value = entries_[--size_];
    return true;
  }
  bool Top(int32_t& value) const {
    if (size_ <= 0) return false;
    value = entries_[size_ - 1];
    return true;
  }
  // Entry `depth` counted from the top (0 = top); false beyond the bottom.
  bool FromTop(int32_t depth, int32_t& value) const {
    if (depth < 0 || depth >= size_) return false;
    value = entries_[size_ - 1 - depth];
    return true;
  }
  // The interpreter loop's calls and returns, which test Full() and Size() first.
  void PushUnchecked(int32_t value) { entries_[size_++] = value; }
  int32_t FromTopUnchecked(int32_t depth) const { return entries_[size_ - 1 - depth]; }
  void DropUnchecked() { --size_; }
  int32_t Size() const { return size_; }
  bool Empty() const { return size_ == 0; }
  bool Full() const { return size_ >= kCapacity; }
  void Clear() { size_ = 0; }
  // Bottom first; for saves and the debugger.
  std::span<const int32_t> Entries() const { return {entries_, static_cast<size_t>(size_)}; }

 private:
  int32_t entries_[kCapacity] = {};
  int32_t size_ = 0;
};

// IVMSetTraceCallback with its built-in do-nothing callback, and IVMTraceAddresses.
class CVMSetTraceCallBack final : public IVMSetTraceCallback, public IVMTraceAddresses {
 public:
  explicit CVMSetTraceCallBack(CTolvaVM& vm) : vm_(vm), current_(&dummy_) {}
  bool Set(IVMTraceCallback* callback) override;
  void TraceOnlyAt(const uint32_t* offsets, size_t count) override;
  void TraceEverything() override;
  IVMTraceCallback& Current() const { return *current_; }
  // The callback asked for its offsets only: the fast path runs between them.
  bool OnlyAt() const { return onlyAt_; }

 private:
  CTolvaVM& vm_;
  CVMTraceCallbackDummy dummy_;
  IVMTraceCallback* current_;
  bool onlyAt_ = false;
};

class CErrorMsgBox final : public IErrorMsgBox {
 public:
  explicit CErrorMsgBox(CTolvaVM& vm) : vm_(vm) {}
  bool Show(const char* text) override;

 private:
  CTolvaVM& vm_;
};

// Declared by the debug objects' own files (see the group below).
struct VMDebugState;

class CTolvaVM final : public IVM, public IVMDebugMode, public IPageHost {
 public:
  static constexpr int32_t kOperandStackWords = kMaxOperandStackWords;
  // The longest instruction (opcode and three operands) and the next opcode.
  static constexpr uint32_t kCodePadding = 16;

  CTolvaVM(void* moduleInstance, ILibraryBinder* binder);
  ~CTolvaVM();
  CTolvaVM(const CTolvaVM&) = delete;
  CTolvaVM& operator=(const CTolvaVM&) = delete;

  // IVM
  int32_t AddRef() override;
  int32_t Release() override;
  bool Init(IMainSystem* mainSystem, IInitMainSystem* callback) override;
  bool Run() override;
  void* QueryInterface(const common::GUID* guid) override;
  int32_t Reserved(int32_t value) override;

  // IVMDebugMode
  bool IsDebugMode() override;

  // IPageHost
  const CScriptProgram& Program() const override { return program_; }
  bool RunMethod(int32_t function, int32_t structPage) override;

  // ---- Program and memory ----
  // For tests that change the loaded program: calls then take the full path, as the
  // call templates made at load may no longer hold.
  CScriptProgram& MutableProgram() {
    decoded_.DropCallTemplates();
    return program_;
  }
  CMemoryFrameManager& Memory() { return memory_; }
  SaveCompression& Compression() { return compression_; }
  SaveStore& Saves() { return saveStore_; }
  // Pages that exist in the page table.
  int32_t CountLivePages() const;

  // ---- Instruction stream ----
  // The next operand word; IP moves 4 bytes. The code is followed by
  // kCodePadding bytes 0xFF, so an instruction cut by the code's end reads -1 and
  // the next fetch reports the overrun; no read leaves the block.
  int32_t FetchOperand() {
    const uint8_t* p = ip_;
    ip_ += 4;
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
  }
  // Executes the instruction at IP (opcode fetch and dispatch), within the budget.
  void ExecuteOne();
  // IP as a byte offset from the code start (what errors, traces and frames use).
  int32_t IPOffset() const { return static_cast<int32_t>(ip_ - codeStart_); }
  // IP = code start + target; a target outside the code reports and halts (false).
  bool JumpTo(int32_t target);
  uint32_t CodeSize() const { return static_cast<uint32_t>(codeEnd_ - codeStart_); }
  // The opcode being executed, and its name ("?" when undefined).
  uint32_t CurrentOpcode() const { return currentOpcode_; }
  const char* CurrentOpcodeName() const;

  // ---- Operand stack ----
  // Overflow and underflow report and halt; an underflowing pop answers 0.
  bool Push(int32_t value) {
    if (ZORNA_VM_CHECK(sp_ == stackEnd_)) return StackOverflow();
    *sp_++ = value;
    return true;
  }
  int32_t Pop() {
    if (ZORNA_VM_CHECK(sp_ == stackBase_)) return StackUnderflow();
    return *--sp_;
  }
  // The word `depth` below the top (0 = top), or 0 after an underflow report.
  int32_t Peek(int32_t depth = 0) {
    if (ZORNA_VM_CHECK(depth < 0 || sp_ - stackBase_ <= depth)) return StackUnderflow();
    return sp_[-1 - depth];
  }
  int32_t StackDepth() const { return static_cast<int32_t>(sp_ - stackBase_); }
  // Drops up to n words without reading below the base; answers how many went.
  int32_t DropWords(int32_t n);
  // Bottom first; for saves and the debugger.
  std::span<const int32_t> StackWords() const {
    return {stackBase_, static_cast<size_t>(sp_ - stackBase_)};
  }

  // ---- Frames ----
  FrameStack& LocalPages() { return localPages_; }
  FrameStack& StructPages() { return structPages_; }
  FrameStack& CallKinds() { return callKinds_; }
  FrameStack& ReturnAddresses() { return returnAddresses_; }
  // The depth limit's message when full; selects the new top.
  bool PushLocalPage(int32_t page);
  // Pops, selects the new top and releases the popped frame and what it references.
  bool PopLocalPage();
  bool PushStructPage(int32_t page);
  // Pops and selects the new top (none when empty).
  bool PopStructPage();
  // Pushes the kind and the return address; IP = code start + function address.
  bool PushCallFrame(CallKind kind, int32_t returnAddress, int32_t functionAddress);
  bool SelectLocalPage();
  bool SelectStructPage();
  void SelectGlobalPage();
  // Current pages (null when none) and their numbers (-1 when none).
  VMPage* LocalPage() const { return localPage_; }
  VMPage* StructPage() const { return structPage_; }
  VMPage* GlobalPage() const { return globalPage_; }
  int32_t LocalPageNumber() const;
  int32_t StructPageNumber() const;
  int32_t GlobalPageNumber() const { return memory_.GlobalPage(); }

  // ---- Run state ----
  // Executes while the running flag is set, then sets it again unless the VM was
  // halted meanwhile (so a stop inside a nested run stops the script); false then.
  bool RunNested();
  bool IsRunning() const { return running_; }
  // Asked now and then by work whose time grows with its input (a sort, a search):
  // true once the process is ending and a script that pumps would have reached its
  // pump by now (EndIsDue). The VM is then stopped, as at a taken jump, and the work
  // gives up where it is, its data whole.
  bool StopIfEnding() override;
  void HoldEndStops() override { ++endStopsHeld_; }
  void ReleaseEndStops() override { --endStopsHeld_; }
  // Ends the nested run in progress (RETURN of a -2, kind 5 or kind 6 frame).
  void EndNestedRun() { running_ = false; }
  VMState State() const { return state_; }
  void SetState(VMState state) { state_ = state; }
  // Running flag clear, peek-lock count 0, state 0 becomes 1; sticky for nested runs.
  void HaltExecution();
  // The script's own end (system.Exit): the halt that follows is no failure.
  void MarkExit() { exitCalled_ = true; }
  // Stopped by an error or by the end of main, not by system.Exit.
  bool EndedWithoutExit() const { return halted_ && !exitCalled_; }
  bool Halted() const { return halted_; }
  // Break: go flag clear; in debug mode state 0 becomes 1; peek-lock count 0.
  void DebugBreak();
  void DebugGo();
  void DebugStep();
  void SetGoFlag(bool go);
  bool GoFlag() const { return goFlag_; }
  bool SingleStepFlag() const { return singleStep_; }
  CVMPeekLock& PeekLock() { return peekLock_; }
  CVMSetTraceCallBack& TraceCallback() { return traceCallback_; }
  // The pump (Peek, the step loop); false once the window closes or a reset is pending.
  bool PumpMessages();
  // A bounded run (fuzzing, tests): after `count` more instructions the VM halts and
  // stops as a closing window stops it, without a dialog. 0: no bound.
  void SetInstructionBudget(uint64_t count) {
    instructionsLeft_ = count == 0 || count >= kNoBudget - 1 ? kNoBudget : count + 1;
  }
  bool InstructionBudgetSpent() const { return budgetSpent_; }
  // Fused instructions on (the default) or off; read when the code loads. Tests
  // compare the two.
  void SetFusion(bool on) { fuse_ = on; }
  const DecodedCode& Decoded() const { return decoded_; }
  // Breakpoint traps in the decoded code (an empty list takes them all back).
  void SetTraps(std::span<const uint32_t> offsets) {
    if (codeStart_ != nullptr) decoded_.SetTraps(codeStart_, CodeSize(), offsets);
  }

  // ---- Main-system interfaces (null when the main system did not answer) ----
  IMainSystem* MainSystem() const { return mainSystem_; }
  IWinMsg2* WinMsg() const { return winMsg_; }
  IMainWindow* MainWindow() const { return mainWindow_; }
  IShutdown* Shutdown() const { return shutdown_; }
  IReset* ResetInterface() const { return reset_; }
  IZududPath* Paths() const { return zududPath_; }
  startup::ITrov0Ini2* Ini() const { return ini_; }
  ITimer* Timer() const { return timer_; }
  common::WindowHandle OwnerWindow() const { return ownerWindow_; }

  // ---- Errors (vm_errors.cpp) ----
  // Every report formats into at most common::kFormatLimit bytes of a fixed buffer:
  // an out-of-memory report must not need memory.
  bool ReportVMError(const char* format, ...) ZORNA_PRINTF(2, 3);
  // "【 name 】命令\n" and the message, through ReportVMError.
  bool ReportInstructionError(const char* name, const char* format, ...) ZORNA_PRINTF(3, 4);
  // The dialog with continue allowed; true when it was shown.
  bool ReportContinuableError(const char* format, ...) ZORNA_PRINTF(2, 3);
  // As ReportContinuableError, true only when the user continued.
  bool AskContinueAfterError(const char* format, ...) ZORNA_PRINTF(2, 3);
  // The unformatted forms.
  bool ReportVMErrorText(std::string_view text);
  bool ReportContinuableErrorText(std::string_view text);
  bool AskContinueAfterErrorText(std::string_view text);
  // An exception out of a handler (memory the script asked for, past what the host
  // or a container gives): the instruction's allocation failure.
  void ReportOutOfMemory();
  bool IsErrorSkipped(std::string_view text) const;
  std::vector<std::string> BuildCallStackNames();
  static std::string FormatScriptFunctionName(std::string_view stored);
  IErrorMsgBox& ErrorMsgBox() { return errorMsgBox_; }

  // ---- Debug information, debug interfaces and profiler ----
  // (vm/program/debug_info.*, vm/exec/debug_*.cpp, vm/exec/profiler.*)
  //
  // The five debugger GUIDs (key condition), IVMGameMsg and IVMFuncList; else null.
  // Defined with the debug objects (debug_objects.cpp).
  void* QueryDebugInterface(const common::GUID& guid);
  void DestroyVMDebugObjects();
  // Objects the debug files own; the VM only frees them through the call above.
  VMDebugState* debugState = nullptr;

  const DebugInfo& GetDebugInfo() const { return debugInfo_; }
  void SetDebugInfo(const DebugInfo& info) { debugInfo_ = info; }
  // The debugger interfaces' condition: only the two keys are compared.
  bool DebugKeyMatches() const { return debugInfo_.key == program_.debugKey; }
  ScriptProfiler& Profiler() { return profiler_; }
  void ProfilerBeginFunction(int32_t function) {
    if (profiler_.IsOn()) profiler_.BeginFunction(function);
  }
  void ProfilerEndFunction(int32_t function) {
    if (profiler_.IsOn()) profiler_.EndFunction(function);
  }
  // CALLHLL: begin before the library call, end only after it answered true.
  void ProfilerBeginLibrary(int32_t library, int32_t function) {
    if (profiler_.IsOn()) profiler_.BeginLibrary(library, function);
  }
  void ProfilerEndLibrary(int32_t library, int32_t function) {
    if (profiler_.IsOn()) profiler_.EndLibrary(library, function);
  }
  // system.Peek in debug mode, after its pump: the Scroll Lock toggle state.
  void ProfilerFollowSwitch(bool on) { profiler_.FollowSwitch(on); }

  // ---- Integer and float instructions (vmint: int_ops.cpp, float_ops.cpp) ----
  // The top n words in place, bottom first: one depth test for a whole
  // instruction. Null after the underflow report.
  int32_t* StackOperands(int32_t n) {
    if (sp_ - stackBase_ < n) {
      StackUnderflow();
      return nullptr;
    }
    return sp_ - n;
  }
  // Drops n words that StackOperands has just shown to be there.
  void DropOperands(int32_t n) { sp_ -= n; }

  // ---- Calls, returns and nested method runs (vmflow: flow_ops.cpp) ----
  // CALLFUNC's body (also CALLFUNC2, CMD_SJUMP).
  bool EnterFunction(int32_t function);
  // The short-hand method calls without parameters.
  bool CallMethodNoParams(int32_t function, int32_t object);
  // Runs method `function` on `structPage` to its end; a result it pushed stays on
  // the operand stack.
  bool RunMethod(int32_t structPage, int32_t function, std::span<const int32_t> arguments);

  // ---- System calls (syscall_ops.cpp) ----
  // Pops a string page number, copies its text and releases the page; failures
  // report with `callName`.
  bool PopStringArgument(const char* callName, std::string& text);
  // Stores `value` into a ref int's slot; failures report as system.ResumeSave.
  bool StoreRefIntResult(int32_t page, int32_t slot, int32_t value);
  // IZududPath's save folder followed by ITrov0Ini2's SaveFolder (no trailing
  // backslash added); empty without ITrov0Ini2.
  std::string SaveFolderPath() const;
  // The save folder, created with its parents when missing; false when it is not
  // there afterwards.
  bool CreateSaveFolder() const;

 private:
  // Init's steps.
  bool AcquireMainSystemInterfaces(IMainSystem* mainSystem);
  bool LoadProgramAndDebugFile();
  bool CreateGlobalObjects();
  bool RunGlobalConstructor();
  bool CreateGlobalConstructor(int32_t function);
  bool CreateMainFunc();
  // A padded copy of the code; IP at its start.
  bool SetCode(const uint8_t* bytes, uint32_t size);
  void StepRun();

  // An opcode above 255: undefined, or the padding after the code.
  void ReportOpcodeAbove255(uint32_t opcode);
  void StopForBudget();
  // Asked where a script can loop (a taken jump, a call, a table handler) once the
  // process is ending (platform::Ending): true once a script that pumps would have
  // reached its pump by now (kEndGraceMs since the end's request), so one that never
  // does stops on its own.
  bool EndIsDue();
  // The VM stops as a pump that answers false stops it: the shell's tear-down then
  // runs the window's exit sequence, with its saves, as at any end.
  void StopForEnd() { state_ = kStateStopped; }
  // Runs instructions while keepGoing() holds, within the budget; an exception out of
  // a handler ends as that instruction's allocation failure.
  template <class KeepGoing>
  void ExecuteWhile(KeepGoing keepGoing);
  // The interpreter loop (interpreter.cpp): runs while the state is run, or for a
  // nested run while the running flag is set and the VM is not stopped.
  void Interpret(bool nested);
  template <bool kBudget>
  void InterpretLoop(bool nested);
  void DispatchOne();
  static constexpr uint64_t kNoBudget = UINT64_MAX;
  bool StackOverflow();
  int32_t StackUnderflow();
  // Shows the dialog; answers its result (0 stop, 1 continue) and the skip box.
  int ShowErrorDialog(std::string_view text, bool canContinue, bool& skip);
  bool ContinuableReport(std::string_view text, bool& continued);

  // Hot fields first: the run loop touches only these.
  const uint8_t* ip_ = nullptr;
  const uint8_t* codeStart_ = nullptr;
  const uint8_t* codeEnd_ = nullptr;
  int32_t* sp_ = nullptr;
  int32_t* stackBase_ = nullptr;
  int32_t* stackEnd_ = nullptr;
  const OpcodeTable* opcodes_;
  uint32_t currentOpcode_ = 0;
  VMState state_ = kStateRun;
  bool running_ = false;  // set once the program is loaded
  bool halted_ = false;
  bool exitCalled_ = false;
  bool goFlag_ = true;
  bool singleStep_ = false;
  bool budgetSpent_ = false;
  uint64_t instructionsLeft_ = kNoBudget;
  // When EndIsDue was first asked.
  uint64_t endSeenAtMs_ = 0;
  // Holds of StopIfEnding (HoldEndStops).
  int32_t endStopsHeld_ = 0;

  int32_t refCount_ = 1;
  common::WindowHandle ownerWindow_ = nullptr;
  void* moduleInstance_ = nullptr;
  ILibraryBinder* binder_ = nullptr;
  CErrorMsgBox errorMsgBox_;

  IWinMsg2* winMsg_ = nullptr;
  IMainWindow* mainWindow_ = nullptr;
  IMainSystem* mainSystem_ = nullptr;
  IShutdown* shutdown_ = nullptr;
  IReset* reset_ = nullptr;
  IIDEWnd* ideWnd_ = nullptr;
  IZududPath* zududPath_ = nullptr;
  startup::ITrov0Ini2* ini_ = nullptr;
  ITimer* timer_ = nullptr;

  SaveCompression compression_;
  CScriptProgram program_;
  CMemoryFrameManager memory_;
  CVMSetTraceCallBack traceCallback_;
  CVMPeekLock peekLock_;
  DebugInfo debugInfo_;
  SaveStore saveStore_;

  // The program's code bytes followed by the padding, and its decoded form.
  std::unique_ptr<uint8_t[]> code_;
  DecodedCode decoded_;
  bool fuse_ = true;
  std::unique_ptr<int32_t[]> operandStack_;
  FrameStack returnAddresses_;
  FrameStack localPages_;
  FrameStack callKinds_;
  FrameStack structPages_;
  VMPage* localPage_ = nullptr;
  // Calls the interpreter loop made and has not yet written to the frame stacks
  // (see InterpretLoop): what each pushes there, and its caller's page.
  // The caller's slots and their count are as the call left them: only a table
  // handler could change them.
  struct PendingFrame {
    VMPage* callerPage;
    uint8_t* callerSlots;
    CMemoryFrameManager::FrameRecords* records;  // the frame's, for its return
    int32_t callerNumber;
    uint32_t callerSlotCount;
    int32_t page;
    int32_t returnAddress;
  };
  PendingFrame pendingFrames_[kFrameStackEntries] = {};
  VMPage* structPage_ = nullptr;
  VMPage* globalPage_ = nullptr;

  std::set<int32_t> skipOffsets_;
  std::map<int32_t, std::vector<std::string>> skipTexts_;
  ScriptProfiler profiler_;
};

}  // namespace trov3vm
