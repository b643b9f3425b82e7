#include "debugger/parts_inspector_app.h"

#include "debugger/message_texts.h"
#include "debugger/web_api.h"

namespace dpparts {

namespace {

constexpr char kPartsWindowName[] = "dpparts";

}  // namespace

bool DPParts::Initialize(ITolvaDebug*) {
  return true;
}

bool DPParts::OpenWindow() {
  if (!debugger::StartWebDebugger()) return true;
  debugger::IWebWindow* window = debugger::WebDebuggerApi()->Find(kPartsWindowName);
  if (window == nullptr) return true;
  debugger::Json reply;
  if (window->IsOpen()) window->Close(reply);
  window->Open(reply);
  return true;
}

bool DPParts::CloseWindow() {
  debugger::CloseWebWindow(kPartsWindowName);
  return true;
}

const char* DPParts::GetMenuName() {
  return messages::debugger::kPartsMenuName;
}

}  // namespace dpparts
