// Struct and reference instructions: struct copies and assignment, two-slot
// references, and OBJSWAP, which exchanges two variables of any value or object type.
#include <cstdint>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace trov3vm {
namespace {

// 存在しない構造体フレームを削除しようとしている：命令コード【 SR_POP 】
constexpr char kReleaseMissing[] =
    "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2\x8D\\\x91\xA2\x91\xCC\x83t\x83\x8C\x81["
    "\x83\x80\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xE6\x82\xA4\x82\xC6\x82\xB5\x82\xC4\x82\xA2\x82"
    "\xE9\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y SR_POP \x81z";
// 構造体代入先が存在しません
constexpr char kNoAssignTarget[] =
    "\x8D\\\x91\xA2\x91\xCC\x91\xE3\x93\xFC\x90\xE6\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9"
    "\x82\xF1";
// 構造体代入元が存在しません
constexpr char kNoAssignSource[] =
    "\x8D\\\x91\xA2\x91\xCC\x91\xE3\x93\xFC\x8C\xB3\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9"
    "\x82\xF1";
// 構造体のコピーに失敗しました：命令コード【 SR_ASSIGN 】
constexpr char kAssignFailed[] =
    "\x8D\\\x91\xA2\x91\xCC\x82\xCC\x83R\x83s\x81["
    "\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y SR_ASSIGN \x81z";
// ページフレームの取得に失敗：命令コード【 %s 】
constexpr char kNoPageFrame[] =
    "\x83y\x81[\x83W\x83t\x83\x8C\x81[\x83\x80\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y %s \x81z";
// 構造体ページ番号の取得に失敗：命令コード【 %s 】
constexpr char kNoStructNumber[] =
    "\x8D\\\x91\xA2\x91\xCC\x83y\x81["
    "\x83W\x94\xD4\x8D\x86\x82\xCC\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y %s \x81z";
// 構造体のコピー生成に失敗：命令コード【 SR_REF 】
constexpr char kCopyFailed[] =
    "\x8D\\\x91\xA2\x91\xCC\x82\xCC\x83R\x83s\x81[\x90\xB6\x90\xAC\x82\xC9\x8E\xB8\x94s\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y SR_REF \x81z";
// 構造体のコピー生成に失敗：命令コード【 SR_REF2 】\nStructPage = %d, StructNumber = %d
constexpr char kCopy2Failed[] =
    "\x8D\\\x91\xA2\x91\xCC\x82\xCC\x83R\x83s\x81[\x90\xB6\x90\xAC\x82\xC9\x8E\xB8\x94s\x81"
    "F\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y SR_REF2 \x81z\nStructPage = %d, StructNumber = %d";
// 構造体オブジェクトのコピーに失敗しました\nPage %d <- %d
constexpr char kShAssignFailed[] =
    "\x8D\\\x91\xA2\x91\xCC\x83I\x83u\x83W\x83"
    "F\x83N\x83g\x82\xCC\x83R\x83s\x81[\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\nPage "
    "%d <- %d";
// 変数範囲外エラー Page=%d,Index=%d,%d
constexpr char kRefOutOfRange[] =
    "\x95\xCF\x90\x94\x94\xCD\x88\xCD\x8AO\x83G\x83\x89\x81[ Page=%d,Index=%d,%d";
// 未対応の型です
constexpr char kUnsupportedType[] = "\x96\xA2\x91\xCE\x89\x9E\x82\xCC\x8C^\x82\xC5\x82\xB7";
// データ取得に失敗しました\nPage = %d, Index = %d
constexpr char kGetFailed[] =
    "\x83"
    "f\x81[\x83^\x8E\xE6\x93\xBE\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\nPage = %d, "
    "Index = %d";
// データ設定に失敗しました\nPage = %d, Index = %d
constexpr char kSetFailed[] =
    "\x83"
    "f\x81[\x83^\x90\xDD\x92\xE8\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\nPage = %d, "
    "Index = %d";
// メモリイメージのスワップに失敗しました\nPage = %d, %d
constexpr char kSwapFailed[] =
    "\x83\x81\x83\x82\x83\x8A\x83"
    "C\x83\x81\x81[\x83W\x82\xCC\x83X\x83\x8F\x83"
    "b\x83v\x82\xC9\x8E\xB8\x94s\x82\xB5\x82\xDC\x82\xB5\x82\xBD\nPage = %d, %d";

// The struct page number held in `slot` of `page`, checked as the guarded
// instructions check a variable; reports in `name`'s words.
bool ReadStructSlot(CTolvaVM& vm, const char* name, int32_t page, int32_t slot, VMValue& value) {
  const VMPage* record = vm.Memory().GetPage(page);
  if (record == nullptr) return vm.ReportVMError(kNoPageFrame, name);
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
  if (!vm.Memory().ReleasePage(page)) vm.ReportVMError(kReleaseMissing);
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
    vm.ReportInstructionError("OBJSWAP", kUnsupportedType);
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
