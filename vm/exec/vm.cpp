#include "vm/exec/vm.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/files.h"
#include "common/messages.h"
#include "platform/clock.h"
#include "vm/exec/instructions/handlers.h"

IVM* trov3vm::g_vm = nullptr;

namespace trov3vm {
namespace {

// MainSystemからインターフェイスの取得に失敗しました
constexpr char kMainSystemFailed[] =
    "MainSystem\x82\xA9\x82\xE7\x83"
    "C\x83\x93\x83^\x81[\x83t\x83"
    "F\x83"
    "C\x83X\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// IWinMsg2インターフェイスの取得に失敗しました
constexpr char kWinMsgFailed[] =
    "IWinMsg2\x83"
    "C\x83\x93\x83^\x81[\x83t\x83"
    "F\x83"
    "C\x83X\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// IZududPathインターフェイスの取得に失敗しました
constexpr char kZududPathFailed[] =
    "IZududPath\x83"
    "C\x83\x93\x83^\x81[\x83t\x83"
    "F\x83"
    "C\x83X\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// メモリ圧縮ライブラリの初期化に失敗しました
constexpr char kCompressionFailed[] =
    "\x83\x81\x83\x82\x83\x8A\x88\xB3\x8Fk\x83\x89\x83"
    "C\x83u\x83\x89\x83\x8A\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC"
    "\x82"
    "\xB5\x82\xBD";
// VMの初期化に失敗しました
constexpr char kVMInitFailed[] =
    "VM\x82\xCC\x8F\x89\x8A\xFA\x89\xBB\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// OKDファイル【 %s 】の解析に失敗しました
constexpr char kCodeImageFailed[] =
    "OKD\x83t\x83@\x83"
    "C\x83\x8B\x81y %s "
    "\x81z\x82\xCC\x89\xF0\x90\xCD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82"
    "\xBD";
// デバッグファイルの解析に失敗しました
constexpr char kDebugFileFailed[] =
    "\x83"
    "f\x83o\x83"
    "b\x83O\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x89\xF0\x90\xCD\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// グローバルフレームの作成に失敗：命令コード【 CreateGlobalObjects 】
constexpr char kGlobalFrameFailed[] =
    "\x83O\x83\x8D\x81[\x83o\x83\x8B\x83t\x83\x8C\x81["
    "\x83\x80\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8"
    "\x94s\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y CreateGlobalObjects \x81z";
// 関数ページの作成に失敗しました
constexpr char kFunctionPageFailed[] =
    "\x8A\xD6\x90\x94\x83y\x81["
    "\x83W\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82"
    "\xB5\x82\xBD";
// 存在しない関数番号【 %d 】を取得しようとしました
constexpr char kNoConstructorFunction[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8A\xD6\x90\x94\x94\xD4\x8D\x86\x81y %d "
    "\x81z\x82\xF0\x8E\xE6\x93\xBE\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// 存在しない関数番号%d：命令コード【 CreateMainFunc 】
constexpr char kNoMainFunction[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8A\xD6\x90\x94\x94\xD4\x8D\x86%d\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y CreateMainFunc \x81z";
// 関数ページの作成に失敗：命令コード【 CreateMainFunc 】
constexpr char kMainPageFailed[] =
    "\x8A\xD6\x90\x94\x83y\x81[\x83W\x82\xCC\x8D\xEC\x90\xAC\x82\xC9\x8E\xB8\x94s\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y CreateMainFunc \x81z";
// メインフレームの生成に失敗
constexpr char kMainFrameFailed[] =
    "\x83\x81\x83"
    "C\x83\x93\x83t\x83\x8C\x81[\x83\x80\x82\xCC\x90\xB6\x90\xAC\x82\xC9\x8E\xB8\x94s";
// 関数呼び出しの深さ制限に到達しました
constexpr char kDepthLimit[] =
    "\x8A\xD6\x90\x94\x8C\xC4\x82\xD1\x8Fo\x82\xB5\x82\xCC\x90[\x82\xB3\x90\xA7\x8C\xC0\x82\xC9\x93"
    "\x9E\x92"
    "B\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// ローカルページ【 %d 】のフレーム取得に失敗しました
constexpr char kNoLocalPage[] =
    "\x83\x8D\x81[\x83J\x83\x8B\x83y\x81[\x83W\x81y %d "
    "\x81z\x82\xCC\x83t\x83\x8C\x81["
    "\x83\x80\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82"
    "\xB5\x82\xBD";
// 構造体ページ【 %d 】の取得に失敗しました
constexpr char kNoStructPage[] =
    "\x8D\\\x91\xA2\x91\xCC\x83y\x81[\x83W\x81y %d "
    "\x81z\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD";
// VMスタックがあふれました：命令コード【 %s 】
constexpr char kStackOverflow[] =
    "VM\x83X\x83^\x83"
    "b\x83N\x82\xAA\x82\xA0\x82\xD3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y %s \x81z";
// VMスタックが空なのに値を取り出そうとしました：命令コード【 %s 】
constexpr char kStackUnderflow[] =
    "VM\x83X\x83^\x83"
    "b\x83N\x82\xAA\x8B\xF3\x82\xC8\x82\xCC\x82\xC9\x92l\x82\xF0\x8E\xE6\x82\xE8\x8Fo\x82\xBB\x82"
    "\xA4"
    "\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y %s \x81z";
// コード領域の外を実行しようとしました IP = %d
constexpr char kCodeOverrun[] =
    "\x83R\x81["
    "\x83h\x97\xCC\x88\xE6\x82\xCC\x8AO\x82\xF0\x8E\xC0\x8Ds\x82\xB5\x82\xE6\x82\xA4\x82\xC6"
    "\x82\xB5\x82\xDC\x82\xB5\x82\xBD IP = %d";
// コード領域の外へジャンプしようとしました 飛び先 = %d
constexpr char kJumpOutOfCode[] =
    "\x83R\x81["
    "\x83h\x97\xCC\x88\xE6\x82\xCC\x8AO\x82\xD6\x83W\x83\x83\x83\x93\x83v\x82\xB5\x82\xE6\x82"
    "\xA4\x82\xC6\x82\xB5\x82\xDC\x82\xB5\x82\xBD \x94\xF2\x82\xD1\x90\xE6 = %d";

constexpr char kBreakFile[] = "Break.Inf";
constexpr char kDebugFileExtension[] = ".DebugA";
constexpr char kGlobalConstructorName[] = "0";
// The step loop pumps once every this many passes.
constexpr int kPassesPerPump = 32;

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
    return true;
  }
  current_ = callback;
  if (vm_.IsDebugMode() && vm_.State() == kStateRun) vm_.SetState(kStateStep);
  return true;
}

bool CreateVMInstance(void* moduleInstance, ILibraryBinder* binder) {
  common::SafeRelease(g_vm);
  g_vm = new CTolvaVM(moduleInstance, binder);
  return true;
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
    common::ShowMessageBox(kVMInitFailed);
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
    common::ShowMessageBox(kCodeImageFailed, codePath.c_str());
    return false;
  }
  if (!LoadDebugInfoFile(WithoutExtension(codePath) + kDebugFileExtension, debugInfo_)) {
    common::ShowMessageBox(kDebugFileFailed);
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
  return true;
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
        while (state_ == kStateRun) ExecuteOne();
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
      if (!running_ && halted_) platform::SleepMs(1);  // stopped for good: no need to spin
    }
    if (running_) {
      ExecuteOne();
      if (state_ != kStateStep) return;
    }
    traceCallback_.Current().OnTrace(IPOffset());
    if (singleStep_) goFlag_ = false;
  }
}

bool CTolvaVM::RunNested() {
  // A closing window (state 2) ends nested runs too, or a script loop inside a
  // constructor would never let the VM stop.
  while (running_ && state_ != kStateStopped) ExecuteOne();
  running_ = !halted_;
  return !halted_ && state_ != kStateStopped;
}

void CTolvaVM::ExecuteOne() {
  const uint32_t opcode = static_cast<uint32_t>(ip_[0]) | static_cast<uint32_t>(ip_[1]) << 8;
  ip_ += 2;
  currentOpcode_ = opcode;
  if (opcode >= static_cast<uint32_t>(kOpcodeCount)) {
    ReportOpcodeAbove255(opcode);
    return;
  }
  opcodes_->handlers[opcode](*this);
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
  if (localPage_ == nullptr) return ReportVMError(kNoLocalPage, page);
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
