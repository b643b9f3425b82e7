#include "vm/exec/vm.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "platform/clock.h"
#include "platform/end_deadline.h"
#include "platform/end_signal.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/message_texts.h"

IVM* trov3vm::g_vm = nullptr;

namespace trov3vm {
namespace {

using namespace messages::vm;

constexpr char kBreakFile[] = "Break.Inf";
constexpr char kDebugFileExtension[] = ".DebugA";
constexpr char kGlobalConstructorName[] = "0";
// The step loop pumps once every this many passes.
constexpr int kPassesPerPump = 32;
// Once the process is ending, a script that has not pumped (system.Peek) within
// this long is stopped where it runs. A script that pumps every frame gets there
// first and ends as it always did: between frames, after what it was doing.
constexpr uint64_t kEndGraceMs = 250;

// The code image's path without its extension (the last '.' after the last separator).
std::string WithoutExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path;
  const size_t separator = path.find_last_of("\\/");
  if (separator != std::string::npos && separator > dot) return path;
  return path.substr(0, dot);
}

template <class T>
T* Query(IMainSystem* mainSystem, const common::GUID& guid) {
  return static_cast<T*>(mainSystem->QueryInterface(&guid));
}

}  // namespace

bool CVMSetTraceCallBack::Set(IVMTraceCallback* callback) {
  if (callback == nullptr) {
    current_ = &dummy_;
    if (onlyAt_) TraceEverything();
    return true;
  }
  current_ = callback;
  if (!onlyAt_ && vm_.IsDebugMode() && vm_.State() == kStateRun) vm_.SetState(kStateStep);
  return true;
}

void CVMSetTraceCallBack::TraceOnlyAt(const uint32_t* offsets, size_t count) {
  vm_.SetTraps(offsets != nullptr ? std::span<const uint32_t>(offsets, count)
                                  : std::span<const uint32_t>());
  // The stepping loop hands over to the fast path after its next instruction.
  onlyAt_ = true;
}

void CVMSetTraceCallBack::TraceEverything() {
  vm_.SetTraps({});
  onlyAt_ = false;
  if (current_ != &dummy_ && vm_.IsDebugMode() && vm_.State() == kStateRun)
    vm_.SetState(kStateStep);
}

bool CreateVMInstance(void* moduleInstance, ILibraryBinder* binder) {
  common::SafeRelease(g_vm);
  g_vm = new CTolvaVM(moduleInstance, binder);
  return true;
}

bool StopScriptCallIfEnding() {
  return g_vm != nullptr && static_cast<CTolvaVM*>(g_vm)->StopIfEnding();
}

ScriptCallFinishes::ScriptCallFinishes() : vm_(g_vm) {
  if (vm_ != nullptr) static_cast<CTolvaVM*>(vm_)->HoldEndStops();
}

ScriptCallFinishes::~ScriptCallFinishes() {
  if (vm_ != nullptr) static_cast<CTolvaVM*>(vm_)->ReleaseEndStops();
}

CTolvaVM::CTolvaVM(void* moduleInstance, ILibraryBinder* binder)
    : opcodes_(&GetOpcodeTable()),
      moduleInstance_(moduleInstance),
      binder_(binder),
      errorMsgBox_(*this),
      memory_(*this),
      traceCallback_(*this),
      saveStore_(&compression_),
      operandStack_(new int32_t[kOperandStackWords]()) {
  stackBase_ = operandStack_.get();
  sp_ = stackBase_;
  stackEnd_ = stackBase_ + kOperandStackWords;
  localPages_.Push(-1);
  // No program yet: running now reports the end of an empty code block.
  SetCode(nullptr, 0);
}

// ORDER: profiler, skip set, operand stack, save store, debug objects, pages,
// program, compression; the members that remain go in reverse declaration order.
CTolvaVM::~CTolvaVM() {
  profiler_.Clear();
  skipTexts_.clear();
  skipOffsets_.clear();
  operandStack_.reset();
  stackBase_ = sp_ = stackEnd_ = nullptr;
  DestroyVMDebugObjects();
}

