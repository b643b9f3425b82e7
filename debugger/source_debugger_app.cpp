/*
 * Ties the debugging engine to the interfaces of the VM being run. PrepareWindow binds them,
 * installs the engine as trace callback and loads the debug file; the engine's stop handler raises
 * a flag that TakeStop reads and clears. ForgetVm drops the VM pointers, so the next PrepareWindow
 * binds afresh.
 */
#include "debugger/source_debugger_app.h"

#include "common/path.h"
#include "debugger/message_texts.h"
#include "platform/process/ide_link.h"
#include "vm/exec/vm_interfaces.h"

namespace dpanalysis {

namespace msg = messages::debugger;

CApp::CApp(void* moduleInstance)
    : CVmPluginApp(moduleInstance, "dpanalysis", msg::kDebuggerMenuName) {
  engine_.SetStopHandler([this] { stopped_ = true; });
}

std::string CApp::DebugFileFor(std::string_view codeName) const {
  return common::RemoveExtension(codeName) + ".DebugA";
}

bool CApp::PrepareWindow() {
  auto* control = VmFace<IVMDebug>(trov3vm::kVMDebugGuid);
  auto* setter = VmFace<IVMSetTraceCallback>(trov3vm::kVMSetTraceCallbackGuid);
  auto* pages = VmFace<IVMDebugPage3>(trov3vm::kVMDebugPage3Guid);
  auto* symbols = VmFace<IVMDebugTvbFile>(trov3vm::kVMDebugTvbFileGuid);
  if (control == nullptr || setter == nullptr || pages == nullptr || symbols == nullptr)
    return false;
  // The trace-address interface is fetched after the null check because it is optional: its
  // absence does not keep the window from opening.
  engine_.Attach(control, pages, symbols,
                 VmFace<IVMTraceAddresses>(trov3vm::kVMTraceAddressesGuid));
  faces_ = {VmFace<IVMGlobal>(trov3vm::kVMGlobalGuid), pages, symbols};
  // Reopening on the same VM skips the installation; ForgetVm clears traceSetter_, which forces it
  // again.
  if (traceSetter_ != setter) {
    setter->Set(&engine_);
    traceSetter_ = setter;
  }
  stopped_ = false;
  return engine_.LoadFile(DebugFileName());
}

void CApp::ForgetVm() {
  engine_.Attach(nullptr, nullptr, nullptr);
  faces_ = {};
  traceSetter_ = nullptr;
}

bool CApp::TakeStop() {
  const bool stopped = stopped_;
  stopped_ = false;
  return stopped;
}

bool CApp::OpenInIde(int32_t file, int32_t line) const {
  const char* name = engine_.Info().SourceFileName(file);
  if (name == nullptr || !platform::HasIde()) return false;
  return platform::SendToIde(platform::kIdeOpenFile, static_cast<uint32_t>(line), name);
}

}  // namespace dpanalysis
