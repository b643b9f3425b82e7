#include "debugger/parts_inspector_window.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "debugger/kit_layout.h"
#include "debugger/log_text.h"
#include "debugger/message_texts.h"
#include "debugger/part_children.h"
#include "debugger/part_listing.h"
#include "debugger/parts_list.h"
#include "debugger/plugins.h"
#include "debugger/sprite_list.h"
#include "debugger/sprite_view.h"
#include "parts/parts_engine.h"
#include "platform/clock.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"

namespace dpparts {

namespace msg = messages::debugger;
using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;
using debugger::Pane;
using debugger::Utf8;

namespace {

constexpr char kTabsPane[] = "tabs";
constexpr char kPartsPane[] = "parts";
constexpr int32_t kPartsButtonOk = 1;
constexpr int32_t kPartsButtonCancel = 2;
constexpr debugger::Rgb kGreyedText = 0x808080;
// The sprites of the part chosen in the parts list.
constexpr debugger::Rgb kMarkedSpriteBg = 0xFF6464;
// The row under the pointer, in every list of rows.
constexpr debugger::Rgb kHoverRowBg = 0xFFE6E6;
// The chosen row of the parts and sprite lists. The part's listing and its children
// choose on white: a click there shows no lasting mark.
constexpr debugger::Rgb kSelectedRowBg = 0xFFC8C8;
constexpr debugger::Rgb kUnmarkedSelectionBg = 0xFFFFFF;
// The split layouts of the two tabs: border width, the cells' minimum heights and
// the heights of the upper cells as they open: the parts list, the part's listing
// and the thumbnail.
constexpr int32_t kPaneBorder = 8;
constexpr int32_t kPartsPaneMinHeight = 20;
constexpr int32_t kSpritesPaneMinHeight = 50;
constexpr int32_t kUpperPaneHeight = 292;
constexpr int32_t kListingHeight = 142;
// Rows every list keeps in sight, with its header, however short the window: the
// panes' fixed heights alone leave a small window's lower lists without a row.
constexpr int32_t kListMinRows = 3;
constexpr char kListingPane[] = "listing";
constexpr char kChildrenPane[] = "children";
constexpr char kSpritesPane[] = "sprites";
constexpr char kViewPane[] = "view";
constexpr char kThumbnailPane[] = "thumbnail";
// The view's picture beside the tabs: the page's width less the left side.
constexpr int32_t kLeftSideWidth = 400;
constexpr int32_t kViewReadoutHeight = 34;
constexpr int32_t kWheelDelta = 120;  // one notch
constexpr int32_t kMaxViewSide = 4096;
// A picture that changes every frame (a moving sprite in the placed view) reaches the
// page at most this often: each change is a new PNG to fetch.
constexpr uint64_t kPictureNoticeMs = 250;

bool ParseColourText(std::string_view text, debugger::Rgb& rgb) {
  if (text.size() != 7 || text[0] != '#') return false;
  debugger::Rgb value = 0;
  for (char c : text.substr(1)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    value = (value << 4) | static_cast<debugger::Rgb>(digit);
  }
  rgb = value;
  return true;
}

// A list pane's visible rows from texts whose last character is the shown flag:
// the flag leaves the text and a "0" greys the row.
Json FlaggedRows(std::vector<std::string> texts) {
  Json rows = Json::array();
  for (std::string& text : texts) {
    const bool shown = text.empty() || text.back() != '0';
    if (!text.empty()) text.pop_back();
    Json row = {{"text", Utf8(text)}, {"greyed", !shown}};
    if (!shown) row["fg"] = debugger::ColourText(kGreyedText);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The sprite list's visible rows; the sprites of the chosen part are marked, over
// any selection.
Json SpriteRows(const CSpritePane& sprites, int32_t first, int32_t count) {
  Json rows = FlaggedRows(sprites.RowTexts(first, count));
  const std::vector<SpriteListRow>& all = sprites.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t index = static_cast<size_t>(std::max(first, 0)) + i;
    if (index < all.size() && sprites.IsMarked(all[index].number)) {
      rows[i]["bg"] = debugger::ColourText(kMarkedSpriteBg);
      rows[i]["marked"] = true;
    }
  }
  return rows;
}

class CPartsInspectorWindow final : public debugger::CWebWindow {
 public:
  CPartsInspectorWindow() {
    title_ = Utf8(msg::kPartsTitle);
    menu_ = {Item(kCmdExit, msg::kPartsMenuExit),
             Item(kCmdThumbnailColour, msg::kPartsMenuThumbnailColour),
             Item(kCmdHideInvisibleSprites, msg::kPartsMenuHideInvisible),
             Item(kCmdColumns, msg::kPartsMenuColumns),
             Item(kCmdHideInvisibleParts, msg::kPartsMenuHideInvisible),
             Item(kCmdViewBackground, msg::kPartsMenuViewColour)};
    Pane& tabs = panes_[kTabsPane];
    tabs.tabs = true;
    tabs.rows = {Utf8(msg::kPartsTabParts), Utf8(msg::kPartsTabSprites)};
    for (const char* name :
         {kPartsPane, kListingPane, kChildrenPane, kSpritesPane, kViewPane, kThumbnailPane})
      panes_[name];
  }

  void Tick() override {
    const uint64_t now = platform::NowMs();
    if (now < nextTick_) return;
    nextTick_ = now + kPartsRefreshMs;
    Refresh();
  }

  bool Input(const InputEvent& event, Json& reply) override {
    // The lists' rows live in their models, not in the panes.
    if (event.pane == kPartsPane) return PartsInput(event);
    if (event.pane == kSpritesPane) return SpritesInput(event);
    if (event.pane == kViewPane) return ViewInput(event);
    if (event.pane == kThumbnailPane) return ThumbnailInput(event);
    if (event.pane == kListingPane && event.kind == InputKind::kClick && event.row < 0) {
      listing_.SelectTab(event.col);
      return IsOpen();
    }
    if ((event.pane == kListingPane || event.pane == kChildrenPane) &&
        event.kind == InputKind::kHover) {
      if (!IsOpen()) return false;
      NoteHover(event.pane, event.row, panes_[event.pane].first);
      return true;
    }
    return CWebWindow::Input(event, reply);
  }

  Json State() override {
    FillPanes();
    Json state = CWebWindow::State();
    // Picture panes are pictures from the first state on: the page picks a pane's
    // kind once, when it lays the panes out.
    state["panes"][kViewPane]["image"] = kViewPane;
    state["panes"][kThumbnailPane]["image"] = kThumbnailPane;
    if (!IsOpen()) return state;
    Json& parts = state["panes"][kPartsPane];
    parts["rows"] = FlaggedRows(list_.RowTexts(partsFirst_, VisibleRows()));
    parts["first"] = partsFirst_;
    parts["count"] = static_cast<int32_t>(list_.Rows().size());
    parts["selected"] = list_.SelectedRow();
    parts["header"] = PartsHeader();
    Json& sprites = state["panes"][kSpritesPane];
    sprites["rows"] = SpriteRows(sprites_, spritesFirst_, VisibleRows());
    sprites["first"] = spritesFirst_;
    sprites["count"] = static_cast<int32_t>(sprites_.Rows().size());
    sprites["selected"] = SelectedSpriteRow();
    sprites["header"] = SpritesHeader();
    Json& listing = state["panes"][kListingPane];
    listing["header"] = Json::array();
    for (int32_t tab = 0; tab < PartListingModel::kTabCount; ++tab) {
      const std::string_view caption = PartListingModel::TabCaption(tab);
      listing["header"].push_back({{"text", Utf8(caption)},
                                   {"cells", static_cast<int32_t>(caption.size())},
                                   {"highlighted", tab == listing_.SelectedTab()}});
    }
    // The lists read the pointer: the row under it is drawn so, and the sprite list's
    // thumbnail shows its sprite.
    const std::pair<const char*, debugger::Rgb> lists[] = {{kPartsPane, kSelectedRowBg},
                                                           {kSpritesPane, kSelectedRowBg},
                                                           {kListingPane, kUnmarkedSelectionBg},
                                                           {kChildrenPane, kUnmarkedSelectionBg}};
    for (const auto& [name, selection] : lists) {
      Json& pane = state["panes"][name];
      pane["hover"] = true;
      MarkHoveredRow(name, pane["rows"]);
      // Rows keep their own ink on these light selections, so a greyed row stays so.
      pane["colours"] = {{"selBg", debugger::ColourText(selection)}, {"selFg", nullptr}};
    }
    Json& view = state["panes"][kViewPane];
    view["version"] = shownPictures_[0];
    view["sprite"] = view_.HeldSprite();
    view["zoom"] = 1;
    view["hover"] = true;
    view["wheel"] = true;
    view["fit"] = true;
    Json& thumbnail = state["panes"][kThumbnailPane];
    thumbnail["version"] = shownPictures_[1];
    thumbnail["sprite"] = sprites_.Thumbnail().Sprite();
    // The picture is the sprite at the size it shows: the page centres it on grey.
    thumbnail["fit"] = true;
    thumbnail["centre"] = true;
    thumbnail["bg"] = debugger::ColourText(kViewOutside);
    state["markedSprites"] = sprites_.MarkedSprites();
    return state;
  }

  bool Resize(const debugger::PageGeometry& geometry) override {
    if (!CWebWindow::Resize(geometry)) return false;
    ResizeView();
    return true;
  }

  Json StoredPlacement() const override { return debugger::PlacementState(LoadPartsPlacement()); }

  bool Image(std::string_view which, std::string& png) override {
    if (!IsOpen()) return false;
    if (which == kViewPane)
      png = view_.Png();
    else if (which == kThumbnailPane)
      png = sprites_.Thumbnail().Png();
    else
      return false;
    return !png.empty();
  }

 protected:
  bool OnOpen(Json&) override {
    // The page belongs to the plug-in: without it (not in debug mode) nothing opens.
    if (GetPlugin() == nullptr) return false;
    list_ = CDPPartsList();
    list_.SetFlags(LoadViewItemFlags());
    partsFirst_ = 0;
    spritesFirst_ = 0;
    spriteChoice_ = 0;
    currentSprite_ = 0;
    hoverLines_.clear();
    listing_ = PartListingModel();
    childLines_.clear();
    view_ = CSpriteView();
    view_.LoadSettings();
    fitted_.reset();
    sprites_ = CSpritePane();
    sprites_.LoadSettings();
    sprites_.Thumbnail().LoadSettings();
    panes_[kTabsPane].selected = kTabParts;
    status_ = {Utf8(msg::kPartsStatusStart)};
    // The sprite list's stored filter shows on its menu item from the start.
    SetChecked(kCmdHideInvisibleSprites, sprites_.HideInvisible());
    SetChecked(kCmdHideInvisibleParts, false);
    ResizeView();
    nextTick_ = 0;
    return true;
  }

  bool OnClose(Json&) override {
    StoreFramePlacement(kPartsSettingsKey, debugger::kFramePlacementNames);
    SaveViewItemFlags(list_.Flags());
    view_.SaveSettings();
    sprites_.SaveSettings();
    sprites_.Thumbnail().SaveSettings();
    return true;
  }

  bool OnCommand(int32_t id, Json&) override {
    switch (id) {
      case kCmdExit: {
        Json closed;
        return Close(closed);
      }
      case kCmdColumns:
        ShowColumnsDialog();
        return true;
      case kCmdViewBackground:
        ShowColourDialog(kViewColourDialog);
        return true;
      case kCmdThumbnailColour:
        ShowColourDialog(kThumbnailColourDialog);
        return true;
      case kCmdHideInvisibleSprites:
        SetChecked(id, !IsChecked(id));
        sprites_.SetHideInvisible(IsChecked(id));
        return true;
      case kCmdHideInvisibleParts:
        SetChecked(id, !IsChecked(id));
        list_.SetHideInvisible(IsChecked(id));
        return true;
      default:
        // The view's toolbar: its checks and the zoom steps.
        if (!view_.Command(id)) return false;
        view_.Redraw(CurrentSpriteSource());
        return true;
    }
  }

  bool OnInput(const InputEvent& event, Pane& pane, Json&) override {
    if (event.kind != InputKind::kClick) return true;
    // Choosing a tab lists its rows afresh.
    if (&pane == FindPane(kTabsPane)) {
      if (event.col == kTabParts) list_.RequestRefresh();
      if (event.col == kTabSprites) sprites_.RequestRefresh();
    }
    if (&pane == FindPane(kListingPane)) listing_.ClickLine(event.row);
    return true;
  }

  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    if (answer.button != kPartsButtonOk) return true;
    debugger::Rgb colour = 0;
    switch (dialog.id) {
      case kColumnsDialog: {
        ViewItemFlags flags = list_.Flags();
        if (ParseFlagsText(answer.text, flags)) list_.SetFlags(flags);
        break;
      }
      case kViewColourDialog:
        if (ParseColourText(answer.text, colour)) view_.SetBackground(colour);
        view_.Redraw(CurrentSpriteSource());
        break;
      case kThumbnailColourDialog:
        if (ParseColourText(answer.text, colour))
          sprites_.Thumbnail().SetBackground(colour, CurrentSpriteSource().table);
        break;
      default:
        break;
    }
    changed_ = true;
    return true;
  }

  void AddState(Json& state) override {
    state["menus"] = Menus();
    state["toolbar"] = Toolbar();
    state["grid"] = kPartsPane;
    state["viewBg"] = debugger::ColourText(view_.Background());
    state["thumbnailBg"] = debugger::ColourText(sprites_.Thumbnail().Background());
    state["zoom"] = view_.Zoom();
    state["sortKey"] = list_.SortKey();
    state["selectedPart"] = list_.SelectedPart();
    // The panes' split layouts: 8-pixel borders that keep each cell at least its
    // minimum and each list a few rows, so a short window still leaves every list
    // rows to point at.
    const auto rows = [](const char* name, int32_t at, int32_t minimum, Json a, Json b) {
      return Json{{"split", "tb"},
                  {"name", name},
                  {"at", at},
                  {"min", {minimum, minimum}},
                  {"rows", kListMinRows},
                  {"border", kPaneBorder},
                  {"a", std::move(a)},
                  {"b", std::move(b)}};
    };
    const Json left = CurrentTab() == kTabParts
                          ? rows("parts_split", kUpperPaneHeight, kPartsPaneMinHeight, kPartsPane,
                                 rows("info_split", kListingHeight, kPartsPaneMinHeight,
                                      kListingPane, kChildrenPane))
                          : rows("sprite_split", kUpperPaneHeight, kSpritesPaneMinHeight,
                                 kThumbnailPane, kSpritesPane);
    state["layout"] = {{"split", "lr"},
                       {"name", "main_split"},
                       {"at", 392},
                       {"a", {{"stack", Json::array({kTabsPane, left})}}},
                       {"b", kViewPane}};
    if (state.contains("dialog")) AddDialogFields(state["dialog"]);
  }

 private:
  int32_t CurrentTab() const {
    const auto it = panes_.find(kTabsPane);
    return it != panes_.end() && it->second.selected == kTabSprites ? kTabSprites : kTabParts;
  }

  bool IsChecked(int32_t id) {
    const MenuItem* item = FindItem(id);
    return item != nullptr && item->checked;
  }
  void SetChecked(int32_t id, bool on) {
    if (MenuItem* item = FindItem(id)) item->checked = on;
  }

  Json Menus() const {
    return MenuGroups({{msg::kPartsMenuFile, {kCmdExit}},
                       {msg::kPartsMenuSprite, {kCmdThumbnailColour, kCmdHideInvisibleSprites}},
                       {msg::kPartsMenuParts, {kCmdColumns, kCmdHideInvisibleParts}},
                       {msg::kPartsMenuView, {kCmdViewBackground}}});
  }

  // The zoomed view's buttons: three checks, then the zoom steps.
  Json Toolbar() const {
    Json toolbar = Json::array();
    const auto tool = [&toolbar](int32_t id, const char* sjis, std::optional<bool> checked) {
      Json entry = {{"id", id}, {"text", Utf8(sjis)}, {"tip", Utf8(sjis)}};
      if (checked) entry["checked"] = *checked;
      toolbar.push_back(std::move(entry));
    };
    tool(kCmdViewAlpha, msg::kPartsToolAlpha, view_.AlphaChecked());
    tool(kCmdViewColour, msg::kPartsToolColour, view_.ColourChecked());
    tool(kCmdPlacedView, msg::kPartsToolPlaced, view_.PlacedChecked());
    tool(kCmdZoomIn, msg::kPartsToolZoomIn, std::nullopt);
    tool(kCmdZoomOut, msg::kPartsToolZoomOut, std::nullopt);
    return toolbar;
  }

  // Every caption with its cells; those of hidden columns are marked so.
  Json PartsHeader() const {
    Json header = Json::array();
    const uint32_t key = list_.SortKey();
    for (int32_t caption = 0; caption < kCaptionCount; ++caption) {
      const std::string_view text = CaptionText(caption);
      Json entry = {{"text", Utf8(text)},
                    {"cells", static_cast<int32_t>(text.size())},
                    {"highlighted", (key & ~kListSortDescending) == (1u << caption)}};
      if (!list_.Flags()[static_cast<size_t>(CaptionColumn(caption))]) entry["hidden"] = true;
      header.push_back(std::move(entry));
    }
    return header;
  }

  Json SpritesHeader() const {
    Json header = Json::array();
    const int32_t key = sprites_.SortKey() & ~kSortDescending;
    int32_t index = 0;
    for (const std::string& caption : SpriteListCaptions()) {
      header.push_back({{"text", Utf8(caption)},
                        {"cells", static_cast<int32_t>(caption.size())},
                        {"highlighted", key == (1 << index)}});
      ++index;
    }
    return header;
  }

  int32_t SelectedSpriteRow() const {
    const std::vector<SpriteListRow>& rows = sprites_.Rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (spriteChoice_ != 0 && rows[i].number == spriteChoice_) return static_cast<int32_t>(i);
    return -1;
  }

  // A wheel moves a list by three rows a notch within its rows and the one past.
  void Scroll(int32_t& first, int32_t notches, size_t rows) {
    first = debugger::ClampScroll(int64_t{first} + int64_t{notches} * debugger::kRowsPerWheelNotch,
                                  static_cast<int32_t>(std::min<size_t>(rows, INT32_MAX - 1)) + 1,
                                  VisibleRows());
  }

  bool PartsInput(const InputEvent& event) {
    if (!IsOpen()) return false;
    if (event.kind == InputKind::kClick) {
      if (event.row < 0)
        list_.ClickCaption(event.col);
      else
        list_.SelectRow(event.row);
    }
    if (event.kind == InputKind::kWheel) Scroll(partsFirst_, event.row, list_.Rows().size());
    if (event.kind == InputKind::kHover) NoteHover(kPartsPane, event.row, partsFirst_);
    return true;
  }

  // The thumbnail follows the row under the pointer (the Tick reads it at every
  // refresh, so a re-sorted or emptied list answers for itself); a click also shows
  // its sprite in the view.
  bool SpritesInput(const InputEvent& event) {
    if (!IsOpen()) return false;
    const std::vector<SpriteListRow>& rows = sprites_.Rows();
    if (event.kind == InputKind::kClick && event.row < 0) {
      sprites_.ClickCaption(event.col);
    } else if (event.kind == InputKind::kClick || event.kind == InputKind::kHover) {
      NoteHover(kSpritesPane, event.row, spritesFirst_);
      if (event.kind == InputKind::kClick && event.row >= 0 &&
          static_cast<size_t>(event.row) < rows.size()) {
        currentSprite_ = rows[static_cast<size_t>(event.row)].number;
        spriteChoice_ = currentSprite_;
      }
    }
    if (event.kind == InputKind::kWheel) Scroll(spritesFirst_, event.row, rows.size());
    return true;
  }

  // The pointer's row in a list, kept as a line of the list's window (the rows under
  // it change as the list scrolls, sorts or empties). A pointer that left the list
  // (row -1) leaves the last line: the lists paint the row last pointed at.
  void NoteHover(std::string_view pane, int32_t row, int32_t first) {
    if (row < 0) return;
    const int32_t line =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{row} - first, 0, INT32_MAX));
    const auto [at, added] = hoverLines_.try_emplace(std::string(pane), line);
    if (!added && at->second == line) return;
    at->second = line;
    changed_ = true;
  }