int32_t CTolvaVM::AddRef() {
  return ++refCount_;
}

int32_t CTolvaVM::Release() {
  if (--refCount_ > 0) return refCount_;
  delete this;
  return 0;
}

int32_t CTolvaVM::Reserved(int32_t) {
  return 0;
}

bool CTolvaVM::IsDebugMode() {
  return debugInfo_.loaded && DebugKeyMatches();
}

void* CTolvaVM::QueryInterface(const common::GUID* guid) {
  if (guid == nullptr) return nullptr;
  const common::GUID& g = *guid;
  if (g == kVMSetTraceCallbackGuid) return static_cast<IVMSetTraceCallback*>(&traceCallback_);
  if (g == kVMTraceAddressesGuid) return static_cast<IVMTraceAddresses*>(&traceCallback_);
  if (g == kVMGlobalGuid) {
    VMPage* global = memory_.GetPage(memory_.GlobalPage());
    return global != nullptr ? static_cast<IVMGlobal*>(global->GetGlobalWrapper()) : nullptr;
  }
  if (g == kVMPeekLockGuid) return static_cast<IVMPeekLock*>(&peekLock_);
  if (g == kVMDebugModeGuid) return static_cast<IVMDebugMode*>(this);
  if (g == kErrorMsgBoxGuid) return static_cast<IErrorMsgBox*>(&errorMsgBox_);
  return QueryDebugInterface(g);
}

int32_t CTolvaVM::CountLivePages() const {
  int32_t count = 0;
  for (int32_t i = 0; i < memory_.PageTableSize(); ++i) {
    if (memory_.GetPage(i) != nullptr) ++count;
  }
  return count;
}

// ---- Init ----

bool CTolvaVM::Init(IMainSystem* mainSystem, IInitMainSystem* callback) {
  if (callback == nullptr) return ReportVMError(kMainSystemFailed);
  if (!AcquireMainSystemInterfaces(mainSystem)) return ReportVMError(kMainSystemFailed);
  if (!compression_.Init()) {
    common::ShowMessageBox(kCompressionFailed);
    return false;
  }
  ownerWindow_ = mainWindow_->GetHWND();
  if (!LoadProgramAndDebugFile()) {
    // A load given up for the game's end is no failure to tell.
    if (!platform::Ending()) common::ShowMessageBox(kVMInitFailed);
    return false;
  }
  if (IsDebugMode()) profiler_.Prepare(program_);
  if (!callback->Init()) return false;
  if (!CreateGlobalObjects()) return false;
  RunGlobalConstructor();
  if (!CreateMainFunc()) return ReportVMError(kMainFrameFailed);
  if (common::FileExists(kBreakFile)) SetGoFlag(false);
  return true;
}

bool CTolvaVM::AcquireMainSystemInterfaces(IMainSystem* mainSystem) {
  if (mainSystem == nullptr) return false;
  mainSystem_ = mainSystem;
  winMsg_ = Query<IWinMsg2>(mainSystem, common::kWinMsg2Guid);
  if (winMsg_ == nullptr) {
    common::ShowMessageBox(kWinMsgFailed);
    return false;
  }
  mainWindow_ = Query<IMainWindow>(mainSystem, common::kMainWindowGuid);
  if (mainWindow_ == nullptr) return false;
  shutdown_ = Query<IShutdown>(mainSystem, common::kShutdownGuid);
  reset_ = Query<IReset>(mainSystem, common::kResetGuid);
  ideWnd_ = Query<IIDEWnd>(mainSystem, common::kIDEWndGuid);
  zududPath_ = Query<IZududPath>(mainSystem, common::kZududPathGuid);
  if (zududPath_ == nullptr) {
    common::ShowMessageBox(kZududPathFailed);
    return false;
  }
  ini_ = Query<startup::ITrov0Ini2>(mainSystem, common::kTrov0Ini2Guid);
  timer_ = Query<ITimer>(mainSystem, common::kTimerGuid);
  return timer_ != nullptr;
}

