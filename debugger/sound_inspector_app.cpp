#include "debugger/sound_inspector_app.h"

#include "debugger/message_texts.h"
#include "debugger/web_api.h"

namespace dpsound {

namespace {

constexpr char kSoundWindowName[] = "dpsound";

}  // namespace

// The last release closes the window it left open.
CDPSoundSystem::~CDPSoundSystem() {
  CloseWindow();
}

bool CDPSoundSystem::Initialize(ITolvaDebug*) {
  return true;
}

bool CDPSoundSystem::OpenWindow() {
  if (!debugger::StartWebDebugger()) return false;
  debugger::IWebWindow* window = debugger::WebDebuggerApi()->Find(kSoundWindowName);
  if (window == nullptr) return false;
  debugger::Json reply;
  if (window->IsOpen()) window->Close(reply);
  return window->Open(reply);
}

bool CDPSoundSystem::CloseWindow() {
  if (!debugger::WebDebuggerRunning()) return false;
  debugger::IWebWindow* window = debugger::WebDebuggerApi()->Find(kSoundWindowName);
  if (window == nullptr || !window->IsOpen()) return false;
  debugger::Json reply;
  window->Close(reply);
  return true;
}

const char* CDPSoundSystem::GetMenuName() {
  return messages::debugger::kSoundMenuName;
}

}  // namespace dpsound
