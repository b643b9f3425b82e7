// Objects and delegates: struct objects made and released by hand, page reference
// counts, and delegate lists with their call loop.
//
// A delegate call is a loop in the code, not a nested run:
//   DG_CALLBEGIN d        delegate, args... -> args..., delegate, 0, dummy result
//   loop: DG_CALL d, end  one entry per pass; the method returns behind the operands
//   JUMP loop
//   end:                  the last result (nothing for a void delegate)
// Between the passes the stack holds the arguments, the delegate, the next entry's
// index and the last result.
#include <cstdint>
#include <vector>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// copyDelegatePage
constexpr char kCopyDelegateFailed[] = "copyDelegatePage";

// The results and arguments a delegate passes as plain words.
bool IsWordType(int32_t type) {
  return type == VT_INT || type == VT_FLOAT || type == VT_FUNCTYPE || type == VT_BOOL;
}

// Only a delegate page may be read as an entry list.
VMPage* FindDelegate(CTolvaVM& vm, const char* name, int32_t page) {
  VMPage* record = vm.Memory().GetPage(page);
  if (record != nullptr && record->kind == kDelegatePage) return record;
  vm.ReportInstructionError(name, kPageGetError, page);
  return nullptr;
}

// A method runs with its object as "this": anything but a struct page would have
// its bytes taken for members.
const VMPage* FindObject(CTolvaVM& vm, const char* name, int32_t page) {
  const VMPage* record = vm.Memory().GetPage(page);
  if (record != nullptr && record->kind == kStructPage) return record;
  vm.ReportInstructionError(name, kNoObjectPage, page);
  return nullptr;
}

const FunctionRecord* FindDelegateType(CTolvaVM& vm, const char* name, int32_t type) {
  const std::vector<FunctionRecord>& types = vm.Program().delegateTypes;
  if (static_cast<uint32_t>(type) < types.size()) return &types[static_cast<uint32_t>(type)];
  vm.ReportInstructionError(name, kNoDelegateType, type);
  return nullptr;
}

uint32_t ParameterCount(const FunctionRecord& type) {
  if (type.argumentCount <= 0) return 0;
  const size_t count = static_cast<size_t>(type.argumentCount);
  return static_cast<uint32_t>(count < type.variables.size() ? count : type.variables.size());
}

// The top `count` words, bottom first; false after the underflow report.
bool PopWords(CTolvaVM& vm, uint32_t count, std::vector<VMValue>& words) {
  words.clear();
  if (count == 0) return true;
  const int32_t* s = vm.StackOperands(static_cast<int32_t>(count));
  if (s == nullptr) return false;
  words.assign(s, s + count);
  vm.DropOperands(static_cast<int32_t>(count));
  return true;
}

// delegate, object, function -> with the object's current serial number.
template <bool (DelegatePage::*Store)(int32_t, int32_t, int32_t)>
void StoreMethod(CTolvaVM& vm, const char* name, const char* failure) {
  const int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t delegate = s[0];
  const int32_t object = s[1];
  const int32_t function = s[2];
  vm.DropOperands(3);
  VMPage* list = FindDelegate(vm, name, delegate);
  if (list == nullptr) return;
  const VMPage* target = FindObject(vm, name, object);
  if (target == nullptr) return;
  DelegatePage entries(*list);
  if (!(entries.*Store)(object, function, target->serial))
    vm.ReportInstructionError(name, "%s", failure);
}

// destination, source -> source
template <class Combine>
void CombineDelegates(CTolvaVM& vm, const char* name, const char* failure, Combine combine) {
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t destination = s[0];
  const int32_t source = s[1];
  vm.DropOperands(2);
  VMPage* to = FindDelegate(vm, name, destination);
  if (to == nullptr) return;
  const VMPage* from = FindDelegate(vm, name, source);
  if (from == nullptr) return;
  if (!combine(*to, *from)) {
    vm.ReportInstructionError(name, "%s", failure);
    return;
  }
  vm.Push(source);
}

// The copies of the string arguments made so far, when the next one fails.
void ReleaseCopies(CMemoryFrameManager& memory, const std::vector<VMValue>& copies,
                   const std::vector<bool>& made) {
  for (size_t i = 0; i < copies.size(); ++i)
    if (made[i]) memory.ReleasePage(copies[i]);
}

