// Calls, returns, jumps and switches: everything that moves IP between frames,
// and RunMethod, the native entry that runs a method to its end.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "common/path.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// A call collects its argument words in a buffer of this size; a function that
// declares more is refused rather than read past it.
constexpr uint32_t kMaxArgumentWords = 256;
using ArgumentWords = std::array<VMValue, kMaxArgumentWords>;

enum class ReturnResult { kContinue, kStop, kError };

bool ArgumentCountFits(CTolvaVM& vm, const FunctionRecord& record, const char* instruction) {
  if (static_cast<uint32_t>(record.argumentCount) <= kMaxArgumentWords) return true;
  return vm.ReportVMError(kTooManyArguments, instruction);
}

// Pop order: the last argument first, as StoreArguments takes them.
bool PopArguments(CTolvaVM& vm, uint32_t count, ArgumentWords& words) {
  for (uint32_t k = 0; k < count; ++k) {
    if (vm.StackDepth() == 0) {
      vm.Pop();  // reports the underflow
      return false;
    }
    words[k] = vm.Pop();
  }
  return true;
}

// A frame that was made but could not be pushed owes its page back.
void DiscardFrame(CTolvaVM& vm, int32_t page) {
  vm.Memory().ReleasePage(page);
}

bool EnterMethod(CTolvaVM& vm, const FunctionRecord& record, int32_t object, const VMValue* words,
                 uint32_t count) {
  VMPage* page = nullptr;
  const int32_t pageNumber = vm.Memory().NewLocalFrameWithThis(record, object, &page);
  // Going on silently would run the caller on as if the method had returned.
  if (pageNumber < 0) return vm.ReportInstructionError("CALLMETHOD", kLocalPageFailed);
  if (!vm.PushLocalPage(pageNumber)) {
    DiscardFrame(vm, pageNumber);
    return false;
  }
  if (!vm.PushStructPage(object)) return false;
  if (count > 0 && !page->StoreArguments(count, words))
    return vm.ReportInstructionError("CALLMETHOD", kStoreArgsMethod);
  return vm.PushCallFrame(kCallMethod, vm.IPOffset(), record.address);
}

void EndOfMain(CTolvaVM& vm) {
  // main was entered with nothing pushed for it: never drop below the base.
  vm.DropWords(1);
  vm.Memory().ReleaseGlobalPage();
  vm.ReportVMError(kMainEnded, vm.StackDepth(), vm.CountLivePages());
}

// Ends the top frame by its call kind. `unwinding` is CMD_SJUMP's stop-at-bottom
// request; it also leaves IP alone, so the scenario function entered afterwards
// returns behind the CMD_SJUMP.
ReturnResult ReturnFromFrame(CTolvaVM& vm, bool unwinding) {
  int32_t kind = 0;
  if (!vm.CallKinds().Top(kind)) {
    vm.ReportVMError(kNoCallKind);
    return ReturnResult::kError;
  }
  if (kind == kCallGlobalObject) return ReturnResult::kStop;
  if (kind == kCallMethod || kind == kCallRunMethod) vm.PopStructPage();
  vm.CallKinds().Pop(kind);
  if (!vm.PopLocalPage()) {
    vm.ReportInstructionError("RETURN", kPopLocalFailed);
    return ReturnResult::kError;
  }
  // A destructor stopped by the user leaves its frame on top: go no further.
  if (vm.Halted()) return ReturnResult::kError;
  int32_t top = -1;
  if (!vm.LocalPages().Top(top)) {
    vm.ReportVMError(kNoLocalPage);
    return ReturnResult::kError;
  }
  if (top < 0 && unwinding) return ReturnResult::kStop;
  if (kind == kCallRunMethod || kind == kCallComparator) {
    vm.EndNestedRun();
    return ReturnResult::kContinue;
  }
  int32_t address = 0;
  if (!vm.ReturnAddresses().Pop(address)) {
    vm.ReportVMError(kNoReturnAddress);
    return ReturnResult::kError;
  }
  if (address == kReturnEndOfNestedRun) {
    vm.EndNestedRun();
  } else if (address == kReturnEndOfMain) {
    EndOfMain(vm);
  } else if (!unwinding) {
    vm.JumpTo(address);
  }
  return ReturnResult::kContinue;
}

// Unwinding through a RunMethod, comparator or global-constructor frame would end
// that nested run, and its native caller would then put back an IP that belongs
// to the frames just abandoned.
bool InsideNestedRun(CTolvaVM& vm) {
  for (const int32_t kind : vm.CallKinds().Entries())
    if (kind == kCallRunMethod || kind == kCallComparator) return true;
  for (const int32_t address : vm.ReturnAddresses().Entries())
    if (address == kReturnEndOfNestedRun) return true;
  return false;
}

