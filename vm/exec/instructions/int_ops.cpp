// Stack, variable and integer instructions (the operations are in int_arith.h).
#include <cstdint>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/instructions/int_arith.h"
#include "vm/exec/instructions/variable_ops.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;
using namespace intops;

// a, b -> op(a, b) in place: one depth test, no push.
template <int32_t (*Op)(int32_t, int32_t)>
void Binary(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  s[0] = Op(s[0], s[1]);
  vm.DropOperands(1);
}

template <int32_t (*Op)(int32_t)>
void Unary(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(1);
  if (s == nullptr) return;
  s[0] = Op(s[0]);
}

// A pop of the two words that name a variable.
bool PopVariable(CTolvaVM& vm, int32_t& page, int32_t& slot) {
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return false;
  page = s[0];
  slot = s[1];
  vm.DropOperands(2);
  return true;
}

// The slot count printed in the REF and ASSIGN messages; -1 without a page.
int32_t SlotCountOf(const VMPage* page) {
  return page != nullptr ? static_cast<int32_t>(page->SlotCount()) : -1;
}

bool IsArrayPage(const VMPage* page) {
  return page != nullptr && page->kind == kArrayPage;
}

void Step(CTolvaVM& vm, const char* name, uint32_t delta) {
  int32_t page = 0;
  int32_t slot = 0;
  if (!PopVariable(vm, page, slot)) return;
  VariableSlot variable;
  if (!FindVariable(vm, name, page, slot, variable)) return;
  variable.Set(Wrap(U(variable.Get()) + delta));
}

}  // namespace

// ---- Stack and page numbers ----

void Exec_PUSH(CTolvaVM& vm) {
  vm.Push(vm.FetchOperand());
}

void Exec_POP(CTolvaVM& vm) {
  if (vm.StackOperands(1) != nullptr) vm.DropOperands(1);
}

void Exec_DUP(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(1);
  if (s != nullptr) vm.Push(s[0]);
}

// a, b -> a, b, a, b
void Exec_DUP2(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t a = s[0];
  const int32_t b = s[1];
  // An overflow leaves the stack as it was.
  if (vm.Push(a) && !vm.Push(b)) vm.DropOperands(1);
}

// a, b -> a, b, a
void Exec_OVER(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(2);
  if (s != nullptr) vm.Push(s[0]);
}

void Exec_SWAP(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const int32_t a = s[0];
  s[0] = s[1];
  s[1] = a;
}

// a, b, c -> c, a, b, c
void Exec_DUP_X2(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t a = s[0];
  const int32_t b = s[1];
  const int32_t c = s[2];
  if (!vm.Push(c)) return;
  s[0] = c;
  s[1] = a;
  s[2] = b;
}

// a, b, c -> b, c, a, b, c
void Exec_DUP2_X1(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t a = s[0];
  const int32_t b = s[1];
  const int32_t c = s[2];
  if (!vm.Push(b)) return;
  if (!vm.Push(c)) {
    vm.DropOperands(1);
    return;
  }
  s[0] = b;
  s[1] = c;
  s[2] = a;
}

void Exec_PUSH_GLOBALPAGE(CTolvaVM& vm) {
  vm.Push(vm.GlobalPageNumber());
}
void Exec_PUSH_LOCALPAGE(CTolvaVM& vm) {
  vm.Push(vm.LocalPageNumber());
}
// Outside a method the struct-page stack is empty: -1, no page.
void Exec_PUSH_STRUCTPAGE(CTolvaVM& vm) {
  vm.Push(vm.StructPageNumber());
}

void Exec_CHECK_RELEASED(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(1);
  if (s == nullptr) return;
  const int32_t page = s[0];
  vm.DropOperands(1);
  if (page != -1) vm.ReportVMError(kUnreleasedObject);
}

void Exec_CMP(CTolvaVM& vm) {
  vm.ReportVMError(kObsoleteCmp);
}

// ---- Variables ----

void Exec_REF(CTolvaVM& vm) {
  int32_t page = 0;
  int32_t slot = 0;
  if (!PopVariable(vm, page, slot)) return;
  const VMPage* record = vm.Memory().GetPage(page);
  VMValue value = 0;
  if (record != nullptr && record->GetSlot(U(slot), value)) {
    vm.Push(value);
    return;
  }
  vm.ReportInstructionError("REF", IsArrayPage(record) ? kArrayRefError : kRefError, page, slot,
                            SlotCountOf(record));
}