// Each pass hands the popped arguments to the method and leaves a second set for
// the next pass: the same words, and a fresh copy of each string.
bool CopyArguments(CTolvaVM& vm, const FunctionRecord& type, const std::vector<VMValue>& words,
                   std::vector<VMValue>& copies) {
  CMemoryFrameManager& memory = vm.Memory();
  copies = words;
  std::vector<bool> made(words.size(), false);
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t parameter = type.variables[i].type;
    if (IsWordType(parameter)) continue;
    const int32_t copy = parameter == VT_STRING ? memory.NewStringPageFrom(words[i]) : -1;
    if (copy < 0) {
      ReleaseCopies(memory, copies, made);
      return vm.ReportInstructionError("DG_CALL", kCopyArgumentsFailed);
    }
    copies[i] = copy;
    made[i] = true;
  }
  return true;
}

// Enters the method of entry `index` as a call-kind-2 frame.
bool CallEntry(CTolvaVM& vm, const DelegateEntry& entry, const std::vector<VMValue>& arguments) {
  const FunctionRecord* method = vm.Program().GetFunction(static_cast<uint32_t>(entry.function));
  if (method == nullptr) return vm.ReportInstructionError("DG_CALL", kNoFunction, entry.function);
  // The loop does not compact again, so an object released by an earlier entry's
  // method may have given its number to another page: never run on that one.
  const VMPage* object = vm.Memory().GetPage(entry.objectPage);
  if (object == nullptr || object->serial != entry.serial)
    return vm.ReportVMError(kNoStructPage, entry.objectPage);
  vm.ProfilerBeginFunction(entry.function);
  CMemoryFrameManager& memory = vm.Memory();
  VMPage* frame = nullptr;
  const int32_t framePage = memory.NewLocalFrameWithThis(*method, entry.objectPage, &frame);
  // Going on would run the loop's next pass without the result it pops.
  if (framePage < 0) return vm.ReportInstructionError("DG_CALL", kLocalPageFailed);
  if (!vm.PushLocalPage(framePage)) {
    memory.ReleasePage(framePage);
    return false;
  }
  if (!vm.PushStructPage(entry.objectPage)) return false;
  if (!arguments.empty()) {
    // StoreArguments takes them in pop order: the last parameter first.
    const std::vector<VMValue> popped(arguments.rbegin(), arguments.rend());
    if (!frame->StoreArguments(static_cast<uint32_t>(popped.size()), popped.data()))
      return vm.ReportInstructionError("DG_CALL", kStoreArgumentsFailed);
  }
  return vm.PushCallFrame(kCallMethod, vm.IPOffset(), method->address);
}

// The last pass: the arguments' strings go, the last result stays on the stack.
bool FinishCall(CTolvaVM& vm, const FunctionRecord& type, const std::vector<VMValue>& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const int32_t parameter = type.variables[i].type;
    if (IsWordType(parameter)) continue;
    if (parameter != VT_STRING || !vm.Memory().ReleasePage(arguments[i]))
      return vm.ReportInstructionError("DG_CALL", kReleaseArgumentsFailed);
  }
  return true;
}

}  // namespace

// ---- Objects and reference counts ----

void Exec_NEW(CTolvaVM& vm) {
  const int32_t structNumber = vm.Pop();
  const int32_t made = vm.Memory().NewStructPage(structNumber, true);
  // Stopped inside the constructor: its frame is still on top.
  if (vm.Halted()) return;
  if (made < 0) {
    vm.ReportVMError(kNewFailed, structNumber);
    return;
  }
  vm.Push(made);
}

void Exec_DeletePage(CTolvaVM& vm) {
  const int32_t page = vm.Pop();
  if (page == -1) return;
  if (!vm.Memory().ReleasePage(page)) vm.ReportInstructionError("DeletePage", kDeleteFailed, page);
}

void Exec_SP_INC(CTolvaVM& vm) {
  const int32_t page = vm.Pop();
  if (page == -1) return;
  if (!vm.Memory().AddRefPage(page)) vm.ReportVMError(kIncrementFailed, page);
}