bool CTolvaVM::LoadProgramAndDebugFile() {
  const auto* ini = Query<startup::ITrov0Ini>(mainSystem_, common::kTrov0IniGuid);
  if (ini == nullptr) return false;
  std::string folder = zududPath_->GetGameFolder() != nullptr ? zududPath_->GetGameFolder() : "";
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  const std::string codePath = folder + (ini->CodeName() != nullptr ? ini->CodeName() : "");
  if (!program_.Load(codePath, binder_)) {
    if (!platform::Ending())
      common::ShowMessageBox(kCodeImageFailed, common::ShownPath(codePath).c_str());
    return false;
  }
  if (!LoadDebugInfoFile(WithoutExtension(codePath) + kDebugFileExtension, debugInfo_)) {
    if (!platform::Ending()) common::ShowMessageBox(kDebugFileFailed);
    return false;
  }
  if (auto* version = Query<IGameVersion>(mainSystem_, common::kGameVersionGuid))
    version->Set(program_.gameVersion);
  if (!SetCode(program_.code.data, program_.code.size)) return false;
  running_ = true;
  return true;
}

bool CTolvaVM::SetCode(const uint8_t* bytes, uint32_t size) {
  std::unique_ptr<uint8_t[]> code(new (std::nothrow) uint8_t[size + size_t{kCodePadding}]);
  if (code == nullptr) return false;
  if (size > 0) std::memcpy(code.get(), bytes, size);
  std::memset(code.get() + size, 0xFF, kCodePadding);
  code_ = std::move(code);
  codeStart_ = code_.get();
  codeEnd_ = codeStart_ + size;
  ip_ = codeStart_;
  try {
    // The start, or a reset, gives up for the game's end: the script has not run.
    return decoded_.Build(codeStart_, size, kCodePadding, program_, fuse_,
                          [] { return platform::Ending(); });
  } catch (const std::exception&) {
    return false;
  }
}

bool CTolvaVM::CreateGlobalObjects() {
  if (!memory_.CreateGlobalPage()) return ReportVMError(kGlobalFrameFailed);
  SelectGlobalPage();
  return callKinds_.Push(kCallGlobalObject);
}

bool CTolvaVM::RunGlobalConstructor() {
  int32_t function = -1;
  if (!program_.FindFunction(kGlobalConstructorName, function)) return true;
  ProfilerBeginFunction(function);
  if (!CreateGlobalConstructor(function)) return false;
  return RunNested();
}

bool CTolvaVM::CreateGlobalConstructor(int32_t function) {
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr)
    return ReportInstructionError("CreateGlobalConstructor", kNoConstructorFunction, function);
  const int32_t page = memory_.NewLocalFrame(*record, nullptr);
  if (page < 0) return ReportInstructionError("CreateGlobalConstructor", kFunctionPageFailed);
  if (!PushLocalPage(page)) return false;
  return PushCallFrame(kCallEntry, kReturnEndOfNestedRun, record->address);
}

bool CTolvaVM::CreateMainFunc() {
  const int32_t function = program_.mainFunction;
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportVMError(kNoMainFunction, function);
  // Nothing has pushed arguments for main: drop what is there, never below the base.
  DropWords(record->argumentCount);
  const int32_t page = memory_.NewLocalFrame(*record, nullptr);
  if (page < 0) return ReportVMError(kMainPageFailed);
  if (!PushLocalPage(page)) return false;
  return PushCallFrame(kCallEntry, kReturnEndOfMain, record->address);
}

// ---- Run loops ----

bool CTolvaVM::Run() {
  for (;;) {
    switch (state_) {
      case kStateRun:
        Interpret(false);
        break;
      case kStateStep:
        StepRun();
        break;
      default:
        running_ = false;
        state_ = kStateStopped;
        return true;
    }
  }
}

