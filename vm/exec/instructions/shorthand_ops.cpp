// Short-hand instructions: fused forms of frequent plain sequences on local,
// global and "this" slots, string variables, arrays and method calls.
//
// The code images trust these instructions with their slot indices; we do not.
// Every slot they touch is bounds-checked and a missing page or slot reports
// through the VM error path and halts, so no operand can reach outside a page.
// Valid programs never take those paths.
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/instructions/int_arith.h"
#include "vm/exec/instructions/variable_ops.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// Runs the fused instructions: a handler fetches its operands from the code in their encoded
// order, then pops the words it takes from the stack, and does its work through the shared
// helpers. A slot is reached as a Page and an index; SlotOf turns the two into an address or
// reports the error, and Read, Write, ReadChain, PageIn and StringIn build on it. A false or null
// from these means that the report has been made, so handlers just return, leaving out the push,
// store or jump. Handlers of one shape mostly differ in the page they pass.
constexpr char kNullText[] = "(null)";

// A page the instruction reaches, with the number its reports name.
struct Page {
  // Null when there is no such page; SlotOf tests this before using it.
  VMPage* record;
  int32_t number;
};

Page Local(CTolvaVM& vm) {
  return {vm.LocalPage(), vm.LocalPageNumber()};
}
Page This(CTolvaVM& vm) {
  return {vm.StructPage(), vm.StructPageNumber()};
}
Page Global(CTolvaVM& vm) {
  return {vm.GlobalPage(), vm.GlobalPageNumber()};
}
// Makes no check of its own: a number without a page gives a null record, which is reported when a
// slot of it is asked for.
Page Numbered(CTolvaVM& vm, int32_t number) {
  return {vm.Memory().GetPage(number), number};
}

bool PageMissing(CTolvaVM& vm) {
  return vm.ReportVMError(kPageErrorFormat, vm.CurrentOpcodeName());
}

// The address of slot `slot`, or null after the report.
VMValue* SlotOf(CTolvaVM& vm, const Page& page, int32_t slot) {
  if (page.record == nullptr) {
    PageMissing(vm);
    return nullptr;
  }
  // The index is passed as unsigned, so -1 arrives as a huge index past the end and not as one
  // before the first slot.
  VMValue* address = page.record->GetSlotAddress(intops::U(slot));
  if (address == nullptr) vm.ReportVMError(kVariableErrorFormat, vm.CurrentOpcodeName());
  return address;
}

// value is left as it was when the read fails, so callers must test the result before using it.
bool Read(CTolvaVM& vm, const Page& page, int32_t slot, VMValue& value) {
  const VMValue* address = SlotOf(vm, page, slot);
  if (address == nullptr) return false;
  value = *address;
  return true;
}

bool Write(CTolvaVM& vm, const Page& page, int32_t slot, VMValue value) {
  VMValue* address = SlotOf(vm, page, slot);
  if (address == nullptr) return false;
  *address = value;
  return true;
}

// P.[a].[b]...: each word read names the page of the next step.
bool ReadChain(CTolvaVM& vm, Page page, std::initializer_list<int32_t> slots, VMValue& value) {
  value = page.number;
  for (int32_t slot : slots) {
    if (!Read(vm, page, slot, value)) return false;
    // The last word is looked up as well, but a missing page there is no error, as the result may
    // be a plain value. For slots {2, 5}, if slot 2 holds 40, the result is slot 5 of page 40.
    page = Numbered(vm, value);
  }
  return true;
}

// The page of `kind` named by slot `slot`, or null after the report.
VMPage* PageIn(CTolvaVM& vm, const Page& page, int32_t slot, int32_t kind) {
  VMValue number = -1;
  if (!Read(vm, page, slot, number)) return nullptr;
  VMPage* record = vm.Memory().GetPage(number);
  // A slot holds a bare number that could name a page of another kind, so the kind is tested
  // before callers use string or array operations on it. A missing page and a wrong kind give the
  // same report.
  if (record == nullptr || record->kind != kind) {
    PageMissing(vm);
    return nullptr;
  }
  return record;
}