// The release frees the page at count 1 and refuses a count already at 0.
void Exec_SP_DEC(CTolvaVM& vm) {
  const int32_t page = vm.Pop();
  if (vm.Memory().GetPage(page) == nullptr || !vm.Memory().ReleasePage(page))
    vm.ReportInstructionError("SP_DEC", kDecrementFailed, page);
}

// ---- Delegate lists ----

void Exec_DG_SET(CTolvaVM& vm) {
  StoreMethod<&DelegatePage::Set>(vm, "DG_SET", kSetMethodFailed);
}

void Exec_DG_ADD(CTolvaVM& vm) {
  StoreMethod<&DelegatePage::Add>(vm, "DG_ADD", kAddMethodFailed);
}

void Exec_DG_NUMOF(CTolvaVM& vm) {
  VMPage* list = FindDelegate(vm, "DG_NUMOF", vm.Pop());
  if (list == nullptr) return;
  DelegatePage entries(*list);
  if (!entries.Compact()) {
    vm.ReportInstructionError("DG_NUMOF", kCompactFailed);
    return;
  }
  vm.Push(static_cast<int32_t>(entries.Count()));
}

// delegate, object, function -> 0/1
void Exec_DG_EXIST(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t delegate = s[0];
  const int32_t object = s[1];
  const int32_t function = s[2];
  vm.DropOperands(3);
  VMPage* list = FindDelegate(vm, "DG_EXIST", delegate);
  if (list == nullptr) return;
  DelegatePage entries(*list);
  if (!entries.Compact()) {
    vm.ReportInstructionError("DG_EXIST", kCompactFailed);
    return;
  }
  vm.Push(entries.Contains(object, function) ? 1 : 0);
}

// delegate, object, function ->; a pair that is not there is no error
void Exec_DG_ERASE(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t delegate = s[0];
  const int32_t object = s[1];
  const int32_t function = s[2];
  vm.DropOperands(3);
  VMPage* list = FindDelegate(vm, "DG_ERASE", delegate);
  if (list == nullptr) return;
  if (!DelegatePage(*list).Erase(object, function))
    vm.ReportInstructionError("DG_ERASE", kEraseMethodFailed);
}

void Exec_DG_CLEAR(CTolvaVM& vm) {
  VMPage* list = FindDelegate(vm, "DG_CLEAR", vm.Pop());
  if (list != nullptr) list->ResizeBytes(0);  // shrinking never allocates
}

// delegate -> new delegate
void Exec_DG_COPY(CTolvaVM& vm) {
  const int32_t source = vm.Pop();
  if (FindDelegate(vm, "DG_COPY", source) == nullptr) return;
  CMemoryFrameManager& memory = vm.Memory();
  VMPage* copy = nullptr;
  const int32_t made = memory.NewPage(kDelegatePage, &copy);
  if (made < 0) {
    vm.ReportInstructionError("DG_COPY", kNewDelegateFailed);
    return;
  }
  const VMPage* from = memory.GetPage(source);
  if (from == nullptr || !copy->CopyBytes(*from)) {
    memory.ReleasePage(made);
    vm.ReportInstructionError("DG_COPY", kCopyDelegateFailed);
    return;
  }
  vm.Push(made);
}

void Exec_DG_ASSIGN(CTolvaVM& vm) {
  CombineDelegates(vm, "DG_ASSIGN", kAssignDelegateFailed,
                   [](VMPage& to, const VMPage& from) { return to.CopyBytes(from); });
}

void Exec_DG_PLUSA(CTolvaVM& vm) {
  CombineDelegates(vm, "DG_PLUSA", kAddDelegateFailed,
                   [](VMPage& to, const VMPage& from) { return DelegatePage(to).AddAll(from); });
}

// Serial numbers are not compared: the pair alone names the entry to remove.
void Exec_DG_MINUSA(CTolvaVM& vm) {
  CombineDelegates(vm, "DG_MINUSA", kSubDelegateFailed,
                   [](VMPage& to, const VMPage& from) { return DelegatePage(to).RemoveAll(from); });
}

void Exec_DG_POP(CTolvaVM& vm) {
  const int32_t page = vm.Pop();
  if (!vm.Memory().ReleasePage(page)) vm.ReportInstructionError("DG_POP", kPopDelegateFailed, page);
}

