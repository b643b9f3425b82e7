/*
 * Turns the value behind a viewer row into text for editing and writes typed text back into the
 * VM's pages. Both directions branch on the target's type: a string resolves to a whole page
 * through StringMemory, while a number lives in one 4-byte slot found by SlotAddress. A target is
 * only a note of where the value was, so page and slot are checked again on each call before
 * memory is touched.
 */
#include "debugger/variable_edit.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vm/memory/page.h"
#include "vm/program/value_types.h"

namespace dpvariable {

namespace {

using trov3vm::kStringPage;
using trov3vm::VT_BOOL;
using trov3vm::VT_FLOAT;
using trov3vm::VT_INT;
using trov3vm::VT_STRING;

// Kind -1 marks a freed page. The range test comes first so that GetPageKind is asked only about
// page numbers that exist.
IMemory* LiveMemory(IVMDebugPage3& pages, int32_t page) {
  if (page < 0 || page >= pages.GetNumofPage() || pages.GetPageKind(page) == -1) return nullptr;
  return pages.GetPageMemory(page);
}

// Where slot `slot` lies in the page's data, or null.
uint8_t* SlotAddress(IVMDebugPage3& pages, int32_t page, int32_t slot) {
  IMemory* memory = LiveMemory(pages, page);
  // Slots are 4 bytes, so a partial one at the end is out of reach: 10 bytes of data give slots 0
  // and 1, and slot 2 yields null.
  if (memory == nullptr || slot < 0 || slot >= memory->GetSize() / 4) return nullptr;
  uint8_t* data = memory->GetData();
  return data != nullptr ? data + static_cast<size_t>(slot) * 4 : nullptr;
}

// Freed pages keep no slot the viewer may touch.
bool ReadLiveSlot(IVMDebugPage3& pages, int32_t page, int32_t slot, int32_t& value) {
  return SlotAddress(pages, page, slot) != nullptr && ReadSlot(&pages, page, slot, value);
}

// The string page a target names: the page-list row's own page, else the page
// number its slot holds now.
IMemory* StringMemory(IVMDebugPage3& pages, const EditTarget& target) {
  int32_t page = target.value;
  if (target.page != -1) {
    // The read overwrites `page`, so the value noted in the target is not used for a string held
    // in a slot.
    if (!ReadLiveSlot(pages, target.page, target.slot, page)) return nullptr;
  }
  if (page < 0 || page >= pages.GetNumofPage() || pages.GetPageKind(page) != kStringPage) {
    return nullptr;
  }
  return pages.GetPageMemory(page);
}

std::string_view SkipBlanksAndPlus(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  text.remove_prefix(at);
  // from_chars takes no "+"; "+-1" stays unparsed as "%d" leaves it.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

// The number at the start of the text after blanks, as "%d" / "%f" read it; a
// number the slot cannot hold is no number.
std::optional<int32_t> ParseInt(std::string_view text) {
  text = SkipBlanksAndPlus(text);
  // Parsed in 64 bits so that 3000000000 is read whole and then fails the range test. Text after
  // the digits is ignored: "12abc" gives 12.
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

// Returns the float's bit pattern, ready to store in a slot: "1" gives 0x3F800000. A number beyond
// float's range, such as "1e50", is an error here and so gives nothing.
std::optional<int32_t> ParseFloatBits(std::string_view text) {
  text = SkipBlanksAndPlus(text);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return std::bit_cast<int32_t>(value);
}

}  // namespace

std::optional<std::string> InitialEditText(IVMDebugPage3& pages, const EditTarget& target) {
  if (!target.valid) return std::nullopt;
  char text[64];
  if (target.type == VT_STRING) {
    IMemory* memory = StringMemory(pages, target);
    if (memory == nullptr) return std::nullopt;
    const char* data = reinterpret_cast<const char*>(memory->GetData());
    if (data == nullptr) return std::string();
    // The view is bounded by the page's size because the data may hold no NUL; find then returns
    // npos and substr keeps all the bytes.
    const std::string_view bytes(data, static_cast<size_t>(memory->GetSize()));
    return std::string(CutAtCharacter(bytes.substr(0, bytes.find('\0')), kMaxTextBytes));
  }
  if (target.type != VT_INT && target.type != VT_BOOL && target.type != VT_FLOAT) {
    return std::nullopt;
  }
  int32_t value = 0;
  if (!ReadLiveSlot(pages, target.page, target.slot, value)) return std::nullopt;
  if (target.type == VT_FLOAT) {
    // The longest finite result has a sign, 39 digits, the point and 6 decimals, 47 characters in
    // all, so it fits the 64 bytes.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(std::bit_cast<float>(value)));
  } else {
    std::snprintf(text, sizeof text, "%d", value);
  }
  return std::string(text);
}

EditResult ApplyEdit(IVMDebugPage3& pages, const EditTarget& target, std::string_view text) {
  if (text.empty()) return EditResult::kUnchanged;
  if (!target.valid) return EditResult::kRefused;
  if (target.type == VT_STRING) {
    IMemory* memory = StringMemory(pages, target);
    const std::string_view typed =
        CutAtCharacter(text.substr(0, text.find('\0')), kMaxTypedTextBytes);
    if (memory == nullptr || !memory->Reset(static_cast<int32_t>(typed.size() + 1))) {
      return EditResult::kRefused;
    }
    // The data pointer is fetched after Reset, since resizing may move the buffer.
    std::memcpy(memory->GetData(), typed.data(), typed.size());
    memory->GetData()[typed.size()] = 0;
    return EditResult::kWritten;
  }
  std::optional<int32_t> value;
  if (target.type == VT_INT || target.type == VT_BOOL) {
    value = ParseInt(text);
  } else if (target.type == VT_FLOAT) {
    value = ParseFloatBits(text);
  }
  uint8_t* at = SlotAddress(pages, target.page, target.slot);
  // A type other than int, bool or float leaves `value` empty, so it is refused here together with
  // text that is no number.
  if (!value || at == nullptr) return EditResult::kRefused;
  std::memcpy(at, &*value, sizeof *value);
  return EditResult::kWritten;
}

}  // namespace dpvariable