void CTolvaVM::StepRun() {
  int passes = 0;
  for (;;) {
    // Halted here, nothing runs, so the peek-lock (which keeps the script's frames
    // free of re-entrant messages) is not honoured: quit and reset must get through.
    while (!goFlag_) {
      if (!PumpMessages()) {
        state_ = kStateStopped;
        return;
      }
      platform::SleepMs(1);  // waiting for the debugger: no need to spin
    }
    if (++passes >= kPassesPerPump) {
      passes = 0;
      if ((peekLock_.Count() <= 0 || !running_) && !PumpMessages()) {
        state_ = kStateStopped;
        return;
      }
      // Running under a peek-lock never pumps here.
      if (platform::Ending() && EndIsDue()) {
        StopForEnd();
        return;
      }
      if (!running_ && halted_) platform::SleepMs(1);  // stopped for good: no need to spin
    }
    if (running_) {
      ExecuteOne();
      if (state_ != kStateStep) return;
      // Going on with breakpoints only: the fast path calls back at their traps.
      if (traceCallback_.OnlyAt() && goFlag_ && !singleStep_) {
        state_ = kStateRun;
        return;
      }
    }
    // With breakpoints only, a halted or ended VM has no trap to report; a single
    // step still reports where it stopped.
    if (!traceCallback_.OnlyAt() || singleStep_) traceCallback_.Current().OnTrace(IPOffset());
    if (singleStep_) goFlag_ = false;
  }
}

bool CTolvaVM::RunNested() {
  // A closing window (state 2) ends nested runs too, or a script loop inside a
  // constructor would never let the VM stop.
  Interpret(true);
  running_ = !halted_;
  return !halted_ && state_ != kStateStopped;
}

// The budget and the exception guard stay out of the dispatch loop: a counter
// and a landing pad per instruction cost the loop a third of its speed.
template <class KeepGoing>
void CTolvaVM::ExecuteWhile(KeepGoing keepGoing) {
  for (;;) {
    // No exception may leave the VM: the shell would abort.
    try {
      if (instructionsLeft_ == kNoBudget) {
        while (keepGoing()) DispatchOne();
      } else {
        while (keepGoing()) {
          if (--instructionsLeft_ == 0) {
            StopForBudget();
          } else {
            DispatchOne();
          }
        }
      }
      return;
    } catch (const std::exception&) {
      ReportOutOfMemory();
    }
  }
}

void CTolvaVM::ExecuteOne() {
  bool once = true;
  ExecuteWhile([&once] { return std::exchange(once, false); });
}

void CTolvaVM::DispatchOne() {
  const uint32_t opcode = static_cast<uint32_t>(ip_[0]) | static_cast<uint32_t>(ip_[1]) << 8;
  ip_ += 2;
  currentOpcode_ = opcode;
  if (opcode >= static_cast<uint32_t>(kOpcodeCount)) {
    ReportOpcodeAbove255(opcode);
    return;
  }
  opcodes_->handlers[opcode](*this);
}

bool CTolvaVM::EndIsDue() {
  // Counted from the request itself: from the first look after it, a loop of long
  // calls that never look would run the rest of its call and one more whole one.
  if (const uint64_t request = platform::EndRequestNs(); request != 0)
    return platform::HostMonotonicNs() - request >= kEndGraceMs * 1000000u;
  // An end flag set without a request (a test's own): from the first look. Every ask
  // reads the clock: a count of asks would hold the end for as many turns of the
  // script's loop, however long a turn takes.
  const uint64_t now = platform::NowMs();
  if (endSeenAtMs_ == 0) endSeenAtMs_ = now + 1;  // 0 stands for "not yet"
  return now + 1 - endSeenAtMs_ >= kEndGraceMs;
}

bool CTolvaVM::StopIfEnding() {
  if (!platform::Ending() || endStopsHeld_ > 0 || !EndIsDue()) return false;
  StopForEnd();
  return true;
}

void CTolvaVM::StopForBudget() {
  instructionsLeft_ = 1;  // every later call stops again
  budgetSpent_ = true;
  HaltExecution();
  state_ = kStateStopped;
}

void CTolvaVM::ReportOpcodeAbove255(uint32_t opcode) {
  if (ip_ > codeEnd_) {
    ip_ = codeEnd_;
    ReportVMError(kCodeOverrun, IPOffset());
    return;
  }
  ReportUndefinedOpcode(*this, opcode);
}

