// Typing a new value for a leaf of the variable viewer (int, float, bool or
// string) and writing it straight into the VM's page. Reference counts are never
// touched; anything out of range or freed is refused, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vm/program/debug_info.h"

namespace dpvariable {

// Texts shown or typed are held to this many bytes, cut before a character that
// would cross it.
inline constexpr size_t kMaxValueTextBytes = 1023;
// What the edit box passes on.
inline constexpr size_t kMaxTypedTextBytes = 2047;

// The longest start of `text` of at most `maxBytes` bytes that ends on a character
// boundary (Shift-JIS: a lead byte 0x81-0x9F or 0xE0-0xFF takes the next byte).
std::string_view CutAtCharacter(std::string_view text, size_t maxBytes);

// The value behind a row: slot `slot` of page `page` holding a value of VM type
// `type`. A row of the page list names a string page itself: slot -1, type 12.
struct EditTarget {
  int32_t type = 0;
  int32_t page = -1;
  int32_t slot = -1;
};

// Slot `slot` of page `page` when the page is live and the slot lies inside its
// data.
std::optional<int32_t> ReadSlot(IVMDebugPage3& pages, int32_t page, int32_t slot);

// The edit box's first text: "%d" for int and bool, "%f" for float, the string
// page's text (up to its first NUL, cut to kMaxValueTextBytes) for a string;
// nothing for any other type, a freed page or a slot past the data.
std::optional<std::string> InitialEditText(IVMDebugPage3& pages, const EditTarget& target);

enum class EditResult {
  kWritten,
  kUnchanged,  // empty text (the dialog's cancel)
  kRefused,    // not a number, a type not edited, a freed page, a slot past the data
};

// Writes the typed text: "%d" for int and bool, "%f" for float (its bits), and for
// a string the page's memory reset to length + 1 bytes holding the text and its
// NUL (the text cut to kMaxTypedTextBytes first).
EditResult ApplyEdit(IVMDebugPage3& pages, const EditTarget& target, std::string_view text);

}  // namespace dpvariable