VMPage* StringIn(CTolvaVM& vm, const Page& page, int32_t slot) {
  return PageIn(vm, page, slot, kStringPage);
}

// A string page named directly by a number (the dest of the assignment forms).
VMPage* StringPage(CTolvaVM& vm, int32_t number) {
  VMPage* record = vm.Memory().GetPage(number);
  if (record == nullptr || record->kind != kStringPage) {
    PageMissing(vm);
    return nullptr;
  }
  return record;
}

// STR0 entry n; the system's own text for an entry outside the table.
std::string_view Constant(CTolvaVM& vm, int32_t n) {
  // The view points into the program's string table without a copy, and its length stops at the
  // first NUL.
  const char* text = vm.Program().stringConstants.Get(intops::U(n));
  return text != nullptr ? std::string_view(text) : std::string_view(kNullText);
}

// A page without a buffer is not empty: only a NUL first byte is.
int32_t IsEmptyText(const VMPage& page) {
  const uint8_t* bytes = page.GetData();
  return bytes != nullptr && bytes[0] == 0 ? 1 : 0;
}

bool PopWords(CTolvaVM& vm, int32_t n, int32_t* out) {
  const int32_t* s = vm.StackOperands(n);
  if (s == nullptr) return false;
  for (int32_t k = 0; k < n; ++k) out[k] = s[k];
  // The words are copied out first because s points at operands that are still on the stack. When
  // StackOperands gives null, nothing is copied or dropped.
  vm.DropOperands(n);
  return true;
}

// ---- Shapes shared by several instructions ----

void Load(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  VMValue value = 0;
  if (Read(vm, page, a, value)) vm.Push(value);
}

void StoreImmediate(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  const int32_t k = vm.FetchOperand();
  // The result can be ignored, since Write has already reported a failure and nothing follows.
  Write(vm, page, a, k);
}

// target[a] = convert(source[b])
template <int32_t (*Convert)(int32_t)>
void Move(CTolvaVM& vm, const Page& target, const Page& source) {
  // The target slot comes first in the code, yet the source is read first, so a failed read leaves
  // the target untouched.
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMValue value = 0;
  if (Read(vm, source, b, value)) Write(vm, target, a, Convert(value));
}

// The identity, for the forms of Move that copy a word unchanged.
int32_t Same(int32_t v) {
  return v;
}
// Adds modulo 2^32, so INT32_MAX plus 1 wraps to INT32_MIN without signed overflow. Subtraction
// comes through here as well, with the negated amount as delta.
void AddToLocal(CTolvaVM& vm, int32_t a, uint32_t delta) {
  VMValue* slot = SlotOf(vm, Local(vm), a);
  if (slot != nullptr) *slot = static_cast<int32_t>(intops::U(*slot) + delta);
}

// This and the next four are signed tests given to JumpIfImmediate as template arguments; v is the
// slot's value and k the operand from the code.
bool Less(int32_t v, int32_t k) {
  return v < k;
}
bool GreaterEqual(int32_t v, int32_t k) {
  return v >= k;
}
bool Greater(int32_t v, int32_t k) {
  return v > k;
}
bool NotEqual(int32_t v, int32_t k) {
  return v != k;
}
bool Equal(int32_t v, int32_t k) {
  return v == k;
}

// Operands a, k, target: jumps when Test(page[a], k).
template <bool (*Test)(int32_t, int32_t)>
void JumpIfImmediate(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  const int32_t k = vm.FetchOperand();
  // The target is fetched even when the jump is not taken; otherwise execution would go on in the
  // middle of the operands.
  const int32_t target = vm.FetchOperand();
  VMValue value = 0;
  if (Read(vm, page, a, value) && Test(value, k)) vm.JumpTo(target);
}

