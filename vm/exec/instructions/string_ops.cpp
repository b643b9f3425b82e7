// String instructions and the formatting operator.
//
// A string value on the operand stack is a string page number. Temporary copies
// belong to the stack: the instruction that consumes one releases it. A page
// number that names a page of another kind counts as missing, so no string
// operation ever writes text over a struct's or an array's slots.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/sjis.h"
#include "vm/exec/instructions/byte_search.h"
#include "vm/exec/instructions/handlers.h"
#include "vm/exec/instructions/script_format.h"
#include "vm/exec/instructions/string_ops.h"
#include "vm/exec/vm.h"
#include "vm/memory/page.h"
#include "vm/memory/sjis_text.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// S_MOD's type codes: the script's own, not the variable type codes.
constexpr int32_t kModInt = 2;
constexpr int32_t kModFloat = 3;
constexpr int32_t kModString = 4;
constexpr int32_t kModBool = 48;

VMPage* FindString(CTolvaVM& vm, int32_t number) {
  return vm.Memory().GetPageOfKind(number, kStringPage);
}

// The text up to the first NUL, without a copy; valid until the page changes.
std::string_view TextOf(const VMPage& page) {
  if (page.data.size == 0 || page.data.data == nullptr) return {};
  const char* bytes = reinterpret_cast<const char*>(page.data.data);
  const void* nul = std::memchr(bytes, 0, page.data.size);
  return {bytes, nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - bytes)
                                : page.data.size};
}

// Pops a string value, copies its text and releases it.
bool PopStringArgument(CTolvaVM& vm, const char* name, std::string& text) {
  const int32_t number = vm.Pop();
  const VMPage* page = FindString(vm, number);
  if (page == nullptr) return vm.ReportInstructionError(name, kFramePageMissing, number);
  text = page->GetString();
  if (!vm.Memory().ReleasePage(number))
    return vm.ReportInstructionError(name, "%s", kReleaseMissing);
  return true;
}

// The string page held in a variable's slot. S_LENGTH and S_LENGTHBYTE report
// with their own pair of messages, the edit forms with theirs.
enum class SlotMessages { kLength, kEdit };

VMPage* FindStringInSlot(CTolvaVM& vm, const char* name, int32_t page, int32_t slot,
                         SlotMessages messages) {
  const VMPage* holder = vm.Memory().GetPage(page);
  VMValue number = 0;
  if (holder == nullptr || !holder->GetSlot(static_cast<uint32_t>(slot), number)) {
    if (messages == SlotMessages::kLength) {
      vm.ReportInstructionError(name, kLengthSlot, page, slot);
    } else {
      vm.ReportInstructionError(name, kGetFailed, page, slot);
    }
    return nullptr;
  }
  VMPage* text = FindString(vm, number);
  if (text != nullptr) return text;
  if (messages == SlotMessages::kLength) {
    vm.ReportInstructionError(name, kNoStringPage, number);
  } else {
    vm.ReportInstructionError(name, kEditPageMissing, number);
  }
  return nullptr;
}

// S_PUSHBACK's code: up to 255 one byte, else two, the low byte first.
bool AppendCharCode(VMPage& page, int32_t code) {
  const std::string_view text = TextOf(page);
  const size_t length = text.size();
  const size_t width = code > 255 ? 2 : 1;
  const uint64_t needed = uint64_t{length} + width + 1;
  if (needed > page.data.size) {
    if (needed > std::numeric_limits<uint32_t>::max()) return false;
    if (!page.ResizeBytes(static_cast<uint32_t>(needed))) return false;
  }
  page.data.data[length] = static_cast<uint8_t>(code & 0xFF);
  if (width == 2) page.data.data[length + 1] = static_cast<uint8_t>((code >> 8) & 0xFF);
  page.data.data[length + width] = 0;
  return true;
}

// Cuts the text at the start of its last character; a lead byte alone at the
// end is a character by itself. Found from the end (CCharStarts looks back over the
// lead bytes before the last byte only), not by a walk of the whole text.
void RemoveLastChar(VMPage& page) {
  const std::string_view text = TextOf(page);
  if (text.empty()) return;
  const size_t last = text.size() - 1;
  sjis_text::CCharStarts starts(text);
  page.data.data[starts.At(last) ? last : last - 1] = 0;
}

