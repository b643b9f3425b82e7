#include "app/menu.h"

#include <algorithm>

namespace trov0 {

bool CMenu::InsertItem(int32_t position, Item item) {
  if (position < 0) return false;
  const size_t at = std::min(static_cast<size_t>(position), items_.size());
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
  return true;
}

bool CMenu::RemoveItem(int32_t position) {
  if (position < 0 || position >= GetItemCount()) return false;
  items_.erase(items_.begin() + position);
  return true;
}

const CMenu::Item* CMenu::GetItem(int32_t position) const {
  if (position < 0 || position >= GetItemCount()) return nullptr;
  return &items_[static_cast<size_t>(position)];
}

CMenu* CMenu::GetSubmenu(int32_t position) const {
  const Item* item = GetItem(position);
  return item == nullptr ? nullptr : item->submenu.get();
}

const CMenu::Item* CMenu::FindCommand(int32_t command) const {
  for (const Item& item : items_) {
    if (item.submenu != nullptr) {
      if (const Item* found = item.submenu->FindCommand(command)) return found;
    } else if (item.command == command) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace trov0