// The slot that the reference pair in local[a], local[a + 1] names, written only
// when its page exists and holds the slot.
void StoreThroughLocalReference(CTolvaVM& vm, int32_t a, VMValue value) {
  VMValue page = -1;
  VMValue slot = 0;
  // a + 1 below would overflow a signed integer for this operand, so it is reported as a bad
  // variable first.
  if (a == INT32_MAX) {
    vm.ReportVMError(kVariableErrorFormat, vm.CurrentOpcodeName());
    return;
  }
  if (!Read(vm, Local(vm), a, page) || !Read(vm, Local(vm), a + 1, slot)) return;
  VMPage* record = vm.Memory().GetPage(page);
  // Unlike Write, this makes no report of its own when the page is missing or SetSlot does not
  // store.
  if (record != nullptr) record->SetSlot(intops::U(slot), value);
}

void CallMethodOn(CTolvaVM& vm, const Page& page, std::initializer_list<int32_t> slots,
                  int32_t function) {
  VMValue object = -1;
  // The last word of the chain is the object's page number. It is handed to the call as read, with
  // no lookup of its kind here.
  if (ReadChain(vm, page, slots, object)) vm.CallMethodNoParams(function, object);
}

void PushArrayCount(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  const VMPage* array = PageIn(vm, page, a, kArrayPage);
  int32_t count = 0;
  // Nothing is pushed after a report, while a valid array pushes a count even if that count is 0.
  if (array == nullptr) return;
  // Depth 0 and unallocated pages always answer; a broken upper level counts 0.
  if (!array->GetNumof(1, count)) count = 0;
  vm.Push(count);
}

// A copy of the string in page[a]; -1 when it cannot be made.
void PushStringCopy(CTolvaVM& vm, const Page& page, int32_t a) {
  const VMPage* text = StringIn(vm, page, a);
  if (text == nullptr) return;
  // What is pushed is the number of a new page, not the variable's own, so assigning to the
  // variable later leaves the pushed text alone.
  vm.Push(vm.Memory().NewStringPage(text->GetString()));
}

void AssignStringTo(CTolvaVM& vm, VMPage* dest, const VMPage* source) {
  // A null on either side has been reported by the lookup that produced it, so no second report is
  // made.
  if (dest == nullptr || source == nullptr) return;
  if (!dest->AssignString(*source)) {
    vm.ReportInstructionError(vm.CurrentOpcodeName(), kCopyStringFailed);
  }
}

// dest → : dest's text = the string in page[a]
void AssignPoppedFrom(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  int32_t dest = -1;
  if (!PopWords(vm, 1, &dest)) return;
  VMPage* target = StringPage(vm, dest);
  // Returning before the source lookup keeps a bad dest from causing two reports.
  if (target == nullptr) return;
  AssignStringTo(vm, target, StringIn(vm, page, a));
}

void PushEmpty(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  const VMPage* text = StringIn(vm, page, a);
  if (text != nullptr) vm.Push(IsEmptyText(*text));
}

// Operands a, n: 1 when (the string in page[a] == STR0 n) equals `equal`.
void PushCompareConstant(CTolvaVM& vm, const Page& page, bool equal) {
  const int32_t a = vm.FetchOperand();
  const int32_t n = vm.FetchOperand();
  const VMPage* text = StringIn(vm, page, a);
  // Equal texts push 1 when equal is true and 0 when it is false; different texts push the
  // opposite.
  if (text != nullptr) vm.Push(StringPagesEqual(*text, Constant(vm, n)) == equal ? 1 : 0);
}

void PushCompareThisLocal(CTolvaVM& vm, bool equal) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  const VMPage* left = StringIn(vm, This(vm), a);
  if (left == nullptr) return;
  const VMPage* right = StringIn(vm, Local(vm), b);
  // The helper answers "differ", hence the != : equal texts with equal true compare false with
  // true and push 1.
  if (right != nullptr) vm.Push(StringPagesDiffer(*left, *right) != equal ? 1 : 0);
}

