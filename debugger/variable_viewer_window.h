// The variable viewer's page: frame, menu, toolbar, the folder check boxes, the tab
// strip of the page list, the globals, the current function and the function stack
// with the globals' filter, the detail view and the status bar. It draws what the
// plug-in's views hold and hands them the user's clicks; the plug-in is found
// afresh on every call (null: nothing opens).
#pragma once

#include <cstdint>
#include <memory>

#include "debugger/web_window.h"

namespace dpvariable {

// The commands of the window, by their menu numbers; 400 is a folder box's.
enum Command : int32_t {
  kCmdFolderChanged = 400,
  kCmdClose = 40003,
  kCmdFontLarge = 40055,
  kCmdFontMedium = 40056,
  kCmdFontSmall = 40057,
  kCmdSearch = 40073,
  kCmdGo = 40074,
  kCmdBreak = 40075,
  kCmdTypeNames = 40076,
  kCmdLeakCheck = 40210,
};

// The tabs of the strip, in their order.
enum Tab : int32_t { kTabRoot = 0, kTabGlobals = 1, kTabCurrent = 2, kTabStack = 3 };

// The dialogs and message boxes, and their buttons.
enum DialogId : int32_t {
  kEditDialog = 105,
  kSearchDialog = 111,
  kSearchEndBox = 1,
  kLeakReportBox = 2,
};
enum DialogButton : int32_t {
  kButtonOk = 1,
  kButtonSearchUp = 40144,
  kButtonSearchDown = 40146,
  kButtonSearchCancel = 40148,
  kButtonEditCancel = 40144,
};

// The font size; the window's other values are under the search history's key.
inline constexpr char kFontSettingsKey[] =
    "HKEY_CURRENT_USER\\Software\\Rozevuzor\\Trov3IDE\\DPVariable";

std::unique_ptr<debugger::IWebWindow> MakeVariableViewerWindow();

}  // namespace dpvariable