// Two string values -> a flag; both released through PopStringArgument.
template <bool (*Test)(int)>
void CompareOrder(CTolvaVM& vm, const char* name) {
  std::string right;
  std::string left;
  if (!PopStringArgument(vm, name, right) || !PopStringArgument(vm, name, left)) return;
  vm.Push(Test(CompareScriptTexts(left, right)) ? 1 : 0);
}

bool IsLess(int order) {
  return order < 0;
}
bool IsGreater(int order) {
  return order > 0;
}
bool IsLessOrEqual(int order) {
  return order <= 0;
}
bool IsGreaterOrEqual(int order) {
  return order >= 0;
}

// S_EQ and S_NE look both pages up before releasing either.
void CompareEquality(CTolvaVM& vm, const char* name, bool wantEqual) {
  const int32_t right = vm.Pop();
  const int32_t left = vm.Pop();
  const VMPage* b = FindString(vm, right);
  if (b == nullptr) {
    vm.ReportInstructionError(name, kFramePageMissing, right);
    return;
  }
  const VMPage* a = FindString(vm, left);
  if (a == nullptr) {
    vm.ReportInstructionError(name, kFramePageMissing, left);
    return;
  }
  const bool equal = StringPagesEqual(*a, TextOf(*b));
  vm.Memory().ReleasePage(left);
  vm.Memory().ReleasePage(right);
  vm.Push(equal == wantEqual ? 1 : 0);
}

// S_LENGTH2 and S_LENGTHBYTE2: s -> n, s released after the push.
void MeasureValue(CTolvaVM& vm, const char* name, const char* releaseMessage, bool bytes) {
  const int32_t number = vm.Pop();
  const VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportInstructionError(name, kNoStringPage, number);
    return;
  }
  vm.Push(bytes ? static_cast<int32_t>(TextOf(*page).size()) : page->GetCharCount());
  if (!vm.Memory().ReleasePage(number)) vm.ReportVMError("%s", releaseMessage);
}

void MeasureVariable(CTolvaVM& vm, const char* name, bool bytes) {
  const int32_t slot = vm.Pop();
  const int32_t holder = vm.Pop();
  const VMPage* page = FindStringInSlot(vm, name, holder, slot, SlotMessages::kLength);
  if (page == nullptr) return;
  vm.Push(bytes ? static_cast<int32_t>(TextOf(*page).size()) : page->GetCharCount());
}

std::string FullWidthDigitsToAscii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (!platform::sjis::IsLeadByte(c) || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const uint8_t trail = static_cast<uint8_t>(text[i + 1]);
    if (c == 0x82 && trail >= 0x4F && trail <= 0x58) {
      out += static_cast<char>('0' + (trail - 0x4F));
    } else {
      out += text[i];
      out += text[i + 1];
    }
    ++i;
  }
  return out;
}

bool IsScanSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A scan of one decimal int: white space, a sign, digits. Out of range saturates
// rather than wrapping; nothing readable is 0.
int32_t ScanDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsScanSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = std::min(magnitude * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(std::min(magnitude, kLimit - 1));
}

}  // namespace

int32_t FindCharIndex(std::string_view hay, std::string_view needle,
                      const std::function<bool()>& stop) {
  return FindCharIndexBy(ByteSearchPathFor(needle.size()), hay, needle, stop);
}

int32_t FindCharIndexBy(ByteSearchPath path, std::string_view hay, std::string_view needle,
                        const std::function<bool()>& stop) {
  if (hay.empty()) return -1;
  if (needle.empty()) return 0;
  // No match starts in the part without the needle's first byte: it is counted
  // in the same pass that looks for that byte.
  const sjis_text::CharsBefore skipped =
      sjis_text::SkipCharsWithout(hay, static_cast<unsigned char>(needle[0]));
  const std::string_view rest = hay.substr(skipped.bytes);
  // A match from a trail byte on does not count. Candidates come from the byte
  // search; only the one that starts a character pays for counting.
  sjis_text::CCharStarts starts(rest);
  CByteSearch search(rest, needle, path);
  size_t at = 0;
  while (search.Next(stop, at) && at != std::string_view::npos) {
    if (starts.At(at)) {
      return static_cast<int32_t>(skipped.chars + sjis_text::CountChars(rest.substr(0, at)));
    }
    // Matches from trail bytes may follow each other all along the text: an end does
    // not wait for them.
    if (stop && stop()) return -1;
  }
  return -1;
}