bool CTolvaVM::JumpTo(int32_t target) {
  if (ZORNA_VM_CHECK(static_cast<uint32_t>(target) > CodeSize()))
    return ReportVMError(kJumpOutOfCode, target);
  ip_ = codeStart_ + target;
  return true;
}

const char* CTolvaVM::CurrentOpcodeName() const {
  const std::string_view name = GetOpcodeInfo(currentOpcode_).name;
  return name.empty() ? "?" : name.data();
}

bool CTolvaVM::StackOverflow() {
  return ReportVMError(kStackOverflow, CurrentOpcodeName());
}

int32_t CTolvaVM::StackUnderflow() {
  ReportVMError(kStackUnderflow, CurrentOpcodeName());
  return 0;
}

int32_t CTolvaVM::DropWords(int32_t n) {
  const int32_t dropped = std::clamp(n, 0, StackDepth());
  sp_ -= dropped;
  return dropped;
}

// ---- State ----

void CTolvaVM::HaltExecution() {
  running_ = false;
  halted_ = true;
  peekLock_.Clear();
  if (state_ == kStateRun) state_ = kStateStep;
}

void CTolvaVM::DebugBreak() {
  goFlag_ = false;
  if (IsDebugMode() && state_ == kStateRun) state_ = kStateStep;
  peekLock_.Clear();
}

void CTolvaVM::DebugGo() {
  goFlag_ = true;
  singleStep_ = false;
}

void CTolvaVM::DebugStep() {
  goFlag_ = true;
  singleStep_ = true;
}

void CTolvaVM::SetGoFlag(bool go) {
  if (go) {
    goFlag_ = true;
  } else {
    DebugBreak();
  }
}

bool CTolvaVM::PumpMessages() {
  return winMsg_ != nullptr && winMsg_->PumpMessages();
}

// ---- Frames ----

bool CTolvaVM::PushLocalPage(int32_t page) {
  if (!localPages_.Push(page)) return ReportVMError(kDepthLimit);
  return SelectLocalPage();
}

bool CTolvaVM::PopLocalPage() {
  int32_t page = -1;
  if (!localPages_.Pop(page)) return false;
  SelectLocalPage();
  const VMPage* record = memory_.GetPage(page);
  const int32_t layout = record != nullptr ? record->layoutIndex : -1;
  const bool released = page < 0 || memory_.ReleasePage(page);
  if (profiler_.IsOn() && layout >= 0) profiler_.EndFunction(layout);
  return released;
}

bool CTolvaVM::PushStructPage(int32_t page) {
  if (!structPages_.Push(page)) return ReportVMError(kDepthLimit);
  return SelectStructPage();
}

bool CTolvaVM::PopStructPage() {
  int32_t page = -1;
  if (!structPages_.Pop(page)) return false;
  return SelectStructPage();
}

bool CTolvaVM::PushCallFrame(CallKind kind, int32_t returnAddress, int32_t functionAddress) {
  if (!callKinds_.Push(kind) || !returnAddresses_.Push(returnAddress))
    return ReportVMError(kDepthLimit);
  return JumpTo(functionAddress);
}

bool CTolvaVM::SelectLocalPage() {
  localPage_ = nullptr;
  int32_t page = -1;
  if (!localPages_.Top(page) || page == -1) return true;
  localPage_ = memory_.GetPage(page);
  if (localPage_ == nullptr) return ReportVMError(kLocalFrameFailed, page);
  return true;
}

bool CTolvaVM::SelectStructPage() {
  structPage_ = nullptr;
  int32_t page = -1;
  if (!structPages_.Top(page)) return true;
  structPage_ = memory_.GetPage(page);
  if (structPage_ == nullptr) return ReportVMError(kNoStructPage, page);
  return true;
}

void CTolvaVM::SelectGlobalPage() {
  globalPage_ = memory_.GetPage(memory_.GlobalPage());
}

int32_t CTolvaVM::LocalPageNumber() const {
  int32_t page = -1;
  localPages_.Top(page);
  return page;
}

int32_t CTolvaVM::StructPageNumber() const {
  int32_t page = -1;
  structPages_.Top(page);
  return page;
}

}  // namespace trov3vm
