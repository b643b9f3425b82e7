// A menu as data: SDL has no menu bar, so the window draws its own and commands
// keep their numbers. Items are addressed by position, as the shell inserts them.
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

 private:
  std::vector<Item> items_;
};

}  // namespace trov0
