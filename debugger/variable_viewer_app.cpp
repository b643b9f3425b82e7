/*
 * Connects the variable viewer to the VM: it fetches the debug faces, lends two of them to the
 * variable source, and prepares that source when the window opens. Binding must come before
 * PrepareWindow, which refuses to run without the control face.
 */
#include "debugger/variable_viewer_app.h"

#include "debugger/message_texts.h"
#include "debugger/variable_source.h"
#include "vm/exec/vm_interfaces.h"

namespace dpvariable {

namespace msg = messages::debugger;

CApp::CApp(void* moduleInstance) : CVmPluginApp(moduleInstance, "dpvariable", msg::kVarMenuName) {}

std::string CApp::DebugFileFor(std::string_view codeName) const {
  return DebugVPathFor(codeName);
}

bool CApp::BindHost() {
  auto* control = VmFace<IVMDebug>(trov3vm::kVMDebugGuid);
  auto* pages = VmFace<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid);
  auto* symbols = VmFace<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid);
  // All three faces are tested before any is stored, so a failed bind changes nothing.
  if (control == nullptr || pages == nullptr || symbols == nullptr) return false;
  control_ = control;
  source_.Bind({pages, symbols});
  return true;
}

void CApp::ForgetVm() {
  control_ = nullptr;
  // Empty faces keep the source from reaching the VM; its loaded folders stay.
  source_.Bind({});
}

CVarView& CApp::View(ViewKind kind) {
  switch (kind) {
    case ViewKind::kPages:
      return pageList_;
    case ViewKind::kGlobals:
      return globals_;
    case ViewKind::kCurrent:
      return current_;
    case ViewKind::kStack:
      return stack_;
    case ViewKind::kDetail:
      break;
  }
  return detail_;
}

bool CApp::PrepareWindow() {
  if (control_ == nullptr) return false;
  if (!source_.LoadTables(DebugFileName())) return false;
  // Must follow LoadTables, because the folders decide which globals get a row.
  source_.Reopen();
  return true;
}

}  // namespace dpvariable