// -1 is the tables' "no target", for a case as for the default.
void JumpToSwitchTarget(CTolvaVM& vm, int32_t target) {
  if (target != -1) vm.JumpTo(target);
}

}  // namespace

// ---- Calls (members) ----

bool CTolvaVM::EnterFunction(int32_t function) {
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportVMError(kNoFunctionCallFunc, function);
  if (!ArgumentCountFits(*this, *record, "CALLFUNC")) return false;
  ProfilerBeginFunction(function);
  const uint32_t count = static_cast<uint32_t>(record->argumentCount);
  ArgumentWords words;
  if (!PopArguments(*this, count, words)) return false;
  VMPage* page = nullptr;
  const int32_t pageNumber = memory_.NewLocalFrame(*record, &page);
  if (pageNumber < 0) return ReportVMError(kLocalPageCallFunc);
  if (!PushLocalPage(pageNumber)) {
    DiscardFrame(*this, pageNumber);
    return false;
  }
  if (count > 0 && !page->StoreArguments(count, words.data()))
    return ReportVMError(kStoreArgsCallFunc);
  return PushCallFrame(kCallFunction, IPOffset(), record->address);
}

bool CTolvaVM::CallMethodNoParams(int32_t function, int32_t object) {
  if (object == -1) return ReportInstructionError("CALLMETHOD", kNullObject);
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportVMError(kNoFunctionCallFunc, function);
  ProfilerBeginFunction(function);
  return EnterMethod(*this, *record, object, nullptr, 0);
}

bool CTolvaVM::RunMethod(int32_t function, int32_t structPage) {
  return RunMethod(structPage, function, {});
}

bool CTolvaVM::RunMethod(int32_t structPage, int32_t function, std::span<const int32_t> arguments) {
  // Halted or stopped, no script code may run: leave the frames untouched. (Stopped
  // for the end inside an array's making, the constructors of the elements still to
  // make would each leave a frame behind.)
  if (!running_ || state_ == kStateStopped) return true;
  const FunctionRecord* record = program_.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) return ReportInstructionError("RunMethod", kRunMethodNoFunction, function);
  const uint32_t count = static_cast<uint32_t>(record->argumentCount);
  if (count > kMaxArgumentWords || arguments.size() < count)
    return ReportInstructionError("RunMethod", kStoreArgumentsFailed);
  ProfilerBeginFunction(function);
  const int32_t savedIP = IPOffset();
  VMPage* page = nullptr;
  const int32_t pageNumber = memory_.NewLocalFrameWithThis(*record, structPage, &page);
  if (pageNumber < 0) return ReportInstructionError("RunMethod", kRunMethodPage);
  if (!PushLocalPage(pageNumber)) {
    DiscardFrame(*this, pageNumber);
    return ReportInstructionError("RunMethod", kRunMethodPush);
  }
  callKinds_.Push(kCallRunMethod);
  if (!PushStructPage(structPage)) return ReportInstructionError("RunMethod", kRunMethodStruct);
  if (count > 0) {
    ArgumentWords words;
    for (uint32_t k = 0; k < count; ++k) words[k] = arguments[count - 1 - k];
    if (!page->StoreArguments(count, words.data()))
      return ReportInstructionError("RunMethod", kStoreArgumentsFailed);
  }
  // IP moves only once the frame stands, so a failure above leaves the caller's.
  if (!JumpTo(record->address)) return false;
  RunNested();
  ip_ = codeStart_ + savedIP;
  return true;
}

// ---- Jumps ----

void Exec_JUMP(CTolvaVM& vm) {
  vm.JumpTo(vm.FetchOperand());
}

void Exec_IFZ(CTolvaVM& vm) {
  const int32_t target = vm.FetchOperand();
  if (vm.Pop() == 0) vm.JumpTo(target);
}

void Exec_IFNZ(CTolvaVM& vm) {
  const int32_t target = vm.FetchOperand();
  if (vm.Pop() != 0) vm.JumpTo(target);
}

// ---- Calls and returns ----

void Exec_CALLFUNC(CTolvaVM& vm) {
  vm.EnterFunction(vm.FetchOperand());
}

void Exec_CALLFUNC2(CTolvaVM& vm) {
  vm.Pop();  // the functype number: the function value alone decides
  const int32_t function = vm.Pop();
  if (function == 0) {
    vm.ReportVMError(kNullFunction);
    return;
  }
  vm.EnterFunction(function);
}

