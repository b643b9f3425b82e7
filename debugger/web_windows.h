// The debugger's windows, in the menu's order: each with the plug-in whose menu name
// titles its link (none for the script's log window, which has no menu entry) and
// the maker of its window. The one place that knows every window, so that the web
// API does not include the windows that open themselves through it.
#pragma once

#include <memory>
#include <span>

#include "common/debug_plugin.h"
#include "debugger/web_window.h"

namespace debugger {

struct WebWindowKind {
  const char* name;
  ITolvaDebugPlugin* (*plugin)();
  std::unique_ptr<IWebWindow> (*make)();
};

std::span<const WebWindowKind> WebWindowKinds();

}  // namespace debugger