  // The row of `pane`'s list under the pointer, an index of its rows; -1 for none.
  int32_t HoveredRow(std::string_view pane, int32_t first) const {
    const auto at = hoverLines_.find(pane);
    return at == hoverLines_.end() ? -1
                                   : static_cast<int32_t>(std::min<int64_t>(
                                         int64_t{std::max(first, 0)} + at->second, INT32_MAX));
  }

  // The visible `rows` of `pane` with the row under the pointer on the hover colour;
  // a sprite marked for the chosen part keeps its red.
  void MarkHoveredRow(std::string_view pane, Json& rows) const {
    const auto at = hoverLines_.find(pane);
    if (at == hoverLines_.end() || !rows.is_array() ||
        at->second >= static_cast<int32_t>(rows.size()))
      return;
    Json& row = rows[static_cast<size_t>(at->second)];
    if (row.is_object() && row.value("marked", false)) return;
    debugger::MarkHoverRow(row, kHoverRowBg);
  }

  // The pointer over the picture feeds the readout; a wheel notch zooms a step (a
  // notch towards the top zooms in).
  bool ViewInput(const InputEvent& event) {
    if (!IsOpen()) return false;
    if (event.kind == InputKind::kHover) {
      if (event.row < 0)
        view_.MouseLeft();
      else
        view_.SetMouse(event.x, event.y);
    } else if (event.kind == InputKind::kSelect) {
      // The page's picture area: the picture fits it from now on.
      fitted_ = {std::clamp(event.x, 1, kMaxViewSide), std::clamp(event.y, 1, kMaxViewSide)};
      ResizeView();
    } else if (event.kind == InputKind::kWheel) {
      if (event.row == 0) return true;
      view_.StepZoomByWheel(event.row < 0 ? kWheelDelta : -kWheelDelta);
    } else {
      return true;
    }
    view_.Redraw(CurrentSpriteSource());
    changed_ = true;
    return true;
  }