int CompareScriptTexts(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const int byBytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (byBytes != 0) return byBytes;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int32_t ScriptTextToInt(std::string_view text) {
  return ScanDecimal(FullWidthDigitsToAscii(text));
}

void Exec_S_PUSH(CTolvaVM& vm) {
  const int32_t n = vm.FetchOperand();
  const char* text = vm.Program().stringConstants.Get(static_cast<uint32_t>(n));
  if (text == nullptr) {
    vm.ReportVMError(kStr0Missing, n);
    return;
  }
  const int32_t page = vm.Memory().NewStringPage(text);
  if (page < 0) {
    vm.ReportVMError("%s", kPushPageFailed);
    return;
  }
  vm.Push(page);
}

void Exec_S_POP(CTolvaVM& vm) {
  if (!vm.Memory().ReleasePage(vm.Pop())) vm.ReportVMError("%s", kPopReleaseFailed);
}

void Exec_S_REF(CTolvaVM& vm) {
  const int32_t slot = vm.Pop();
  const int32_t page = vm.Pop();
  const VMPage* holder = vm.Memory().GetPage(page);
  if (holder == nullptr) {
    vm.ReportVMError(kRefPageMissing, page);
    return;
  }
  VMValue number = 0;
  if (!holder->GetSlot(static_cast<uint32_t>(slot), number)) {
    vm.ReportInstructionError("S_REF", kRefSlotInvalid, page, slot);
    return;
  }
  if (FindString(vm, number) == nullptr) {
    vm.ReportVMError(kRefStringMissing, number);
    return;
  }
  const int32_t copy = vm.Memory().NewStringPageFrom(number);
  if (copy < 0) {
    vm.ReportVMError("%s", kRefPageFailed);
    return;
  }
  vm.Push(copy);
}

void Exec_S_ADD(CTolvaVM& vm) {
  const int32_t right = vm.Pop();
  const int32_t left = vm.Pop();
  const VMPage* a = FindString(vm, left);
  if (a == nullptr) {
    vm.ReportVMError("%s", kAddPage1);
    return;
  }
  const VMPage* b = FindString(vm, right);
  if (b == nullptr) {
    vm.ReportVMError("%s", kAddPage2);
    return;
  }
  // The joined copy is built outside page memory: bounded by the ceiling first.
  if (uint64_t{TextOf(*a).size()} + TextOf(*b).size() >= PageMemoryLimit()) {
    vm.ReportVMError("%s", kAddStore);
    return;
  }
  std::string joined = a->GetString();
  joined += TextOf(*b);
  if (!vm.Memory().ReleasePage(right)) {
    vm.ReportVMError("%s", kAddRelease);
    return;
  }
  // Looked up again: s1 and s2 may have been the same page, now released.
  VMPage* target = FindString(vm, left);
  if (target == nullptr || !target->AssignText(joined)) {
    vm.ReportVMError("%s", kAddStore);
    return;
  }
  vm.Push(left);
}

void Exec_S_ASSIGN(CTolvaVM& vm) {
  const int32_t source = vm.Pop();
  const int32_t dest = vm.Pop();
  VMPage* target = FindString(vm, dest);
  if (target == nullptr) {
    vm.ReportVMError(kAssignDest, dest);
    return;
  }
  const VMPage* from = FindString(vm, source);
  if (from == nullptr) {
    vm.ReportVMError("%s", kAssignSrc);
    return;
  }
  if (!target->AssignString(*from)) {
    vm.ReportInstructionError("S_ASSIGN", "%s", kCopyStringFailed);
    return;
  }
  vm.Push(source);
}

void Exec_S_PLUSA(CTolvaVM& vm) {
  const int32_t source = vm.Pop();
  const int32_t dest = vm.Pop();
  VMPage* target = FindString(vm, dest);
  if (target == nullptr) {
    vm.ReportVMError("%s", kPlusAPage1);
    return;
  }
  const VMPage* from = FindString(vm, source);
  if (from == nullptr) {
    vm.ReportVMError("%s", kPlusAPage2);
    return;
  }
  if (!target->AppendString(*from)) {
    vm.ReportVMError("%s", kPlusAStore);
    return;
  }
  vm.Push(source);
}

void Exec_S_PLUSA2(CTolvaVM& vm) {
  const int32_t source = vm.Pop();
  const int32_t dest = vm.Pop();
  const VMPage* from = FindString(vm, source);
  if (from == nullptr) {
    vm.ReportInstructionError("S_PLUSA2", kFramePageMissing, source);
    return;
  }
  VMPage* target = FindString(vm, dest);
  if (target == nullptr) {
    vm.ReportInstructionError("S_PLUSA2", kPageFrameMissing, std::to_string(dest).c_str());
    return;
  }
  if (!target->AppendString(*from)) {
    vm.ReportInstructionError("S_PLUSA2", "%s", kCopyStringFailed);
    return;
  }
  const int32_t copy = vm.Memory().NewStringPageFrom(dest);
  if (copy < 0) {
    vm.ReportInstructionError("S_PLUSA2", "%s", kTempFailed);
    return;
  }
  vm.Push(copy);
  if (!vm.Memory().ReleasePage(source)) {
    vm.ReportInstructionError("S_PLUSA2", "%s", kReleaseMissing);
  }
}

void Exec_I_STRING(CTolvaVM& vm) {
  char digits[16];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, vm.Pop());
  const int32_t page = vm.Memory().NewStringPage({digits, written.ptr});
  if (page < 0) {
    vm.ReportVMError("%s", kIStringFailed);
    return;
  }
  vm.Push(page);
}

