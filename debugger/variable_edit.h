// Typing a new value for a leaf of the variable viewer (int, float, bool or
// string) and writing it straight into the VM's page. Reference counts are never
// touched; anything out of range or freed is refused, never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "debugger/variable_rows.h"
#include "vm/program/debug_info.h"

namespace dpvariable {

// What the edit box passes on; a longer text is cut at a character boundary.
inline constexpr size_t kMaxTypedTextBytes = 2047;

// The edit box's first text for a row's EditTarget (CVarView::EditTargetOf): "%d"
// for int and bool, "%f" for float, the string page's text (up to its first NUL,
// cut to kMaxTextBytes) for a string; nothing for an invalid target, any other
// type, a freed page or a slot past the data.
std::optional<std::string> InitialEditText(IVMDebugPage3& pages, const EditTarget& target);

enum class EditResult {
  kWritten,
  kUnchanged,  // empty text (the dialog's cancel)
  kRefused,    // not a number, a type not edited, a freed page, a slot past the data
};

// Writes the typed text: "%d" for int and bool, "%f" for float (its bits), and for
// a string the page's memory reset to length + 1 bytes holding the text and its
// NUL (the text cut to kMaxTypedTextBytes first). The slot is read again here, so
// a string slot that now names another page edits that page.
EditResult ApplyEdit(IVMDebugPage3& pages, const EditTarget& target, std::string_view text);

}  // namespace dpvariable