void PushBackLocalStruct(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMPage* array = PageIn(vm, page, a, kArrayPage);
  VMValue source = -1;
  // The array is checked before the local is read. The source is passed on as a bare number, with
  // no check of its page here.
  if (array == nullptr || !Read(vm, Local(vm), b, source)) return;
  array->PushBackStruct(source);
}

void PushBackLocalString(CTolvaVM& vm, const Page& page) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMPage* array = PageIn(vm, page, a, kArrayPage);
  if (array == nullptr) return;
  const VMPage* text = StringIn(vm, Local(vm), b);
  // Here the page itself is passed, already known to be a string, where the struct form passes a
  // number.
  if (text != nullptr) array->PushBackString(*text);
}

}  // namespace

// ---- Loads ----

void Exec_SH_LOCALREF(CTolvaVM& vm) {
  Load(vm, Local(vm));
}
void Exec_SH_GLOBALREF(CTolvaVM& vm) {
  Load(vm, Global(vm));
}
void Exec_SH_STRUCTREF(CTolvaVM& vm) {
  Load(vm, This(vm));
}

void Exec_SH_STRUCTREF2(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMValue value = 0;
  if (ReadChain(vm, This(vm), {a, b}, value)) vm.Push(value);
}

void Exec_SH_STRUCTREF3(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  const int32_t c = vm.FetchOperand();
  VMValue value = 0;
  if (ReadChain(vm, This(vm), {a, b, c}, value)) vm.Push(value);
}

void Exec_SH_REF_IMM(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  int32_t page = -1;
  VMValue value = 0;
  // The && keeps the order: page holds the popped number only once PopWords has succeeded, and the
  // lookup must come after that.
  if (PopWords(vm, 1, &page) && Read(vm, Numbered(vm, page), a, value)) vm.Push(value);
}

void Exec_SH_REF_STRUCTREF2(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  int32_t page = -1;
  VMValue value = 0;
  if (PopWords(vm, 1, &page) && ReadChain(vm, Numbered(vm, page), {a, b}, value)) vm.Push(value);
}

void Exec_SH_LOCALREFREF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  VMValue page = -1;
  VMValue slot = 0;
  if (a == INT32_MAX) {
    vm.ReportVMError(kVariableErrorFormat, vm.CurrentOpcodeName());
    return;
  }
  if (!Read(vm, Local(vm), a, page) || !Read(vm, Local(vm), a + 1, slot)) return;
  // The pair goes on as page and then slot, which leaves the slot on top. The slot is not pushed
  // if the page could not be.
  if (vm.Push(page)) vm.Push(slot);
}

void Exec_SH_GLOBALREF_NUMOF(CTolvaVM& vm) {
  PushArrayCount(vm, Global(vm));
}
void Exec_SH_STRUCTREF_NUMOF(CTolvaVM& vm) {
  PushArrayCount(vm, This(vm));
}

void Exec_SH_STRUCTREF_GT_IMM(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t k = vm.FetchOperand();
  VMValue value = 0;
  if (Read(vm, This(vm), a, value)) vm.Push(value > k ? 1 : 0);
}

void Exec_SH_LOCALREF_OUT_OF_RANGE(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t lo = vm.FetchOperand();
  const int32_t hi = vm.FetchOperand();
  VMValue value = 0;
  // The range includes lo and excludes hi: with 0 and 10, the value 9 pushes 0 and the value 10
  // pushes 1.
  if (Read(vm, Local(vm), a, value)) vm.Push(value < lo || value >= hi ? 1 : 0);
}

// ---- Stores ----

void Exec_SH_LOCALASSIGN(CTolvaVM& vm) {
  StoreImmediate(vm, Local(vm));
}
void Exec_SH_STRUCT_ASSIGN_IMM(CTolvaVM& vm) {
  StoreImmediate(vm, This(vm));
}
void Exec_SH_GLOBAL_ASSIGN_IMM(CTolvaVM& vm) {
  StoreImmediate(vm, Global(vm));
}