  // The page's thumbnail area: the thumbnail fits it from now on.
  bool ThumbnailInput(const InputEvent& event) {
    if (!IsOpen()) return false;
    if (event.kind != InputKind::kSelect) return true;
    sprites_.Thumbnail().Resize(std::clamp(event.x, 1, kMaxViewSide),
                                std::clamp(event.y, 1, kMaxViewSide));
    return true;
  }

  void ShowColumnsDialog() {
    ShowDialog({kColumnsDialog,
                {Utf8(msg::kPartsColumnsPrompt)},
                {{kPartsButtonOk, "OK"}, {kPartsButtonCancel, Utf8(msg::kPartsButtonCancel)}}});
  }

  // The colour starts from the current one (AddDialogFields).
  void ShowColourDialog(int32_t id) {
    ShowDialog(
        {id, {}, {{kPartsButtonOk, "OK"}, {kPartsButtonCancel, Utf8(msg::kPartsButtonCancel)}}});
  }

  // What the kit's dialog form needs beyond texts and buttons.
  void AddDialogFields(Json& dialog) const {
    const int32_t id = dialog["id"];
    if (id == kColumnsDialog) {
      dialog["kind"] = "checks";
      dialog["caption"] = Utf8(msg::kPartsColumnsCaption);
      Json checks = Json::array();
      for (size_t c = 0; c < ListColumns().size(); ++c)
        checks.push_back({{"text", Utf8(ListColumns()[c].checkText)},
                          {"checked", list_.Flags()[c]},
                          {"id", ListColumns()[c].checkId}});
      dialog["checks"] = std::move(checks);
      dialog["edit"] = FlagsText(list_.Flags());
      return;
    }
    if (id == kViewColourDialog || id == kThumbnailColourDialog) {
      dialog["kind"] = "colour";
      dialog["edit"] = debugger::ColourText(
          id == kViewColourDialog ? view_.Background() : sprites_.Thumbnail().Background());
      // The colour chooser's custom colours start white every time.
      dialog["custom"] = Json(std::vector<std::string>(16, "#ffffff"));
    }
  }

