/*
 * Connects the plug-in's open and close commands to its web window by name; both return true
 * without looking at the outcome.
 */
#include "debugger/parts_inspector_app.h"

#include "debugger/message_texts.h"
#include "debugger/web_api.h"

namespace dpparts {

DPParts::DPParts(void* moduleInstance)
    : CPluginApp(moduleInstance, "dpparts", messages::debugger::kPartsMenuName) {}

bool DPParts::OpenWindow() {
  debugger::ReopenWebWindow(WindowName());
  return true;
}

bool DPParts::CloseWindow() {
  debugger::CloseWebWindow(WindowName());
  return true;
}

}  // namespace dpparts