void Exec_CALLMETHOD(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportInstructionError("CALLMETHOD", kNoFunctionMethod, function);
    return;
  }
  if (!ArgumentCountFits(vm, *record, "CALLMETHOD")) return;
  vm.ProfilerBeginFunction(function);
  const uint32_t count = static_cast<uint32_t>(record->argumentCount);
  ArgumentWords words;
  if (!PopArguments(vm, count, words)) return;
  const int32_t object = vm.Pop();
  if (object == -1) {
    vm.ReportInstructionError("CALLMETHOD", kNullObject);
    return;
  }
  EnterMethod(vm, *record, object, words.data(), count);
}

void Exec_RETURN(CTolvaVM& vm) {
  ReturnFromFrame(vm, false);
}

void Exec_CMD_SJUMP(CTolvaVM& vm) {
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t stringPage = vm.Pop();
  const VMPage* text = memory.GetPage(stringPage);
  if (text == nullptr) {
    vm.ReportVMError(kSJumpNoString);
    return;
  }
  const std::string name = text->GetString();
  if (!memory.ReleasePage(stringPage)) {
    vm.ReportVMError(kSJumpRelease);
    return;
  }
  if (InsideNestedRun(vm)) {
    vm.ReportVMError(kSJumpNested);
    return;
  }
  // Every round pops one call kind, so this ends within the stack's 256 entries.
  for (;;) {
    const ReturnResult result = ReturnFromFrame(vm, true);
    if (result == ReturnResult::kError) return;
    if (result == ReturnResult::kStop) break;
  }
  vm.ReturnAddresses().Clear();
  vm.ReturnAddresses().Push(kReturnEndOfMain);
  int32_t function = -1;
  if (!vm.Program().FindFunction(name, function)) {
    vm.ReportVMError(kSJumpNoFunction, name.c_str());
    return;
  }
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportVMError(kSJumpNoRecord, name.c_str());
    return;
  }
  if (record->scenarioFlag != 1) {
    vm.ReportVMError(kSJumpNotScenario, name.c_str());
    return;
  }
  vm.EnterFunction(function);
}

void Exec_CallMessage(CTolvaVM& vm) {
  const int32_t message = vm.FetchOperand();
  const CScriptProgram& program = vm.Program();
  const int32_t function = program.messageFunction;
  if (function < 0) return;
  const FunctionRecord* record = program.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportVMError(kNoFunctionMessage, function);
    return;
  }
  const char* text = program.GetMessage(static_cast<uint32_t>(message));
  if (text == nullptr) {
    vm.ReportVMError(kNoMessageText, message);
    return;
  }
  // Decided before the text page exists, which would otherwise be left behind.
  if (record->argumentCount != 3) return;
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t textPage = memory.NewStringPage(text);
  if (textPage < 0) {
    vm.ReportVMError(kMessageString);
    return;
  }
  // (text, message count, message number), popped last first.
  const VMValue words[3] = {message, program.GetMessageCount(), textPage};
  VMPage* page = nullptr;
  const int32_t pageNumber = memory.NewLocalFrame(*record, &page);
  if (pageNumber < 0) {
    memory.ReleasePage(textPage);
    vm.ReportVMError(kLocalPageMessage);
    return;
  }
  if (!vm.PushLocalPage(pageNumber)) {
    DiscardFrame(vm, pageNumber);
    memory.ReleasePage(textPage);
    return;
  }
  if (!page->StoreArguments(3, words)) {
    vm.ReportVMError(kStoreArgsMessage);
    return;
  }
  vm.PushCallFrame(kCallFunction, vm.IPOffset(), record->address);
}

void Exec_ONJUMP(CTolvaVM& vm) {
  const CScriptProgram& program = vm.Program();
  const int32_t function = program.jumpFunction;
  if (function < 0) return;
  const VMValue value = vm.Pop();
  const FunctionRecord* record = program.GetFunction(static_cast<uint32_t>(function));
  if (record == nullptr) {
    vm.ReportVMError(kNoFunctionOnJump, function);
    return;
  }
  if (record->argumentCount != 1) return;
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t pageNumber = memory.NewLocalFrame(*record, nullptr);
  if (pageNumber < 0) {
    vm.ReportVMError(kLocalPageOnJump);
    return;
  }
  if (!vm.PushLocalPage(pageNumber)) {
    DiscardFrame(vm, pageNumber);
    return;
  }
  VMPage* page = memory.GetPage(pageNumber);
  if (page == nullptr) {
    vm.ReportVMError(kNoPageOnJump);
    return;
  }
  if (!page->StoreArguments(1, &value)) {
    vm.ReportVMError(kStoreArgsOnJump);
    return;
  }
  vm.PushCallFrame(kCallFunction, vm.IPOffset(), record->address);
}

