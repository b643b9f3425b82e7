#include "app/menu.h"

#include <algorithm>
#include <utility>

#include "app/message_texts.h"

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

CMenu::Item* CMenu::FindCommand(int32_t command) {
  return const_cast<Item*>(std::as_const(*this).FindCommand(command));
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

namespace {

std::shared_ptr<CMenu> MakePopup(std::initializer_list<std::pair<const char*, int32_t>> items) {
  auto popup = std::make_shared<CMenu>();
  for (const auto& [text, command] : items) {
    CMenu::Item item;
    if (text != nullptr) item.text = text;
    item.command = command;
    popup->InsertItem(popup->GetItemCount(), std::move(item));
  }
  return popup;
}

}  // namespace

CMenu MakeMainMenu() {
  using namespace messages::app;
  CMenu menu;
  CMenu::Item system;
  system.text = kMenuSystem;
  system.submenu = MakePopup({{kMenuSaveScreenshot, kCmdSaveScreenshot},
                              {nullptr, 0},
                              {kMenuBackToTitle, kCmdBackToTitle},
                              {nullptr, 0},
                              {kMenuExit, kCmdExit}});
  menu.InsertItem(0, std::move(system));
  CMenu::Item help;
  help.text = kMenuHelp;
  help.submenu = MakePopup({{kMenuManual, kCmdManual}, {nullptr, 0}, {kMenuVersion, kCmdVersion}});
  menu.InsertItem(1, std::move(help));
  return menu;
}

void PrepareMenu(CMenu& menu, bool fullScreen, bool manualExists) {
  using namespace messages::app;
  if (CMenu::Item* item = menu.FindCommand(kCmdToggleFullScreen))
    item->text = fullScreen ? kMenuToWindow : kMenuToFullScreen;
  if (CMenu::Item* item = menu.FindCommand(kCmdManual)) item->grayed = !manualExists;
}

}  // namespace trov0
