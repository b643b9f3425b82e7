#include "debugger/sound_inspector_app.h"

#include "debugger/message_texts.h"
#include "debugger/web_api.h"

namespace dpsound {

CDPSoundSystem::CDPSoundSystem(void* moduleInstance)
    : CPluginApp(moduleInstance, "dpsound", messages::debugger::kSoundMenuName) {}

// The last release closes the window it left open.
CDPSoundSystem::~CDPSoundSystem() {
  CloseWindow();
}

bool CDPSoundSystem::OpenWindow() {
  return debugger::ReopenWebWindow(WindowName());
}

bool CDPSoundSystem::CloseWindow() {
  if (!debugger::WebWindowOpen(WindowName())) return false;
  debugger::CloseWebWindow(WindowName());
  return true;
}

}  // namespace dpsound