void Exec_STOI(CTolvaVM& vm) {
  std::string text;
  if (!PopStringArgument(vm, "STOI", text)) return;
  vm.Push(ScriptTextToInt(text));
}

void Exec_S_MOD(CTolvaVM& vm) {
  const int32_t type = vm.Pop();
  if (type != kModInt && type != kModBool && type != kModFloat && type != kModString) {
    vm.ReportInstructionError("S_MOD", "%s", kUnsupportedType);
    return;
  }
  int32_t word = 0;
  std::string value;
  if (type == kModString) {
    if (!PopStringArgument(vm, "S_MOD", value)) return;
  } else {
    word = vm.Pop();
  }
  std::string format;
  if (!PopStringArgument(vm, "S_MOD", format)) return;
  std::string text;
  if (type == kModString) {
    text = ScriptFormatString(format, value);
  } else if (type == kModFloat) {
    text = ScriptFormatFloat(format, std::bit_cast<float>(word));
  } else {
    text = ScriptFormatInt(format, word);
  }
  const int32_t page = vm.Memory().NewStringPage(text);
  if (page < 0) {
    vm.ReportInstructionError("S_MOD", "%s", kStringPageFailed);
    return;
  }
  vm.Push(page);
}

void Exec_S_EQ(CTolvaVM& vm) {
  CompareEquality(vm, "S_EQ", true);
}
void Exec_S_NE(CTolvaVM& vm) {
  CompareEquality(vm, "S_NE", false);
}
void Exec_S_LT(CTolvaVM& vm) {
  CompareOrder<IsLess>(vm, "S_LT");
}
void Exec_S_GT(CTolvaVM& vm) {
  CompareOrder<IsGreater>(vm, "S_GT");
}
void Exec_S_LTE(CTolvaVM& vm) {
  CompareOrder<IsLessOrEqual>(vm, "S_LTE");
}
void Exec_S_GTE(CTolvaVM& vm) {
  CompareOrder<IsGreaterOrEqual>(vm, "S_GTE");
}

void Exec_S_LENGTH(CTolvaVM& vm) {
  MeasureVariable(vm, "S_LENGTH", false);
}
void Exec_S_LENGTHBYTE(CTolvaVM& vm) {
  MeasureVariable(vm, "S_LENGTHBYTE", true);
}
void Exec_S_LENGTH2(CTolvaVM& vm) {
  MeasureValue(vm, "S_LENGTH2", kLength2Release, false);
}
void Exec_S_LENGTHBYTE2(CTolvaVM& vm) {
  MeasureValue(vm, "S_LENGTHBYTE2", kLengthByte2Release, true);
}

void Exec_S_EMPTY(CTolvaVM& vm) {
  const int32_t number = vm.Pop();
  const VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportInstructionError("S_EMPTY", kFramePageMissing, number);
    return;
  }
  vm.Push(TextOf(*page).empty() ? 1 : 0);
  if (!vm.Memory().ReleasePage(number)) {
    vm.ReportInstructionError("S_EMPTY", "%s", kReleaseMissing);
  }
}