void Exec_REFREF(CTolvaVM& vm) {
  int32_t page = 0;
  int32_t slot = 0;
  if (!PopVariable(vm, page, slot)) return;
  RefPair pair;
  if (!vm.Memory().GetRefPair(page, U(slot), pair)) {
    vm.ReportInstructionError("REFREF", kRefRefError, page, slot, Plus(slot, 1));
    return;
  }
  vm.Push(pair.page);
  vm.Push(pair.slot);
}

void Exec_ASSIGN(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(3);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  const int32_t value = s[2];
  vm.DropOperands(3);
  VMPage* record = vm.Memory().GetPage(page);
  if (record != nullptr && record->SetSlot(U(slot), value)) {
    vm.Push(value);
    return;
  }
  // The second message prints the slot count where it says "maximum index".
  vm.ReportInstructionError("ASSIGN", IsArrayPage(record) ? kArrayAssignError : kAssignError, page,
                            slot, value, SlotCountOf(record));
}

void Exec_INC(CTolvaVM& vm) {
  Step(vm, "INC", 1u);
}
void Exec_DEC(CTolvaVM& vm) {
  Step(vm, "DEC", 0xFFFFFFFFu);
}

void Exec_PLUSA(CTolvaVM& vm) {
  CompoundAssign(vm, "PLUSA", Plus);
}
void Exec_MINUSA(CTolvaVM& vm) {
  CompoundAssign(vm, "MINUSA", Minus);
}
void Exec_MULA(CTolvaVM& vm) {
  CompoundAssign(vm, "MULA", Mul);
}
void Exec_DIVA(CTolvaVM& vm) {
  CompoundAssign(vm, "DIVA", Div);
}
void Exec_MODA(CTolvaVM& vm) {
  CompoundAssign(vm, "MODA", Mod);
}
void Exec_ANDA(CTolvaVM& vm) {
  CompoundAssign(vm, "ANDA", And);
}
void Exec_ORA(CTolvaVM& vm) {
  CompoundAssign(vm, "ORA", Or);
}
void Exec_XORA(CTolvaVM& vm) {
  CompoundAssign(vm, "XORA", Xor);
}
void Exec_LSHIFTA(CTolvaVM& vm) {
  CompoundAssign(vm, "LSHIFTA", ShiftLeft);
}
void Exec_RSHIFTA(CTolvaVM& vm) {
  CompoundAssign(vm, "RSHIFTA", ShiftRight);
}

// ---- Arithmetic, logic and comparisons ----

void Exec_NEG(CTolvaVM& vm) {
  Unary<Negate>(vm);
}
void Exec_NOT(CTolvaVM& vm) {
  Unary<LogicalNot>(vm);
}
void Exec_BITNOT(CTolvaVM& vm) {
  Unary<BitNot>(vm);
}
void Exec_ITOBOOL(CTolvaVM& vm) {
  Unary<ToBool>(vm);
}

void Exec_PLUS(CTolvaVM& vm) {
  Binary<Plus>(vm);
}
void Exec_MINUS(CTolvaVM& vm) {
  Binary<Minus>(vm);
}
void Exec_MUL(CTolvaVM& vm) {
  Binary<Mul>(vm);
}
void Exec_DIV(CTolvaVM& vm) {
  Binary<Div>(vm);
}
void Exec_MOD(CTolvaVM& vm) {
  Binary<Mod>(vm);
}
void Exec_AND(CTolvaVM& vm) {
  Binary<And>(vm);
}
void Exec_OR(CTolvaVM& vm) {
  Binary<Or>(vm);
}
void Exec_XOR(CTolvaVM& vm) {
  Binary<Xor>(vm);
}
void Exec_LSHIFT(CTolvaVM& vm) {
  Binary<ShiftLeft>(vm);
}
void Exec_RSHIFT(CTolvaVM& vm) {
  Binary<ShiftRight>(vm);
}

void Exec_LT(CTolvaVM& vm) {
  Binary<Less>(vm);
}
void Exec_GT(CTolvaVM& vm) {
  Binary<Greater>(vm);
}
void Exec_LTE(CTolvaVM& vm) {
  Binary<LessEqual>(vm);
}
void Exec_GTE(CTolvaVM& vm) {
  Binary<GreaterEqual>(vm);
}
void Exec_NE(CTolvaVM& vm) {
  Binary<NotEqual>(vm);
}
void Exec_EQ(CTolvaVM& vm) {
  Binary<Equal>(vm);
}

}  // namespace trov3vm
