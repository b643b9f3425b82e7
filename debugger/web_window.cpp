/*
 * Shared behaviour of the debugger windows: user actions go in, and the window's state comes out
 * as JSON for its page. Open, Close, Command, Input and Dialog each do the common checks and
 * bookkeeping on the menu, panes and dialog, then hand over to the matching On... hook, whose
 * answer becomes the result. Resize only stores the page's grid, which later decides how many rows
 * scrolling and State work with. State gathers the shared fields first and lets AddState finish
 * them.
 */
#include "debugger/web_window.h"

#include <algorithm>
#include <utility>

#include "debugger/kit_layout.h"
#include "platform/text.h"

namespace debugger {

namespace {

Json ItemState(const CWebWindow::MenuItem& item) {
  return {
      {"id", item.id}, {"text", item.text}, {"enabled", item.enabled}, {"checked", item.checked}};
}

}  // namespace

std::string Utf8(std::string_view sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

Json PopupItem(int32_t id, std::string_view sjis) {
  return {{"id", id}, {"text", Utf8(sjis)}};
}

Json SeparatorItem() {
  return {{"text", "-"}};
}

// A plain text row is wrapped into an object first, since only an object can take the extra keys;
// a row that is one already keeps its other colours.
void MarkHoverRow(Json& row, Rgb bg) {
  if (!row.is_object()) row = {{"text", row}};
  row["bg"] = ColourText(bg);
  row["hover"] = true;
}

Json PlacementState(const Placement& placement) {
  return {{"x", placement.x}, {"y", placement.y}, {"w", placement.width}, {"h", placement.height}};
}

Json PlacementState(const FramePlacement& frame) {
  if (frame.positioned) return PlacementState(frame.placement);
  return {{"w", frame.placement.width}, {"h", frame.placement.height}};
}

void ScrollPane(Pane& pane, int32_t notches, int32_t page) {
  // Capped before the cast, so a huge row count cannot turn negative.
  const int32_t count = static_cast<int32_t>(std::min<size_t>(pane.rows.size(), INT32_MAX));
  // Summed in 64 bits, as the notches come from the page and a large number would overflow 32.
  // From row 10, -2 notches ask for row 4; ClampScroll then has the last word.
  pane.first =
      ClampScroll(int64_t{pane.first} + int64_t{notches} * kRowsPerWheelNotch, count, page);
}

Pane* CWebWindow::FindPane(std::string_view name) {
  auto it = panes_.find(name);
  return it == panes_.end() ? nullptr : &it->second;
}

CWebWindow::MenuItem* CWebWindow::FindItem(int32_t id) {
  return const_cast<MenuItem*>(std::as_const(*this).FindItem(id));
}

// A linear search in menu order: with duplicate ids the first item wins.
const CWebWindow::MenuItem* CWebWindow::FindItem(int32_t id) const {
  const auto item =
      std::find_if(menu_.begin(), menu_.end(), [id](const MenuItem& m) { return m.id == id; });
  return item != menu_.end() ? &*item : nullptr;
}

Json CWebWindow::MenuGroups(std::initializer_list<MenuGroup> groups) const {
  Json bar = Json::array();
  for (const MenuGroup& group : groups) {
    Json items = Json::array();
    if (!group.heading.empty())
      items.push_back({{"text", Utf8(group.heading)}, {"enabled", false}});
    for (int32_t id : group.ids) {
      // Tested before the lookup, so a menu item with id 0 could never appear in a group.
      if (id == kMenuSeparator) {
        items.push_back(SeparatorItem());
      } else if (const MenuItem* item = FindItem(id)) {
        items.push_back(ItemState(*item));
      }
    }
    bar.push_back({{"text", Utf8(group.title)}, {"items", std::move(items)}});
  }
  return bar;
}

// A command without a menu item gets an enabled button, in step with Command, which refuses only
// items it finds disabled.
Json CWebWindow::ToolButton(int32_t id, std::string_view sjisTip) const {
  const MenuItem* item = FindItem(id);
  const std::string tip = Utf8(sjisTip);
  return {{"id", id}, {"text", tip}, {"tip", tip}, {"enabled", item == nullptr || item->enabled}};
}

// Width and height are zero until a page reports them, and Resize checks only the grid, so an
// unusable size is caught here and never stored.
std::optional<Placement> CWebWindow::PagePlacement() const {
  const PageGeometry& g = geometry_;
  if (!g.own || g.width <= 0 || g.height <= 0) return std::nullopt;
  return Placement{g.x, g.y, g.width, g.height};
}

void CWebWindow::StoreFramePlacement(std::string_view key, const PlacementNames& names) const {
  if (const std::optional<Placement> placement = PagePlacement())
    StorePlacement(key, *placement, names);
}

bool CWebWindow::TakeChange() {
  return std::exchange(changed_, false);
}

int32_t CWebWindow::VisibleRows() const {
  return std::max(geometry_.rows, 1);
}

// The flag is set only after OnOpen agrees, so a refused open leaves it as it was.
bool CWebWindow::Open(Json& reply) {
  if (!OnOpen(reply)) return false;
  open_ = true;
  return true;
}

bool CWebWindow::Close(Json& reply) {
  // Whatever the window answers, nothing of it stays open: it opens again.
  const bool ok = OnClose(reply);
  open_ = false;
  dialog_.reset();
  return ok;
}

// An id missing from the menu still reaches OnCommand, which must decide on it.
bool CWebWindow::Command(int32_t id, Json& reply) {
  const MenuItem* item = FindItem(id);
  if (item != nullptr && !item->enabled) return false;
  return OnCommand(id, reply);
}

bool CWebWindow::Input(const InputEvent& event, Json& reply) {
  Pane* pane = FindPane(event.pane);
  if (pane == nullptr) return false;
  const int32_t count = static_cast<int32_t>(pane->rows.size());
  switch (event.kind) {
    case InputKind::kWheel:
      ScrollPane(*pane, event.row, VisibleRows());
      break;
    case InputKind::kClick:
    case InputKind::kRightClick:
    case InputKind::kDoubleClick: {
      // Tabs lie side by side, so the column picks one; rows are picked by the row. With 5
      // entries, 0 to 4 are accepted; anything else is refused before the selection changes or
      // OnInput runs.
      const int32_t index = pane->tabs ? event.col : event.row;
      if (index < 0 || index >= count) return false;
      pane->selected = index;
      break;
    }
    // Other kinds pass with their cells unchecked, so OnInput must test the range before indexing
    // rows.
    default:
      break;
  }
  return OnInput(event, *pane, reply);
}

bool CWebWindow::Dialog(const DialogAnswer& answer, Json& reply) {
  if (!dialog_) return false;
  // Taken out and cleared before the hook runs, so OnDialog can call ShowDialog for a follow-up
  // without it being wiped afterwards.
  const OpenDialog dialog = std::move(*dialog_);
  dialog_.reset();
  return OnDialog(dialog, answer, reply);
}

bool CWebWindow::Resize(const PageGeometry& geometry) {
  if (geometry.rows <= 0 || geometry.cols <= 0) return false;
  geometry_ = geometry;
  return true;
}

Json CWebWindow::State() {
  Json state = {{"open", open_}, {"title", title_}};
  Json menu = Json::array();
  for (const MenuItem& item : menu_) menu.push_back(ItemState(item));
  state["menu"] = std::move(menu);
  state["status"] = status_;
  Json panes = Json::object();
  for (auto& [name, pane] : panes_) {
    const int32_t count = static_cast<int32_t>(pane.rows.size());
    Json rows = Json::array();
    if (pane.tabs) {
      rows = pane.rows;
    } else {
      // If rows were removed since the last scroll, the start is held to the count and the list
      // comes out empty rather than reading past the end. With 100 rows, first 95 and 40 visible,
      // rows 95 to 99 are sent.
      const int32_t first = std::clamp(pane.first, 0, count);
      const int32_t last = std::min<int64_t>(int64_t{first} + VisibleRows(), count);
      for (int32_t i = first; i < last; ++i) rows.push_back(pane.rows[static_cast<size_t>(i)]);
    }
    Json entry = {{"rows", std::move(rows)},
                  {"first", pane.first},
                  {"count", count},
                  {"selected", pane.selected}};
    if (pane.tabs) {
      // A lone tab is the selected one.
      const int32_t tab = count == 1 ? 0 : pane.selected;
      entry["tab"] = tab;
      // The strip named "tabs" also gives its choice at the top level of the state.
      if (name == "tabs") state["tab"] = tab;
    }
    panes[name] = std::move(entry);
  }
  state["panes"] = std::move(panes);
  if (Json placement = StoredPlacement(); !placement.is_null())
    state["placement"] = std::move(placement);
  if (dialog_) {
    Json buttons = Json::array();
    for (const auto& [id, text] : dialog_->buttons) buttons.push_back({{"id", id}, {"text", text}});
    state["dialog"] = {{"id", dialog_->id}, {"texts", dialog_->texts}, {"buttons", buttons}};
  }
  // Runs last, so a window can replace shared fields as well as add its own.
  AddState(state);
  return state;
}

bool CWebWindow::Image(std::string_view, std::string&) {
  return false;
}

bool CWebWindow::OnOpen(Json&) {
  return true;
}

bool CWebWindow::OnClose(Json&) {
  return true;
}

// Refuses by default, unlike the other hooks: a window accepts only commands it handles itself.
bool CWebWindow::OnCommand(int32_t, Json&) {
  return false;
}

bool CWebWindow::OnInput(const InputEvent&, Pane&, Json&) {
  return true;
}

bool CWebWindow::OnDialog(const OpenDialog&, const DialogAnswer&, Json&) {
  return true;
}

void CWebWindow::AddState(Json&) {}

}  // namespace debugger
