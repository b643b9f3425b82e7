// The value editor as the variable viewer's page calls it: a row's slot named by
// plain numbers, so the page's unit needs none of the editor's own records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vm/program/debug_info.h"

namespace dpvariable {

// Slot `slot` of `page` holds a value of VM type `type`; slot -1 names the string
// page `page` itself (a row of the page list).
struct EditSlot {
  int32_t type = 0;
  int32_t page = -1;
  int32_t slot = -1;
};

// The edit box's first text (Shift-JIS); none for a type that is not edited or a
// value that cannot be read.
std::optional<std::string> EditTextOf(IVMDebugPage3& pages, const EditSlot& target);
// True when the typed text (Shift-JIS) was written.
bool WriteEditText(IVMDebugPage3& pages, const EditSlot& target, std::string_view text);

}  // namespace dpvariable
