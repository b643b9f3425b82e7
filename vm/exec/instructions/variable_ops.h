// What the integer and float instructions share: the assignments that name a
// variable by page and slot on the stack and report through one message pair.
#pragma once

#include <cstdint>

#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"

namespace trov3vm {

using messages::vm::kPageErrorFormat;
using messages::vm::kVariableErrorFormat;

// A variable checked the way the guarded instructions check it.
struct VariableSlot {
  VMPage* page = nullptr;
  uint32_t slot = 0;

  VMValue Get() const {
    VMValue value = 0;
    page->GetSlot(slot, value);
    return value;
  }
  void Set(VMValue value) const { page->SetSlot(slot, value); }
};

// Page and slot (negative numbers are invalid: they compare as huge unsigned).
// Reports `name`'s page or variable message when either is not there.
inline bool FindVariable(CTolvaVM& vm, const char* name, int32_t page, int32_t slot,
                         VariableSlot& found) {
  VMPage* record = vm.Memory().GetPage(page);
  if (record == nullptr) return vm.ReportVMError(kPageErrorFormat, name);
  if (static_cast<uint32_t>(slot) >= record->SlotCount()) {
    return vm.ReportVMError(kVariableErrorFormat, name);
  }
  found.page = record;
  found.slot = static_cast<uint32_t>(slot);
  return true;
}

// The compound assignments: page, slot, b -> result. The slot becomes op(slot, b)
// and the result is pushed; after a report nothing is stored or pushed.
template <class Op>
void CompoundAssign(CTolvaVM& vm, const char* name, Op op) {
  const int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  const int32_t b = s[2];
  vm.DropOperands(3);
  VariableSlot variable;
  if (!FindVariable(vm, name, page, slot, variable)) return;
  const int32_t result = op(variable.Get(), b);
  variable.Set(result);
  vm.Push(result);
}

}  // namespace trov3vm