  // The view's picture takes the page's width beside the tabs, until the page tells
  // the size of its picture area.
  void ResizeView() {
    if (fitted_) {
      view_.Resize(fitted_->first, fitted_->second);
      return;
    }
    const debugger::PageGeometry& g = Geometry();
    const int32_t width = g.width > 0 ? g.width : kDefaultPartsPlacement.width;
    const int32_t height = g.height > 0 ? g.height : kDefaultPartsPlacement.height;
    view_.Resize(std::max(width - kLeftSideWidth, 64),
                 std::max(height - kViewReadoutHeight - 100, 64));
  }

  // The refresh tick, in the frame's order: the current tab's lists, the sprite the
  // view is to show, the view, then the status text.
  void Refresh() {
    partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
    partsengine::CPartsList* parts = engine != nullptr ? engine->PartsList() : nullptr;
    const SpriteViewSource source = CurrentSpriteSource();
    std::string status;
    int32_t selected = 0;
    if (CurrentTab() == kTabParts) {
      list_.Tick(engine);
      Scroll(partsFirst_, 0, list_.Rows().size());
      listing_.Describe(parts, list_.SelectedPart());
      if (list_.Refreshed())
        childLines_ = BuildHierarchyLines(ReadPartParents(parts, list_.Numbers()));
      selected = listing_.GetSelectedSpriteNumber();
      status = BuildPartsSummary(list_.Counts());
    } else {
      sprites_.Tick(source.table, currentSprite_, HoveredRow(kSpritesPane, spritesFirst_));
      currentSprite_ = sprites_.Thumbnail().Sprite();
      Scroll(spritesFirst_, 0, sprites_.Rows().size());
      selected = spriteChoice_;
      status = BuildSpriteMemorySummary(source.table, CurrentSpriteViewMode());
    }
    view_.Tick(selected, source);
    // Whichever tab is current: the sprite list shows them when it is chosen.
    const std::vector<int32_t> marked = sprites_.MarkedSprites();
    sprites_.MarkSpritesOfPart(parts, list_.SelectedPart());
    if (sprites_.MarkedSprites() != marked) changed_ = true;
    std::vector<std::string> newStatus = {Utf8(status)};
    const std::array<uint64_t, 2> pictures = {view_.PictureGeneration(),
                                              sprites_.Thumbnail().PictureGeneration()};
    const uint64_t now = platform::NowMs();
    if (pictures != shownPictures_ && now - picturesShownAt_ >= kPictureNoticeMs) {
      shownPictures_ = pictures;
      picturesShownAt_ = now;
      changed_ = true;
    }
    std::vector<std::string> shown = list_.RowTexts(partsFirst_, VisibleRows());
    const std::vector<std::string> spriteRows = sprites_.RowTexts(spritesFirst_, VisibleRows());
    shown.insert(shown.end(), spriteRows.begin(), spriteRows.end());
    shown.insert(shown.end(), listing_.Lines().begin(), listing_.Lines().end());
    shown.insert(shown.end(), view_.Readout().begin(), view_.Readout().end());
    if (shown != lastShown_ || newStatus != status_) changed_ = true;
    lastShown_ = std::move(shown);
    status_ = std::move(newStatus);
  }

