#include "debugger/plugin_app.h"

#include "common/main_system.h"
#include "debugger/web_api.h"
#include "vm/exec/vm_interfaces.h"

namespace debugger {

bool CVmPluginApp::Initialize(ITolvaDebug* host) {
  mainSystem_ = host != nullptr
                    ? static_cast<IMainSystem*>(host->QueryInterface(&common::kMainSystemGuid))
                    : nullptr;
  if (mainSystem_ == nullptr) return false;
  auto* ini = static_cast<startup::ITrov0Ini*>(mainSystem_->QueryInterface(&common::kTrov0IniGuid));
  if (ini == nullptr) return false;
  const char* codeName = ini->CodeName();
  debugFileName_ = DebugFileFor(codeName != nullptr ? codeName : "");
  return BindHost();
}

bool CVmPluginApp::OpenWindow() {
  return OpenWebWindow(WindowName(), false);
}

bool CVmPluginApp::CloseWindow() {
  const bool closed = CloseWebWindow(WindowName());
  ForgetVm();
  return closed;
}

void* CVmPluginApp::QueryVmFace(const common::GUID& guid) const {
  auto* vm = mainSystem_ != nullptr
                 ? static_cast<IVM*>(mainSystem_->QueryInterface(&common::kVMGuid))
                 : nullptr;
  return vm != nullptr ? vm->QueryInterface(&guid) : nullptr;
}

}  // namespace debugger
