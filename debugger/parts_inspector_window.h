// The parts inspector's page, /dpparts/: the frame "ﾊﾟｰﾂﾃﾞﾊﾞｯｶﾞ" with its menu and
// status bar, the tab strip "ﾊﾟｰﾂ" (the parts list over the selected part's listing
// and children) and "ｽﾌﾟﾗｲﾄ" (the thumbnail over the sprite list), and the zoomed
// view beside them. Every 33 ms its tick reads the engines; it never changes them.
#pragma once

#include <cstdint>
#include <memory>

#include "debugger/web_window.h"
#include "debugger/window_settings.h"

namespace dpparts {

// The commands of the window, by their menu numbers.
enum PartsCommand : int32_t {
  kCmdExit = 40094,
  kCmdColumns = 40095,
  kCmdViewBackground = 40098,
  kCmdThumbnailColour = 40099,
  kCmdHideInvisibleSprites = 40100,
  kCmdHideInvisibleParts = 40101,
};

enum PartsTab : int32_t { kTabParts = 0, kTabSprites = 1 };

// The dialogs, by their ids in the state.
enum PartsDialog : int32_t {
  kColumnsDialog = 132,
  kViewColourDialog = 1,
  kThumbnailColourDialog = 2,
};

inline constexpr int32_t kPartsRefreshMs = 33;
inline constexpr debugger::Placement kDefaultPartsPlacement{100, 100, 800, 600};
// "CMainWindowWindowPosX", "...PosY", "...Width", "...Height"; defaults where missing.
debugger::Placement LoadPartsPlacement();

std::unique_ptr<debugger::IWebWindow> MakePartsInspectorWindow();

}  // namespace dpparts