  // The plain panes' rows from their models.
  void FillPanes() {
    const auto fill = [this](const char* name, const std::vector<std::string>& lines) {
      Pane& pane = panes_[name];
      pane.rows.clear();
      for (const std::string& line : lines) pane.rows.push_back(Utf8(line));
    };
    fill(kListingPane, listing_.Lines());
    fill(kChildrenPane, childLines_);
    Pane& view = panes_[kViewPane];
    view.rows = {Utf8(view_.Readout()[0]), Utf8(view_.Readout()[1])};
  }

  CDPPartsList list_;
  int32_t partsFirst_ = 0;
  PartListingModel listing_;
  std::vector<std::string> childLines_;
  CSpritePane sprites_;
  int32_t spritesFirst_ = 0;
  int32_t currentSprite_ = 0;  // the row last hovered, or last clicked
  int32_t spriteChoice_ = 0;
  // Per list (parts, sprites, listing, children): the pointer's line in its window.
  std::map<std::string, int32_t, std::less<>> hoverLines_;
  CSpriteView view_;
  std::optional<std::pair<int32_t, int32_t>> fitted_;  // the page's picture area
  uint64_t nextTick_ = 0;
  std::vector<std::string> lastShown_;
  std::array<uint64_t, 2> shownPictures_{};  // the view's and the thumbnail's
  uint64_t picturesShownAt_ = 0;
};

}  // namespace

debugger::Placement LoadPartsPlacement() {
  return debugger::LoadPlacement(kPartsSettingsKey, kDefaultPartsPlacement, debugger::DesktopArea(),
                                 debugger::kFramePlacementNames);
}

std::unique_ptr<debugger::IWebWindow> MakePartsInspectorWindow() {
  return std::make_unique<CPartsInspectorWindow>();
}

}  // namespace dpparts
