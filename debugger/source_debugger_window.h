// The source debugger's page: frame, menu, toolbar, status bar, the tab strip of
// files, functions, methods and the function stack, the source view and the
// breakpoint list. It draws what the plug-in's engine holds and sends the user's
// commands to it; the plug-in is found afresh on every call (null: nothing opens).
#pragma once

#include <memory>

#include "debugger/web_window.h"

namespace dpanalysis {

// The commands of the window, by their menu numbers.
enum Command : int32_t {
  kCmdClose = 40003,
  kCmdToggleSourceShown = 40034,
  kCmdExport = 40035,
  kCmdPause = 40036,
  kCmdResume = 40037,
  kCmdStep = 40038,
  kCmdLineStep = 40039,
  kCmdLineStepSkipSystem = 40041,
  kCmdRunToFunctionEnd = 40043,
  kCmdNextLine = 40045,
  kCmdNextLineSkipSystem = 40047,
  kCmdToggleBreakpoint = 40049,
  kCmdDeleteAllBreakpoints = 40051,
  kCmdInsertAndRun = 40052,
  kCmdFontLarge = 40055,
  kCmdFontMedium = 40056,
  kCmdFontSmall = 40057,
  kCmdToggleBreakpointEnabled = 40060,
  kCmdDeleteBreakpoint = 40061,
  kCmdOpenInIde = 40203,
};

// The tabs of the workspace strip, in their order.
enum Tab : int32_t { kTabFiles = 0, kTabFunctions = 1, kTabMethods = 2, kTabStack = 3 };

// Where the window keeps its settings (font size, placement).
inline constexpr char kSettingsKey[] =
    "HKEY_CURRENT_USER\\Software\\Rozevuzor\\Trov2IDE\\DPAnalysis";

std::unique_ptr<debugger::IWebWindow> MakeSourceDebuggerWindow();

}  // namespace dpanalysis
