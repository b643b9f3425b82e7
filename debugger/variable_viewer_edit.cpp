/*
 * Turns the page's plain slot numbers into the editor's own target record and hands it on; when
 * writing, any result other than kWritten reaches the page simply as false.
 */
#include "debugger/variable_viewer_edit.h"

#include "debugger/variable_edit.h"

namespace dpvariable {

namespace {

EditTarget EditTargetOfSlot(const EditSlot& slot) {
  EditTarget target;
  target.type = slot.type;
  target.page = slot.page;
  target.slot = slot.slot;
  return target;
}

}  // namespace

std::optional<std::string> EditTextOf(IVMDebugPage3& pages, const EditSlot& target) {
  return InitialEditText(pages, EditTargetOfSlot(target));
}

bool WriteEditText(IVMDebugPage3& pages, const EditSlot& target, std::string_view text) {
  return ApplyEdit(pages, EditTargetOfSlot(target), text) == EditResult::kWritten;
}

}  // namespace dpvariable
