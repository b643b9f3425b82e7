// Struct and reference instructions: struct copies and assignment, two-slot
// references, and OBJSWAP, which exchanges two variables of any value or object type.
#include <cstdint>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// The struct page number held in `slot` of `page`, checked as the guarded
// instructions check a variable; reports in `name`'s words.
bool ReadStructSlot(CTolvaVM& vm, const char* name, int32_t page, int32_t slot, VMValue& value) {
  const VMPage* record = vm.Memory().GetPage(page);
  if (record == nullptr) return vm.ReportVMError(kPageFrameFailed, name);
  if (!record->GetSlot(static_cast<uint32_t>(slot), value))
    return vm.ReportVMError(kNoStructNumber, name);
  return true;
}

enum class SwapKind { kNone, kWord, kString, kStruct, kArray };

SwapKind SwapKindOf(int32_t type) {
  switch (type) {
    case VT_INT:
    case VT_FLOAT:
    case VT_FUNCTYPE:
    case VT_BOOL:
      return SwapKind::kWord;
    case VT_STRING:
      return SwapKind::kString;
    case VT_STRUCT:
      return SwapKind::kStruct;
    case VT_ARRAY_INT:
    case VT_ARRAY_FLOAT:
    case VT_ARRAY_STRING:
    case VT_ARRAY_STRUCT:
    case VT_ARRAY_FUNCTYPE:
    case VT_ARRAY_BOOL:
      return SwapKind::kArray;
    default:
      return SwapKind::kNone;  // delegates and arrays of delegates too
  }
}

bool ReadSwapSlot(CTolvaVM& vm, int32_t page, int32_t slot, VMValue& value) {
  if (vm.Memory().GetSlotValue(page, static_cast<uint32_t>(slot), value)) return true;
  return vm.ReportInstructionError("OBJSWAP", kGetFailed, page, slot);
}

bool WriteSwapSlot(CTolvaVM& vm, int32_t page, int32_t slot, VMValue value) {
  if (vm.Memory().SetSlotValue(page, static_cast<uint32_t>(slot), value)) return true;
  return vm.ReportInstructionError("OBJSWAP", kSetFailed, page, slot);
}

// The pages' contents change places; the slots keep their page numbers.
bool SwapPageContents(CMemoryFrameManager& memory, SwapKind kind, int32_t a, int32_t b) {
  const VMPage* first = memory.GetPage(a);
  const VMPage* second = memory.GetPage(b);
  if (first == nullptr || second == nullptr) return false;
  if (a == b) return true;
  switch (kind) {
    case SwapKind::kString:
      // The page manager swaps any two pages of one layout; only texts may move here.
      if (first->kind != kStringPage || second->kind != kStringPage) return false;
      return memory.SwapPageData(a, b);
    case SwapKind::kStruct:
      return memory.SwapStructPages(a, b);
    case SwapKind::kArray:
      return memory.SwapArrayPages(a, b);
    default:
      return false;
  }
}

}  // namespace

void Exec_SR_POP(CTolvaVM& vm) {
  const int32_t page = vm.Pop();
  if (!vm.Memory().ReleasePage(page)) vm.ReportVMError(kStructReleaseMissing);
}

// dest, src, x -> src
void Exec_SR_ASSIGN(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t target = s[0];
  const int32_t source = s[1];
  vm.DropOperands(3);
  if (target == -1) {
    vm.ReportVMError(kNoAssignTarget);
    return;
  }
  if (source == -1) {
    vm.ReportVMError(kNoAssignSource);
    return;
  }
  if (!vm.Memory().CopyStructInto(target, source)) {
    vm.ReportVMError(kAssignFailed);
    return;
  }
  vm.Push(source);
}

// page, slot -> copy
void Exec_SR_REF(CTolvaVM& vm) {
  const int32_t structNumber = vm.FetchOperand();
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  vm.DropOperands(2);
  VMValue source = -1;
  if (!ReadStructSlot(vm, "SR_REF", page, slot, source)) return;
  const int32_t copy = vm.Memory().CopyStructPage(source, structNumber);
  if (copy < 0) {
    vm.ReportVMError(kCopyFailed);
    return;
  }
  vm.Push(copy);
}

// p -> copy; p keeps its reference
void Exec_SR_REF2(CTolvaVM& vm) {
  const int32_t structNumber = vm.FetchOperand();
  const int32_t page = vm.Pop();
  const int32_t copy = vm.Memory().CopyStructPage(page, structNumber);
  if (copy < 0) {
    vm.ReportVMError(kCopy2Failed, page, structNumber);
    return;
  }
  vm.Push(copy);
}

// dest, page, slot ->
void Exec_SH_SR_ASSIGN(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  vm.DropOperands(2);
  VMValue source = -1;
  if (!ReadStructSlot(vm, "SH_SR_ASSIGN", page, slot, source)) return;
  const int32_t target = vm.Pop();
  if (!vm.Memory().CopyStructInto(target, source))
    vm.ReportInstructionError("SH_SR_ASSIGN", kShAssignFailed, target, source);
}

// page, slot, rpage, rslot -> page, slot
void Exec_R_ASSIGN(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(4);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  const RefPair reference{s[2], s[3]};
  vm.DropOperands(4);
  if (page != -1) {
    // Both slots are checked first: a pair cut at the page's end would leave half a
    // reference behind.
    const VMPage* record = vm.Memory().GetPage(page);
    const uint32_t first = static_cast<uint32_t>(slot);
    const bool fits =
        record != nullptr && first < record->SlotCount() && record->SlotCount() - first >= 2;
    if (!fits || !vm.Memory().SetRefPair(page, first, reference)) {
      const int32_t second = static_cast<int32_t>(first + 1u);
      vm.ReportInstructionError("R_ASSIGN", kRefOutOfRange, page, slot, second);
      return;
    }
  }
  if (vm.Push(page)) vm.Push(slot);
}

// Null references ({-1, k}) are equal to each other only with the same slot index,
// yet R_NE never calls two null references different: the two are not opposites.
void Exec_R_EQ(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(4);
  if (s == nullptr) return;
  s[0] = (s[0] == s[2] && s[1] == s[3]) ? 1 : 0;
  vm.DropOperands(3);
}

void Exec_R_NE(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(4);
  if (s == nullptr) return;
  s[0] = (s[0] != s[2] || (s[0] != -1 && s[1] != s[3])) ? 1 : 0;
  vm.DropOperands(3);
}

// p1, k1, p2, k2, type ->
void Exec_OBJSWAP(CTolvaVM& vm) {
  const int32_t type = vm.Pop();
  const SwapKind kind = SwapKindOf(type);
  if (kind == SwapKind::kNone) {
    vm.ReportInstructionError("OBJSWAP", kTypeNotSupported);
    return;
  }
  const int32_t* s = vm.StackOperands(4);
  if (s == nullptr) return;
  const int32_t p1 = s[0];
  const int32_t k1 = s[1];
  const int32_t p2 = s[2];
  const int32_t k2 = s[3];
  vm.DropOperands(4);
  VMValue w1 = 0;
  VMValue w2 = 0;
  if (!ReadSwapSlot(vm, p1, k1, w1) || !ReadSwapSlot(vm, p2, k2, w2)) return;
  if (kind == SwapKind::kWord) {
    if (WriteSwapSlot(vm, p1, k1, w2)) WriteSwapSlot(vm, p2, k2, w1);
    return;
  }
  if (!SwapPageContents(vm.Memory(), kind, w1, w2))
    vm.ReportInstructionError("OBJSWAP", kSwapFailed, w1, w2);
}

}  // namespace trov3vm
