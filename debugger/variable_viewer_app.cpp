#include "debugger/variable_viewer_app.h"

#include "common/main_system.h"
#include "debugger/message_texts.h"
#include "debugger/variable_source.h"
#include "debugger/web_api.h"
#include "vm/exec/vm_interfaces.h"

namespace dpvariable {

namespace msg = messages::debugger;

namespace {

constexpr char kWindowName[] = "dpvariable";

template <class T>
T* QueryVMFace(IVM* vm, const common::GUID& guid) {
  return static_cast<T*>(vm->QueryInterface(&guid));
}

}  // namespace

CApp::CApp(void* moduleInstance) : moduleInstance_(moduleInstance) {}

// The shell closes the window before its last release; the faces are borrowed.
CApp::~CApp() = default;

bool CApp::Initialize(ITolvaDebug* host) {
  mainSystem_ = host != nullptr
                    ? static_cast<IMainSystem*>(host->QueryInterface(&common::kMainSystemGuid))
                    : nullptr;
  if (mainSystem_ == nullptr) return false;
  auto* ini = static_cast<startup::ITrov0Ini*>(mainSystem_->QueryInterface(&common::kTrov0IniGuid));
  if (ini == nullptr) return false;
  const char* codeName = ini->CodeName();
  debugFileName_ = DebugVPathFor(codeName != nullptr ? codeName : "");
  return BindVMInterfaces();
}

bool CApp::BindVMInterfaces() {
  IVM* vm = static_cast<IVM*>(mainSystem_->QueryInterface(&common::kVMGuid));
  if (vm == nullptr) return false;
  auto* control = QueryVMFace<IVMDebug>(vm, trov3vm::kVMDebugGuid);
  if (control == nullptr) return false;
  auto* pages = QueryVMFace<IVMDebugPage3>(vm, trov3vm::kVMDebugPage3Guid);
  if (pages == nullptr) return false;
  auto* symbols = QueryVMFace<IVMDebugTvbFile>(vm, trov3vm::kVMDebugTvbFileGuid);
  if (symbols == nullptr) return false;
  control_ = control;
  source_.Bind({pages, symbols});
  return true;
}

bool CApp::OpenWindow() {
  return debugger::OpenWebWindow(kWindowName, false);
}

bool CApp::CloseWindow() {
  return debugger::CloseWebWindow(kWindowName);
}

const char* CApp::GetMenuName() {
  return msg::kVarMenuName;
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
  if (!source_.LoadTables(debugFileName_)) return false;
  source_.Reopen();
  return true;
}

}  // namespace dpvariable
