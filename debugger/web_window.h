// What the web API asks of a debugger window. A window's page is a local web page;
// the page sends what the user did and reads the window's state back as JSON. Every
// call comes on the main thread, from the message pump.
//
// A window's state: {"open","title","menu":[{"id","text","enabled","checked"}],
// "status":[...],"panes":{P:{"rows":[...],"first","count","selected"}}} plus its own
// fields; "dialog" {"id","texts","buttons"} while a dialog is open; "tab" in a pane
// that is a tab strip. Texts are UTF-8. A row is its text, or an object with its
// whole "text" and its colours; "hover" marks the row under the pointer, drawn on
// its own colour even when selected.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "debugger/kit_layout.h"
#include "debugger/window_settings.h"

namespace debugger {

using Json = nlohmann::json;

// A Shift-JIS text of the engine's as the pages show it.
std::string Utf8(std::string_view sjis);
// A popup's item {"id","text"} and its separator line.
Json PopupItem(int32_t id, std::string_view sjis);
Json SeparatorItem();
// Marks `row` (a text or a row object) as the one under the pointer, on `bg`.
void MarkHoverRow(Json& row, Rgb bg);
// A stored window placement as the pages read it: {"x","y","w","h"}; a frame without
// a position has only "w" and "h".
Json PlacementState(const Placement& placement);
Json PlacementState(const FramePlacement& frame);

// Until a page reports its grid, panes are seen in this many cells.
inline constexpr int32_t kDefaultGridRows = 40;
inline constexpr int32_t kDefaultGridCols = 120;
// Rows one wheel notch scrolls.
inline constexpr int32_t kRowsPerWheelNotch = 3;

enum class InputKind { kClick, kRightClick, kDoubleClick, kHover, kWheel, kKey, kSelect, kText };

// One thing the user did in a pane. Cells index the pane's content; a wheel's row is
// its notches (negative: towards the top); a key's col is its virtual-key code.
struct InputEvent {
  std::string pane;
  InputKind kind = InputKind::kClick;
  int32_t row = 0;
  int32_t col = 0;
  int32_t x = 0, y = 0, x2 = 0, y2 = 0;  // kSelect, in grid pixels
  std::string text;                      // kText, UTF-8
  uint32_t mods = 0;                     // kKey: held modifier keys (kMod* bits)
};

constexpr uint32_t kModShift = 1, kModCtrl = 2, kModAlt = 4, kModMeta = 8;

// The answer to the open dialog or message box: its button id and the edited text.
struct DialogAnswer {
  int32_t button = 0;
  std::string text;
};

// The page's text grid and its browser window (for the placements windows store).
// A page in a window of its own can be moved and sized; a tab cannot, so its size is
// the browser's and no placement of the window's.
struct PageGeometry {
  int32_t rows = kDefaultGridRows;
  int32_t cols = kDefaultGridCols;
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool own = true;
};

// Each call that answers a POST fills `reply` with what the window adds to "ok" (a
// popup's items, a copied text) and answers the "ok" itself: false for what the
// window does not have (an unknown pane, no open dialog, a command it lacks).
class IWebWindow {
 public:
  virtual ~IWebWindow() = default;