void Exec_S_FIND(CTolvaVM& vm) {
  std::string needle;
  if (!PopStringArgument(vm, "S_FIND", needle)) return;
  // The text is searched where it lies and released after: a copy of megabytes, which
  // nothing can cut short, may cost more than the search. No script runs meanwhile.
  const int32_t number = vm.Pop();
  const VMPage* hay = FindString(vm, number);
  if (hay == nullptr) {
    vm.ReportInstructionError("S_FIND", kFramePageMissing, number);
    return;
  }
  const int32_t found = FindCharIndex(TextOf(*hay), needle, [&vm] { return vm.StopIfEnding(); });
  if (!vm.Memory().ReleasePage(number)) {
    vm.ReportInstructionError("S_FIND", "%s", kReleaseMissing);
    return;
  }
  vm.Push(found);
}

void Exec_C_REF(CTolvaVM& vm) {
  const int32_t index = vm.Pop();
  const int32_t number = vm.Pop();
  const VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportVMError("%s", kCRefPage);
    return;
  }
  vm.Push(page->GetCharCode(index));
}

void Exec_C_ASSIGN(CTolvaVM& vm) {
  const int32_t code = vm.Pop();
  const int32_t index = vm.Pop();
  const int32_t number = vm.Pop();
  VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportVMError("%s", kCAssignPage);
    return;
  }
  if (!page->SetCharCode(index, code)) {
    vm.ReportInstructionError("C_ASSIGN", "%s", kCopyStringFailed);
    return;
  }
  vm.Push(code);
}

void Exec_S_GETPART(CTolvaVM& vm) {
  const int32_t length = vm.Pop();
  const int32_t start = vm.Pop();
  const int32_t number = vm.Pop();
  const VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportInstructionError("S_GETPART", kFramePageMissing, number);
    return;
  }
  // Copied once, from the source page: a new page leaves the others' bytes in place.
  const int32_t part = vm.Memory().NewSubstringPage(*page, std::max(start, 0), length);
  if (part < 0) {
    vm.ReportInstructionError("S_GETPART", "%s", kPageNotMade);
    return;
  }
  vm.Push(part);
  if (!vm.Memory().ReleasePage(number)) {
    vm.ReportInstructionError("S_GETPART", "%s", kReleaseMissing);
  }
}

void Exec_S_PUSHBACK(CTolvaVM& vm) {
  const int32_t code = vm.Pop();
  const int32_t slot = vm.Pop();
  const int32_t holder = vm.Pop();
  VMPage* page = FindStringInSlot(vm, "S_PUSHBACK", holder, slot, SlotMessages::kEdit);
  if (page != nullptr && !AppendCharCode(*page, code)) {
    vm.ReportInstructionError("S_PUSHBACK", "%s", kStoreFailed);
  }
}

void Exec_S_PUSHBACK2(CTolvaVM& vm) {
  const int32_t code = vm.Pop();
  const int32_t number = vm.Pop();
  VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportInstructionError("S_PUSHBACK2", kEditPageMissing, number);
    return;
  }
  if (!AppendCharCode(*page, code)) vm.ReportInstructionError("S_PUSHBACK2", "%s", kStoreFailed);
}

void Exec_S_POPBACK(CTolvaVM& vm) {
  const int32_t slot = vm.Pop();
  const int32_t holder = vm.Pop();
  VMPage* page = FindStringInSlot(vm, "S_POPBACK", holder, slot, SlotMessages::kEdit);
  if (page != nullptr) RemoveLastChar(*page);
}

void Exec_S_POPBACK2(CTolvaVM& vm) {
  const int32_t number = vm.Pop();
  VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportInstructionError("S_POPBACK2", kEditPageMissing, number);
    return;
  }
  RemoveLastChar(*page);
}

void Exec_S_ERASE(CTolvaVM& vm) {
  vm.Pop();  // x: unused
  const int32_t index = vm.Pop();
  const int32_t slot = vm.Pop();
  const int32_t holder = vm.Pop();
  VMPage* page = FindStringInSlot(vm, "S_ERASE", holder, slot, SlotMessages::kEdit);
  if (page != nullptr) page->EraseChar(index);
}

void Exec_S_ERASE2(CTolvaVM& vm) {
  vm.Pop();  // x: unused
  const int32_t index = vm.Pop();
  const int32_t number = vm.Pop();
  VMPage* page = FindString(vm, number);
  if (page == nullptr) {
    vm.ReportInstructionError("S_ERASE2", kEditPageMissing, number);
    return;
  }
  page->EraseChar(index);
}

}  // namespace trov3vm