void Exec_SH_LOCALSTRUCT_ASSIGN_IMM(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  const int32_t k = vm.FetchOperand();
  VMValue page = -1;
  // local[a] holds a page number, and k goes into slot b of that page; the local itself does not
  // change.
  if (Read(vm, Local(vm), a, page)) Write(vm, Numbered(vm, page), b, k);
}

void Exec_SH_LOCALINC(CTolvaVM& vm) {
  AddToLocal(vm, vm.FetchOperand(), 1u);
}
void Exec_SH_LOCALDEC(CTolvaVM& vm) {
  // 0xFFFFFFFF is -1 modulo 2^32, so 5 becomes 4 and INT32_MIN wraps to INT32_MAX.
  AddToLocal(vm, vm.FetchOperand(), 0xFFFFFFFFu);
}

void Exec_SH_LOCAL_MINUSA_IMM(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t k = vm.FetchOperand();
  // Negated as unsigned, so k = INT32_MIN is defined as well. With k = 3 the delta is 0xFFFFFFFD,
  // and 10 becomes 7.
  AddToLocal(vm, a, 0u - intops::U(k));
}

void Exec_SH_STRUCT_ASSIGN_LOCALREF(CTolvaVM& vm) {
  Move<Same>(vm, This(vm), Local(vm));
}
void Exec_SH_GLOBAL_ASSIGN_LOCALREF(CTolvaVM& vm) {
  Move<Same>(vm, Global(vm), Local(vm));
}
void Exec_SH_LOCAL_ASSIGN_STRUCTREF(CTolvaVM& vm) {
  Move<Same>(vm, Local(vm), This(vm));
}
void Exec_SH_STRUCT_ASSIGN_LOCALREF_ITOBOOL(CTolvaVM& vm) {
  Move<intops::ToBool>(vm, This(vm), Local(vm));
}

void Exec_SH_LOCALREFREF_ASSIGN_STRUCTREF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMValue value = 0;
  // The value is read before the reference is followed, so a bad source slot stores nothing.
  if (Read(vm, This(vm), b, value)) StoreThroughLocalReference(vm, a, value);
}

void Exec_SH_LOCALREFREF_ASSIGN_STRUCTREF2(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  const int32_t c = vm.FetchOperand();
  VMValue value = 0;
  // The operands interleave: a and c form the chain from "this", while b, fetched between them, is
  // the local that holds the reference pair.
  if (ReadChain(vm, This(vm), {a, c}, value)) StoreThroughLocalReference(vm, b, value);
}

// ---- Conditional jumps ----

void Exec_SH_IF_LOCALREF_LT_IMM(CTolvaVM& vm) {
  JumpIfImmediate<Less>(vm, Local(vm));
}
void Exec_SH_IF_LOCALREF_GTE_IMM(CTolvaVM& vm) {
  JumpIfImmediate<GreaterEqual>(vm, Local(vm));
}
void Exec_SH_IF_LOCALREF_GT_IMM(CTolvaVM& vm) {
  JumpIfImmediate<Greater>(vm, Local(vm));
}
void Exec_SH_IF_LOCALREF_NE_IMM(CTolvaVM& vm) {
  JumpIfImmediate<NotEqual>(vm, Local(vm));
}
void Exec_SH_IF_STRUCTREF_GT_IMM(CTolvaVM& vm) {
  JumpIfImmediate<Greater>(vm, This(vm));
}
void Exec_SH_IF_STRUCTREF_NE_IMM(CTolvaVM& vm) {
  JumpIfImmediate<NotEqual>(vm, This(vm));
}
void Exec_SH_IF_STRUCTREF_EQ_IMM(CTolvaVM& vm) {
  JumpIfImmediate<Equal>(vm, This(vm));
}