  virtual bool Open(Json& reply) = 0;
  // The close box. A closed window keeps nothing registered: it opens again.
  virtual bool Close(Json& reply) = 0;
  virtual bool Command(int32_t id, Json& reply) = 0;
  virtual bool Input(const InputEvent& event, Json& reply) = 0;
  virtual bool Dialog(const DialogAnswer& answer, Json& reply) = 0;
  virtual bool Resize(const PageGeometry& geometry) = 0;
  virtual Json State() = 0;
  // PNG bytes of the picture `which` names; false when it serves none such.
  virtual bool Image(std::string_view which, std::string& png) = 0;
  // Where the window opens (PlacementState); null for a window that keeps none. A
  // page opened as a window of its own moves and sizes itself there.
  virtual Json StoredPlacement() const { return nullptr; }
  // The window's timers; the pump calls it while the window is open.
  virtual void Tick() {}
  // True once after what the window shows changed by itself (not through a
  // POST); the pump then tells its pages. Asked open or not.
  virtual bool TakeChange() { return false; }
  virtual bool IsOpen() const = 0;
};

// One scrolling list of rows.
struct Pane {
  std::vector<Json> rows;  // each a UTF-8 text or {"text", colours...}
  int32_t first = 0;       // the top row shown
  int32_t selected = -1;
  // For a tab strip: its tab texts (rows) and the selected one.
  bool tabs = false;
};

// The parts every window shares: open flag, title, menu, status, panes, the dialog
// and the page's grid. A window fills them and adds its own fields through Extra.
class CWebWindow : public IWebWindow {
 public:
  struct MenuItem {
    int32_t id = 0;
    std::string text;  // UTF-8, "&" before the access key
    bool enabled = true;
    bool checked = false;
  };
  struct OpenDialog {
    int32_t id = 0;
    std::vector<std::string> texts;
    std::vector<std::pair<int32_t, std::string>> buttons;  // id, text
  };
  // One menu of the bar, its texts in Shift-JIS. Each id names an item of `menu_`;
  // kMenuSeparator draws a line. The page's popups are flat, so a submenu shows
  // as a greyed heading line over its items.
  static constexpr int32_t kMenuSeparator = 0;
  struct MenuGroup {
    std::string_view title;
    std::vector<int32_t> ids;
    std::string_view heading = {};
  };

  bool Open(Json& reply) override;
  bool Close(Json& reply) override;
  bool Command(int32_t id, Json& reply) override;
  bool Input(const InputEvent& event, Json& reply) override;
  bool Dialog(const DialogAnswer& answer, Json& reply) override;
  bool Resize(const PageGeometry& geometry) override;
  Json State() override;
  bool Image(std::string_view which, std::string& png) override;
  // True once after `changed_` was set.
  bool TakeChange() override;
  bool IsOpen() const override { return open_; }

  const PageGeometry& Geometry() const { return geometry_; }
  // Null when the window has no such pane.
  Pane* FindPane(std::string_view name);

 protected:
  // What the window does beyond the shared parts; each answers "ok".
  virtual bool OnOpen(Json& reply);
  virtual bool OnClose(Json& reply);
  virtual bool OnCommand(int32_t id, Json& reply);
  // Called after the shared handling (selection, scrolling, tab choice) of a known pane.
  virtual bool OnInput(const InputEvent& event, Pane& pane, Json& reply);
  virtual bool OnDialog(const OpenDialog& dialog, const DialogAnswer& answer, Json& reply);
  // The window's own state fields, added to the shared ones.
  virtual void AddState(Json& state);

  // The rows of `pane` that fit the page's grid, from its first row.
  int32_t VisibleRows() const;
  void ShowDialog(OpenDialog dialog) { dialog_ = std::move(dialog); }

  static MenuItem Item(int32_t id, std::string_view sjis) { return {id, Utf8(sjis)}; }
  // Null when the menu has no item `id`.
  MenuItem* FindItem(int32_t id);
  const MenuItem* FindItem(int32_t id) const;
  // The menu bar for the state's "menus"; ids the menu lacks are left out.
  Json MenuGroups(std::initializer_list<MenuGroup> groups) const;
  // A toolbar button for command `id`, enabled as its menu item is.
  Json ToolButton(int32_t id, std::string_view sjisTip) const;
  // The page's browser window, once the page has reported it and when it is a window
  // of its own: a tab's size is the browser's, not the window's.
  std::optional<Placement> PagePlacement() const;
  // Keeps PagePlacement, the frame the window opens at again.
  void StoreFramePlacement(std::string_view key, const PlacementNames& names) const;

  std::string title_;
  std::vector<MenuItem> menu_;
  std::vector<std::string> status_;
  std::map<std::string, Pane, std::less<>> panes_;
  // What the window shows changed by itself; the pump learns it from TakeChange.
  bool changed_ = false;

 private:
  bool open_ = false;
  PageGeometry geometry_;
  std::optional<OpenDialog> dialog_;
};

// Scrolls `pane` by `notches` wheel notches with `page` rows in sight, by the
// grid's scroll rule (ClampScroll).
void ScrollPane(Pane& pane, int32_t notches, int32_t page);

}  // namespace debugger