// ---- Switches ----

void Exec_CMD_SWITCH(CTolvaVM& vm) {
  const int32_t table = vm.FetchOperand();
  const int32_t value = vm.Pop();
  const std::vector<SwitchTable>& tables = vm.Program().switchTables;
  if (static_cast<uint32_t>(table) >= tables.size()) {
    vm.ReportVMError(kBadSwitch);
    return;
  }
  const SwitchTable& cases = tables[static_cast<uint32_t>(table)];
  if (cases.type != 2) return;
  const auto found = cases.intCases.find(value);
  JumpToSwitchTarget(vm, found != cases.intCases.end() ? found->second : cases.defaultTarget);
}

void Exec_CMD_STRSWITCH(CTolvaVM& vm) {
  const int32_t table = vm.FetchOperand();
  const int32_t stringPage = vm.Pop();
  const std::vector<SwitchTable>& tables = vm.Program().switchTables;
  if (static_cast<uint32_t>(table) >= tables.size()) {
    vm.ReportVMError(kBadStrSwitch);
    return;
  }
  CMemoryFrameManager& memory = vm.Memory();
  const VMPage* text = memory.GetPage(stringPage);
  if (text == nullptr) {
    vm.ReportVMError(kStrSwitchNoString);
    return;
  }
  int32_t target = -1;
  if (tables[static_cast<uint32_t>(table)].FindString(text->GetString(), target))
    JumpToSwitchTarget(vm, target);
  if (!memory.ReleasePage(stringPage)) vm.ReportVMError(kStrSwitchRelease);
}

// ---- Guards: the compiler puts them where execution must never arrive ----

void Exec_FUNC_GUARD(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record != nullptr) vm.ReportVMError(kFuncGuard, record->name.c_str());
}

void Exec_FUNC_END_GUARD(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  const FunctionRecord* record = vm.Program().GetFunction(static_cast<uint32_t>(function));
  if (record != nullptr) vm.ReportVMError(kFuncEndGuard, record->name.c_str());
}

void Exec_FILE_END_GUARD(CTolvaVM& vm) {
  const int32_t file = vm.FetchOperand();
  std::string name;
  if (vm.Program().GetFileName(static_cast<uint32_t>(file), name))
    vm.ReportVMError(kFileEndGuard, common::ShownPath(name).c_str());
}

// ---- Struct objects held in local variables ----

void Exec_SH_LOCALCREATE(CTolvaVM& vm) {
  const int32_t slot = vm.FetchOperand();
  const int32_t structNumber = vm.FetchOperand();
  CMemoryFrameManager& memory = vm.Memory();
  const int32_t made = memory.NewStructPage(structNumber, true);
  // Stopped inside the constructor: its frame is still on top, the slot is not ours.
  if (vm.Halted()) return;
  if (made < 0) {
    vm.ReportVMError(kLocalCreateFailed, structNumber);
    return;
  }
  // Read after the constructor ran: its frame came and went meanwhile.
  VMPage* local = vm.LocalPage();
  if (local == nullptr) {
    memory.ReleasePage(made);
    vm.ReportInstructionError("SH_LOCALCREATE", kNoLocalFrame);
    return;
  }
  // The slot's old value is not released: the compiler pairs this with SH_LOCALDELETE.
  if (!local->SetSlot(static_cast<uint32_t>(slot), made)) {
    memory.ReleasePage(made);
    vm.ReportInstructionError("SH_LOCALCREATE", kSlotOutOfRange, slot);
  }
}

void Exec_SH_LOCALDELETE(CTolvaVM& vm) {
  const int32_t slot = vm.FetchOperand();
  VMPage* local = vm.LocalPage();
  VMValue object = -1;
  if (local == nullptr || !local->GetSlot(static_cast<uint32_t>(slot), object)) {
    vm.ReportInstructionError("SH_LOCALDELETE", kSlotOutOfRange, slot);
    return;
  }
  if (object == -1) return;
  if (!vm.Memory().ReleasePage(object)) {
    vm.ReportInstructionError("DeletePage", kDeleteFailed, object);
    return;
  }
  // The destructor ran in a frame of its own; unless it was stopped there, the
  // current page is ours again.
  if (vm.Halted()) return;
  if (VMPage* after = vm.LocalPage(); after != nullptr)
    after->SetSlot(static_cast<uint32_t>(slot), -1);
}

}  // namespace trov3vm