void Exec_SH_IF_STRUCTREF_Z(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t target = vm.FetchOperand();
  VMValue value = 0;
  // The zero test is built into the instruction, so there is no k in the code and just two
  // operands are fetched.
  if (Read(vm, This(vm), a, value) && value == 0) vm.JumpTo(target);
}

void Exec_SH_IF_STRUCTREF_NE_LOCALREF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  const int32_t target = vm.FetchOperand();
  VMValue left = 0;
  VMValue right = 0;
  // Both reads must succeed before the comparison counts. The defaults are equal, but it is the &&
  // that prevents a jump after a failed read.
  if (Read(vm, This(vm), a, left) && Read(vm, Local(vm), b, right) && left != right) {
    vm.JumpTo(target);
  }
}

void Exec_SH_IF_STRUCT_A_NOT_EMPTY(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t target = vm.FetchOperand();
  const VMPage* array = PageIn(vm, This(vm), a, kArrayPage);
  // An array that is not allocated counts as empty: execution falls through to the next
  // instruction without a report.
  if (array == nullptr || !array->allocated) return;
  std::vector<int32_t> sizes;
  // Only the first dimension decides, so sizes of 0 and 5 count as empty.
  if (array->GetDimensionSizes(sizes) && sizes[0] != 0) vm.JumpTo(target);
}

void Exec_SH_IF_SREF_NE_STR0(CTolvaVM& vm) {
  const int32_t n = vm.FetchOperand();
  const int32_t target = vm.FetchOperand();
  int32_t words[2];
  if (!PopWords(vm, 2, words)) return;
  // The string is named by a popped pair, page and then slot, while the constant and the jump
  // target come from the code.
  const VMPage* text = StringIn(vm, Numbered(vm, words[0]), words[1]);
  if (text != nullptr && !StringPagesEqual(*text, Constant(vm, n))) vm.JumpTo(target);
}

// ---- Method calls ----

void Exec_SH_THIS_CALLMETHOD_NO_PARAM(CTolvaVM& vm) {
  const int32_t function = vm.FetchOperand();
  // The object is the current "this" page, so its number is passed on without reading a slot.
  vm.CallMethodNoParams(function, vm.StructPageNumber());
}

void Exec_SH_STRUCTREF_CALLMETHOD_NO_PARAM(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t function = vm.FetchOperand();
  CallMethodOn(vm, This(vm), {a}, function);
}

void Exec_SH_STRUCTREF2_CALLMETHOD_NO_PARAM(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  const int32_t function = vm.FetchOperand();
  CallMethodOn(vm, This(vm), {a, b}, function);
}

// ---- Strings ----

void Exec_SH_LOCALREF_S_REF(CTolvaVM& vm) {
  PushStringCopy(vm, Local(vm), vm.FetchOperand());
}
void Exec_SH_GLOBALREF_S_REF(CTolvaVM& vm) {
  PushStringCopy(vm, Global(vm), vm.FetchOperand());
}
void Exec_SH_STRUCTREF_S_REF(CTolvaVM& vm) {
  PushStringCopy(vm, This(vm), vm.FetchOperand());
}

void Exec_SH_REF_S_REF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  int32_t page = -1;
  if (PopWords(vm, 1, &page)) PushStringCopy(vm, Numbered(vm, page), a);
}

void Exec_SH_SASSIGN_STR0(CTolvaVM& vm) {
  const int32_t n = vm.FetchOperand();
  int32_t dest = -1;
  if (!PopWords(vm, 1, &dest)) return;
  VMPage* target = StringPage(vm, dest);
  // The text is put into the page that dest names, so a variable holding that number sees the new
  // text without its slot changing.
  if (target != nullptr) target->AssignText(Constant(vm, n));
}

