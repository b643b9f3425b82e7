// A menu as data: SDL has no menu bar, so the window's menu is shown as a GTK popup
// (platform::ShowPopupMenu) and commands keep their numbers. Items are addressed by
// position, as the shell inserts them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trov0 {

class CMenu {
 public:
  struct Item {
    std::string text;  // Shift-JIS, "&" marks the access key
    int32_t command = 0;
    std::shared_ptr<CMenu> submenu;  // null for a command item
    bool grayed = false;             // shown but not chosen
  };

  // Inserts before `position`; a position past the end appends. False for a
  // negative position.
  bool InsertItem(int32_t position, Item item);
  bool RemoveItem(int32_t position);
  int32_t GetItemCount() const { return static_cast<int32_t>(items_.size()); }
  // Null outside the list.
  const Item* GetItem(int32_t position) const;
  // The submenu at the position; null when none or outside the list.
  CMenu* GetSubmenu(int32_t position) const;
  // The item with that command number, searched through submenus; null when none.
  const Item* FindCommand(int32_t command) const;
  Item* FindCommand(int32_t command);

 private:
  std::vector<Item> items_;
};

// The window commands by number, as the menu, the accelerators and injected
// commands carry them.
inline constexpr int32_t kCmdSaveScreenshot = 40001;
inline constexpr int32_t kCmdBackToTitle = 40002;
inline constexpr int32_t kCmdExit = 40003;
inline constexpr int32_t kCmdVersion = 40004;
inline constexpr int32_t kCmdToggleFullScreen = 40005;
inline constexpr int32_t kCmdFirstDebugPlugin = 40010;
inline constexpr int32_t kCmdLastDebugPlugin = 40019;
inline constexpr int32_t kCmdAltEnter = 40020;
inline constexpr int32_t kCmdAltR = 40021;
inline constexpr int32_t kCmdAltS = 40022;
inline constexpr int32_t kCmdManual = 40106;
inline constexpr int32_t kCmdResetPlacement = 40112;

// Menu 101: the System and Help popups. A separator is an item without text,
// command or submenu.
CMenu MakeMainMenu();

// Run whenever the menu is attached: item 40005, when there is one, names the
// mode to switch to; the manual item is greyed when there is no manual.
void PrepareMenu(CMenu& menu, bool fullScreen, bool manualExists);

}  // namespace trov0
