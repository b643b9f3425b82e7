#include "debugger/source_debugger_app.h"

#include "common/main_system.h"
#include "common/path.h"
#include "debugger/message_texts.h"
#include "debugger/web_api.h"
#include "platform/ide_link.h"
#include "vm/exec/vm_interfaces.h"

namespace dpanalysis {

namespace msg = messages::debugger;

namespace {

constexpr char kWindowName[] = "dpanalysis";

template <class T>
T* QueryFace(IVM* vm, const common::GUID& guid) {
  return static_cast<T*>(vm->QueryInterface(&guid));
}

}  // namespace

CApp::CApp(void* moduleInstance) : moduleInstance_(moduleInstance) {
  engine_.SetStopHandler([this] { stopped_ = true; });
}

// The shell closes the window before its last release, and the VM goes before the
// plug-in does, so nothing is left to undo here.
CApp::~CApp() = default;

bool CApp::Initialize(ITolvaDebug* host) {
  mainSystem_ = host != nullptr
                    ? static_cast<IMainSystem*>(host->QueryInterface(&common::kMainSystemGuid))
                    : nullptr;
  if (mainSystem_ == nullptr) return false;
  auto* ini = static_cast<startup::ITrov0Ini*>(mainSystem_->QueryInterface(&common::kTrov0IniGuid));
  if (ini == nullptr) return false;
  const char* codeName = ini->CodeName();
  debugFileName_ = common::RemoveExtension(codeName != nullptr ? codeName : "") + ".DebugA";
  return true;
}

bool CApp::OpenWindow() {
  return debugger::OpenWebWindow(kWindowName, false);
}

bool CApp::CloseWindow() {
  return debugger::CloseWebWindow(kWindowName);
}

const char* CApp::GetMenuName() {
  return msg::kDebuggerMenuName;
}

bool CApp::PrepareWindow() {
  IVM* vm = mainSystem_ != nullptr
                ? static_cast<IVM*>(mainSystem_->QueryInterface(&common::kVMGuid))
                : nullptr;
  if (vm == nullptr) return false;
  auto* control = QueryFace<IVMDebug>(vm, trov3vm::kVMDebugGuid);
  auto* setter = QueryFace<IVMSetTraceCallback>(vm, trov3vm::kVMSetTraceCallbackGuid);
  auto* pages = QueryFace<IVMDebugPage3>(vm, trov3vm::kVMDebugPage3Guid);
  auto* symbols = QueryFace<IVMDebugTvbFile>(vm, trov3vm::kVMDebugTvbFileGuid);
  if (control == nullptr || setter == nullptr || pages == nullptr || symbols == nullptr)
    return false;
  engine_.Attach(control, pages, symbols,
                 QueryFace<IVMTraceAddresses>(vm, trov3vm::kVMTraceAddressesGuid));
  faces_ = {QueryFace<IVMGlobal>(vm, trov3vm::kVMGlobalGuid), pages, symbols};
  if (traceSetter_ != setter) {
    setter->Set(&engine_);
    traceSetter_ = setter;
  }
  stopped_ = false;
  return engine_.LoadFile(debugFileName_);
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