void Exec_SH_SASSIGN_LOCALSREF(CTolvaVM& vm) {
  AssignPoppedFrom(vm, Local(vm));
}
void Exec_SH_SASSIGN_STRUCTSREF(CTolvaVM& vm) {
  AssignPoppedFrom(vm, This(vm));
}
void Exec_SH_SASSIGN_GLOBALSREF(CTolvaVM& vm) {
  AssignPoppedFrom(vm, Global(vm));
}

void Exec_SH_LOCALREF_SASSIGN_LOCALSREF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMPage* target = StringIn(vm, Local(vm), a);
  // The slot keeps its page number; only the text of the page it names is replaced.
  if (target != nullptr) AssignStringTo(vm, target, StringIn(vm, Local(vm), b));
}

void Exec_SH_STRUCTREF_SASSIGN_LOCALSREF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  const int32_t b = vm.FetchOperand();
  VMPage* target = StringIn(vm, This(vm), a);
  if (target != nullptr) AssignStringTo(vm, target, StringIn(vm, Local(vm), b));
}

void Exec_SH_S_ASSIGN_REF(CTolvaVM& vm) {
  int32_t words[3];
  if (!PopWords(vm, 3, words)) return;
  const int32_t dest = words[0];
  const int32_t page = words[1];
  const int32_t slot = words[2];
  VMValue number = -1;
  const VMPage* record = vm.Memory().GetPage(page);
  // The slot is read directly instead of through Read, so that the report can carry the page and
  // slot numbers.
  if (record == nullptr || !record->GetSlot(intops::U(slot), number)) {
    vm.ReportVMError(kStringSlotFailed, page, slot);
    return;
  }
  VMPage* target = vm.Memory().GetPage(dest);
  const VMPage* source = vm.Memory().GetPage(number);
  // The assignment is the last term of the condition, so it runs only after both pages are known
  // to be strings. A missing page, a wrong kind and a failed copy share one report.
  if (target == nullptr || source == nullptr || target->kind != kStringPage ||
      source->kind != kStringPage || !target->AssignString(*source)) {
    vm.ReportInstructionError("SH_S_ASSIGN_REF", kCopyStringFailed);
  }
}

void Exec_SH_S_ASSIGN_FUNC_STACK_NAME(CTolvaVM& vm) {
  int32_t words[2];
  if (!PopWords(vm, 2, words)) return;
  VMPage* target = StringPage(vm, words[0]);
  if (target == nullptr) return;
  std::string_view name;
  int32_t frame = -1;
  // words[1] counts frames from the top of the local pages. The layoutIndex of the frame's page
  // serves as the function index.
  if (vm.LocalPages().FromTop(words[1], frame)) {
    const VMPage* page = vm.Memory().GetPage(frame);
    const FunctionRecord* function =
        page != nullptr ? vm.Program().GetFunction(intops::U(page->layoutIndex)) : nullptr;
    if (function != nullptr) name = function->name;
  }
  // Reached even when a lookup above fails; name is then still empty, so dest is cleared and does
  // not keep its old text.
  target->AssignText(name);
}

void Exec_SH_LOCALSREF_EMPTY(CTolvaVM& vm) {
  PushEmpty(vm, Local(vm));
}
void Exec_SH_STRUCTSREF_EMPTY(CTolvaVM& vm) {
  PushEmpty(vm, This(vm));
}
void Exec_SH_GLOBALSREF_EMPTY(CTolvaVM& vm) {
  PushEmpty(vm, Global(vm));
}

void Exec_SH_SREF_EMPTY(CTolvaVM& vm) {
  int32_t words[2];
  if (!PopWords(vm, 2, words)) return;
  // The popped page number goes through the same checks as the fixed pages, so a bad page or slot
  // is reported and nothing is pushed.
  const VMPage* text = StringIn(vm, Numbered(vm, words[0]), words[1]);
  if (text != nullptr) vm.Push(IsEmptyText(*text));
}

