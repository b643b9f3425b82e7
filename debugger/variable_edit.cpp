#include "debugger/variable_edit.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/sjis.h"

namespace dpvariable {

namespace {

constexpr int32_t kTypeInt = 10;
constexpr int32_t kTypeFloat = 11;
constexpr int32_t kTypeString = 12;
constexpr int32_t kTypeBool = 47;
constexpr int32_t kStringPageKind = 2;

IMemory* LiveMemory(IVMDebugPage3& pages, int32_t page) {
  if (page < 0 || page >= pages.GetNumofPage() || pages.GetPageKind(page) == -1) return nullptr;
  return pages.GetPageMemory(page);
}

// Where slot `slot` lies in the page's data, or null.
uint8_t* SlotAddress(IVMDebugPage3& pages, int32_t page, int32_t slot) {
  IMemory* memory = LiveMemory(pages, page);
  if (memory == nullptr || slot < 0 || slot >= memory->GetSize() / 4) return nullptr;
  uint8_t* data = memory->GetData();
  return data != nullptr ? data + static_cast<size_t>(slot) * 4 : nullptr;
}

// The string page a target names: the page itself for a page-list row, else the
// page number its slot holds.
IMemory* StringMemory(IVMDebugPage3& pages, const EditTarget& target) {
  int32_t page = target.page;
  if (target.slot != -1) {
    const std::optional<int32_t> value = ReadSlot(pages, target.page, target.slot);
    if (!value) return nullptr;
    page = *value;
  }
  if (page < 0 || page >= pages.GetNumofPage() || pages.GetPageKind(page) != kStringPageKind) {
    return nullptr;
  }
  return pages.GetPageMemory(page);
}

// The number at the start of `text` after blanks, as "%d" / "%f" read it; a number
// the slot cannot hold is no number.
std::string_view SkipBlanksAndPlus(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  text.remove_prefix(at);
  // from_chars takes no "+"; "+-1" stays unparsed as "%d" leaves it.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  return text;
}

std::optional<int32_t> ParseInt(std::string_view text) {
  text = SkipBlanksAndPlus(text);
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

std::optional<int32_t> ParseFloatBits(std::string_view text) {
  text = SkipBlanksAndPlus(text);
  float value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return std::nullopt;
  return std::bit_cast<int32_t>(value);
}

}  // namespace

std::string_view CutAtCharacter(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + platform::sjis::CharLength(text, end);
    if (next > maxBytes) break;
    end = next;
  }
  return text.substr(0, end);
}

std::optional<int32_t> ReadSlot(IVMDebugPage3& pages, int32_t page, int32_t slot) {
  const uint8_t* at = SlotAddress(pages, page, slot);
  if (at == nullptr) return std::nullopt;
  int32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

std::optional<std::string> InitialEditText(IVMDebugPage3& pages, const EditTarget& target) {
  char text[64];
  if (target.type == kTypeString) {
    IMemory* memory = StringMemory(pages, target);
    if (memory == nullptr) return std::nullopt;
    const char* data = reinterpret_cast<const char*>(memory->GetData());
    if (data == nullptr) return std::string();
    const std::string_view bytes(data, static_cast<size_t>(memory->GetSize()));
    return std::string(CutAtCharacter(bytes.substr(0, bytes.find('\0')), kMaxValueTextBytes));
  }
  if (target.type != kTypeInt && target.type != kTypeBool && target.type != kTypeFloat) {
    return std::nullopt;
  }
  const std::optional<int32_t> value = ReadSlot(pages, target.page, target.slot);
  if (!value) return std::nullopt;
  if (target.type == kTypeFloat) {
    std::snprintf(text, sizeof text, "%f", static_cast<double>(std::bit_cast<float>(*value)));
  } else {
    std::snprintf(text, sizeof text, "%d", *value);
  }
  return std::string(text);
}

EditResult ApplyEdit(IVMDebugPage3& pages, const EditTarget& target, std::string_view text) {
  if (text.empty()) return EditResult::kUnchanged;
  if (target.type == kTypeString) {
    IMemory* memory = StringMemory(pages, target);
    const std::string_view typed =
        CutAtCharacter(text.substr(0, text.find('\0')), kMaxTypedTextBytes);
    if (memory == nullptr || !memory->Reset(static_cast<int32_t>(typed.size() + 1))) {
      return EditResult::kRefused;
    }
    std::memcpy(memory->GetData(), typed.data(), typed.size());
    memory->GetData()[typed.size()] = 0;
    return EditResult::kWritten;
  }
  std::optional<int32_t> value;
  if (target.type == kTypeInt || target.type == kTypeBool) {
    value = ParseInt(text);
  } else if (target.type == kTypeFloat) {
    value = ParseFloatBits(text);
  }
  uint8_t* at = SlotAddress(pages, target.page, target.slot);
  if (!value || at == nullptr) return EditResult::kRefused;
  std::memcpy(at, &*value, sizeof *value);
  return EditResult::kWritten;
}

}  // namespace dpvariable