// object, function -> new delegate
void Exec_DG_NEW_FROM_METHOD(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t object = s[0];
  const int32_t function = s[1];
  vm.DropOperands(2);
  const VMPage* target = FindObject(vm, "DG_NEW_FROM_METHOD", object);
  if (target == nullptr) return;
  const int32_t serial = target->serial;
  CMemoryFrameManager& memory = vm.Memory();
  VMPage* list = nullptr;
  const int32_t made = memory.NewPage(kDelegatePage, &list);
  if (made < 0) {
    vm.ReportInstructionError("DG_NEW_FROM_METHOD", kNewDelegateFailed);
    return;
  }
  if (!DelegatePage(*list).Set(object, function, serial)) {
    memory.ReleasePage(made);
    vm.ReportInstructionError("DG_NEW_FROM_METHOD", kSetMethodFailed);
    return;
  }
  vm.Push(made);
}

// ---- The call loop ----

// delegate, args... -> args..., delegate, 0, dummy result
void Exec_DG_CALLBEGIN(CTolvaVM& vm) {
  const int32_t typeNumber = vm.FetchOperand();
  const FunctionRecord* type = FindDelegateType(vm, "DG_CALLBEGIN", typeNumber);
  if (type == nullptr) return;
  std::vector<VMValue> arguments;
  if (!PopWords(vm, ParameterCount(*type), arguments)) return;
  const int32_t delegate = vm.Pop();
  VMPage* list = FindDelegate(vm, "DG_CALLBEGIN", delegate);
  if (list == nullptr) return;
  // The only compaction of the call: entries stay fixed while the loop runs.
  if (!DelegatePage(*list).Compact()) {
    vm.ReportInstructionError("DG_CALLBEGIN", kCompactFailed);
    return;
  }
  for (const VMValue word : arguments)
    if (!vm.Push(word)) return;
  if (!vm.Push(delegate) || !vm.Push(0)) return;
  const int32_t result = type->returnType;
  if (result == VT_VOID) return;
  if (IsWordType(result)) {
    vm.Push(0);
    return;
  }
  const int32_t empty = result == VT_STRING ? vm.Memory().NewStringPage("") : -1;
  if (empty < 0) {
    vm.ReportInstructionError("DG_CALLBEGIN", kDummyResultFailed);
    return;
  }
  vm.Push(empty);
}

// args..., delegate, index, last result -> one pass, or the result at the end
void Exec_DG_CALL(CTolvaVM& vm) {
  const int32_t typeNumber = vm.FetchOperand();
  const int32_t end = vm.FetchOperand();
  const FunctionRecord* type = FindDelegateType(vm, "DG_CALL", typeNumber);
  if (type == nullptr) return;
  const bool wordResult = IsWordType(type->returnType);
  if (!wordResult && type->returnType != VT_VOID) {
    vm.ReportInstructionError("DG_CALL", kPopResultFailed);
    return;
  }
  VMValue result = 0;
  if (wordResult) {
    const int32_t* s = vm.StackOperands(1);
    if (s == nullptr) return;
    result = s[0];
    vm.DropOperands(1);
  }
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t delegate = s[0];
  const int32_t index = s[1];
  vm.DropOperands(2);
  VMPage* list = FindDelegate(vm, "DG_CALL", delegate);
  if (list == nullptr) return;
  std::vector<VMValue> arguments;
  if (!PopWords(vm, ParameterCount(*type), arguments)) return;
  DelegateEntry entry;
  if (index >= 0 && DelegatePage(*list).GetEntry(static_cast<uint32_t>(index), entry)) {
    std::vector<VMValue> next;
    if (!CopyArguments(vm, *type, arguments, next)) return;
    for (const VMValue word : next)
      if (!vm.Push(word)) return;
    if (!vm.Push(delegate) || !vm.Push(index + 1)) return;
    CallEntry(vm, entry, arguments);
    return;
  }
  if (!FinishCall(vm, *type, arguments)) return;
  if (wordResult && !vm.Push(result)) return;
  vm.JumpTo(end);
}

}  // namespace trov3vm