void Exec_SH_LOCALSREF_EQ_STR0(CTolvaVM& vm) {
  PushCompareConstant(vm, Local(vm), true);
}
void Exec_SH_LOCALSREF_NE_STR0(CTolvaVM& vm) {
  PushCompareConstant(vm, Local(vm), false);
}
void Exec_SH_STRUCTSREF_NE_STR0(CTolvaVM& vm) {
  PushCompareConstant(vm, This(vm), false);
}
void Exec_SH_GLOBALSREF_NE_STR0(CTolvaVM& vm) {
  PushCompareConstant(vm, Global(vm), false);
}

void Exec_SH_STRUCTSREF_EQ_LOCALSREF(CTolvaVM& vm) {
  PushCompareThisLocal(vm, true);
}
void Exec_SH_STRUCTSREF_NE_LOCALSREF(CTolvaVM& vm) {
  PushCompareThisLocal(vm, false);
}

// ---- Structs and arrays ----

void Exec_SH_STRUCTREF_SR_REF(CTolvaVM& vm) {
  const int32_t a = vm.FetchOperand();
  // Fetched before the read, so both operands are consumed even when the slot turns out to be bad.
  const int32_t structNumber = vm.FetchOperand();
  VMValue source = -1;
  if (Read(vm, This(vm), a, source)) vm.Push(vm.Memory().CopyStructPage(source, structNumber));
}

void Exec_SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT(CTolvaVM& vm) {
  PushBackLocalStruct(vm, This(vm));
}
void Exec_SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT(CTolvaVM& vm) {
  PushBackLocalStruct(vm, Global(vm));
}
void Exec_SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT(CTolvaVM& vm) {
  PushBackLocalStruct(vm, Local(vm));
}

void Exec_SH_LOCAL_A_PUSHBACK_LOCALSREF(CTolvaVM& vm) {
  PushBackLocalString(vm, Local(vm));
}
void Exec_SH_GLOBAL_A_PUSHBACK_LOCALSREF(CTolvaVM& vm) {
  PushBackLocalString(vm, Global(vm));
}
void Exec_SH_STRUCT_A_PUSHBACK_LOCALSREF(CTolvaVM& vm) {
  PushBackLocalString(vm, This(vm));
}

// SH_A_FIND_SREF asks whether the process is ending once in this many elements.
constexpr int32_t kFindEndAskEvery = 256;

// page, slot, start, end, spage, sslot → i
void Exec_SH_A_FIND_SREF(CTolvaVM& vm) {
  int32_t w[6];
  if (!PopWords(vm, 6, w)) return;
  const VMPage* array = PageIn(vm, Numbered(vm, w[0]), w[1], kArrayPage);
  if (array == nullptr) return;
  const VMPage* key = StringIn(vm, Numbered(vm, w[4]), w[5]);
  if (key == nullptr) return;
  const int32_t count = array->GetElementCount();
  // The range is clamped to the array and excludes its end: start -5 and end 100 on 3 elements
  // search 0 to 2. If start is not below end, the loop does not run and -1 is pushed.
  const int32_t start = w[2] < 0 ? 0 : w[2];
  const int32_t end = w[3] < count ? w[3] : count;
  int32_t found = -1;
  // The first match ends the loop. The ending test also runs on the first pass, as i - start is 0
  // there, and a stop returns without pushing a result.
  for (int32_t i = start; i < end && found < 0; ++i) {
    // A search of millions gives up for the end, as A_FIND's does.
    if ((i - start) % kFindEndAskEvery == 0 && vm.StopIfEnding()) return;
    VMValue number = -1;
    array->GetSlot(intops::U(i), number);
    const VMPage* element = vm.Memory().GetPage(number);
    // An element that names no page, or a page of another kind, is passed over without a report
    // and cannot match.
    if (element != nullptr && element->kind == kStringPage && !StringPagesDiffer(*element, *key)) {
      found = i;
    }
  }
  // The index counts from the beginning of the array, not from start: a search from 2 that matches
  // at once pushes 2.
  vm.Push(found);
}

}  // namespace trov3vm
