#include "debugger/parts_inspector_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "debugger/kit_layout.h"
#include "debugger/log_text.h"
#include "debugger/message_texts.h"
#include "debugger/parts_list.h"
#include "debugger/plugins.h"
#include "parts/parts_engine.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "platform/text.h"

namespace dpparts {

namespace msg = messages::debugger;
using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;
using debugger::Pane;

namespace {

constexpr char kTabsPane[] = "tabs";
constexpr char kPartsPane[] = "parts";
constexpr int32_t kButtonOk = 1;
constexpr int32_t kButtonCancel = 2;
constexpr debugger::Rgb kGreyedText = 0x808080;
// Where the view and the thumbnail start without stored colours (COLORREF).
constexpr uint32_t kDefaultViewBg = 0xFF00FF;
constexpr uint32_t kDefaultThumbnailBg = 0xFF00FF;

std::string PartsUtf8(std::string_view sjis) {
  return platform::SjisToUtf8Lossy(sjis);
}

int32_t PartsSetting(std::string_view name, int32_t fallback) {
  const auto value = platform::ReadSetting(kPartsSettingsKey, name);
  const uint32_t* number = value ? std::get_if<uint32_t>(&*value) : nullptr;
  return number != nullptr ? static_cast<int32_t>(*number) : fallback;
}

void StorePartsSetting(std::string_view name, uint32_t value) {
  platform::WriteSetting(kPartsSettingsKey, name, platform::SettingValue(value));
}

// COLORREF (0x00BBGGRR) and the page's "#rrggbb".
std::string ColourRefText(uint32_t colourRef) {
  const uint32_t r = colourRef & 0xFF, g = (colourRef >> 8) & 0xFF, b = (colourRef >> 16) & 0xFF;
  return debugger::ColourText((r << 16) | (g << 8) | b);
}

bool ParseColourRef(std::string_view text, uint32_t& colourRef) {
  if (text.size() != 7 || text[0] != '#') return false;
  uint32_t rgb = 0;
  for (char c : text.substr(1)) {
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    rgb = (rgb << 4) | static_cast<uint32_t>(digit);
  }
  colourRef = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
  return true;
}

class CPartsInspectorWindow final : public debugger::CWebWindow {
 public:
  CPartsInspectorWindow() {
    title_ = PartsUtf8(msg::kPartsTitle);
    const auto item = [](int32_t id, const char* sjis) { return MenuItem{id, PartsUtf8(sjis)}; };
    menu_ = {item(kCmdExit, msg::kPartsMenuExit),
             item(kCmdThumbnailColour, msg::kPartsMenuThumbnailColour),
             item(kCmdHideInvisibleSprites, msg::kPartsMenuHideInvisible),
             item(kCmdColumns, msg::kPartsMenuColumns),
             item(kCmdHideInvisibleParts, msg::kPartsMenuHideInvisible),
             item(kCmdViewColour, msg::kPartsMenuViewColour)};
    Pane& tabs = panes_[kTabsPane];
    tabs.tabs = true;
    tabs.rows = {PartsUtf8(msg::kPartsTabParts), PartsUtf8(msg::kPartsTabSprites)};
    for (const char* name : {kPartsPane, "listing", "children", "sprites", "view", "thumbnail"})
      panes_[name];
  }

  void Tick() override {
    const uint64_t now = platform::NowMs();
    if (now < nextTick_) return;
    nextTick_ = now + kPartsRefreshMs;
    Refresh();
  }

  bool TakeChange() override {
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }

  bool Input(const InputEvent& event, Json& reply) override {
    // The parts list's rows live in the list, not in the pane.
    if (event.pane == kPartsPane) return PartsInput(event);
    return CWebWindow::Input(event, reply);
  }

  Json State() override {
    Json state = CWebWindow::State();
    if (!IsOpen()) return state;
    Json& parts = state["panes"][kPartsPane];
    parts["rows"] = Json::array();
    for (std::string& text : list_.RowTexts(partsFirst_, VisibleRows())) {
      const bool shown = text.back() == '1';
      text.pop_back();
      Json row = {{"text", PartsUtf8(text)}, {"greyed", !shown}};
      if (!shown) row["fg"] = debugger::ColourText(kGreyedText);
      parts["rows"].push_back(std::move(row));
    }
    parts["first"] = partsFirst_;
    parts["count"] = static_cast<int32_t>(list_.Rows().size());
    parts["selected"] = list_.SelectedRow();
    parts["header"] = Header();
    return state;
  }

 protected:
  bool OnOpen(Json&) override {
    // The page belongs to the plug-in: without it (not in debug mode) nothing opens.
    if (GetPlugin() == nullptr) return false;
    list_ = CDPPartsList();
    list_.SetFlags(LoadViewItemFlags());
    partsFirst_ = 0;
    panes_[kTabsPane].selected = kTabParts;
    status_ = {PartsUtf8(msg::kPartsStatusStart)};
    viewBg_ = static_cast<uint32_t>(PartsSetting("CViewWindowBGColor", kDefaultViewBg));
    thumbnailBg_ =
        static_cast<uint32_t>(PartsSetting("CThumbnailWindowBGColor", kDefaultThumbnailBg));
    // The sprite list's stored filter shows on its menu item from the start.
    SetChecked(kCmdHideInvisibleSprites,
               PartsSetting("CDPSpriteListWindowIsShowVisibleItem", 0) == 1);
    SetChecked(kCmdHideInvisibleParts, false);
    nextTick_ = 0;
    return true;
  }

  bool OnClose(Json&) override {
    const debugger::PageGeometry& g = Geometry();
    if (g.width > 0 && g.height > 0) {
      StorePartsSetting("CMainWindowWindowPosX", static_cast<uint32_t>(g.x));
      StorePartsSetting("CMainWindowWindowPosY", static_cast<uint32_t>(g.y));
      StorePartsSetting("CMainWindowWindowWidth", static_cast<uint32_t>(g.width));
      StorePartsSetting("CMainWindowWindowHeight", static_cast<uint32_t>(g.height));
    }
    SaveViewItemFlags(list_.Flags());
    StorePartsSetting("CViewWindowBGColor", viewBg_);
    StorePartsSetting("CThumbnailWindowBGColor", thumbnailBg_);
    StorePartsSetting("CDPSpriteListWindowIsShowVisibleItem",
                      IsChecked(kCmdHideInvisibleSprites) ? 1 : 0);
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
      case kCmdViewColour:
        ShowColourDialog(kViewColourDialog);
        return true;
      case kCmdThumbnailColour:
        ShowColourDialog(kThumbnailColourDialog);
        return true;
      case kCmdHideInvisibleSprites:
        SetChecked(id, !IsChecked(id));
        return true;
      case kCmdHideInvisibleParts:
        SetChecked(id, !IsChecked(id));
        list_.SetHideInvisible(IsChecked(id));
        return true;
      default:
        return false;
    }
  }

  bool OnInput(const InputEvent& event, Pane& pane, Json&) override {
    // Choosing the parts tab lists the parts afresh.
    if (&pane == FindPane(kTabsPane) && event.kind == InputKind::kClick && event.col == kTabParts)
      list_.RequestRefresh();
    return true;
  }

  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    if (answer.button != kButtonOk) return true;
    switch (dialog.id) {
      case kColumnsDialog: {
        ViewItemFlags flags = list_.Flags();
        if (ParseFlagsText(answer.text, flags)) list_.SetFlags(flags);
        break;
      }
      case kViewColourDialog:
        ParseColourRef(answer.text, viewBg_);
        break;
      case kThumbnailColourDialog:
        ParseColourRef(answer.text, thumbnailBg_);
        break;
      default:
        break;
    }
    changed_ = true;
    return true;
  }

  void AddState(Json& state) override {
    state["menus"] = MenuGroups();
    state["grid"] = kPartsPane;
    const debugger::Placement placement = LoadPartsPlacement();
    state["placement"] = {
        {"x", placement.x}, {"y", placement.y}, {"w", placement.width}, {"h", placement.height}};
    state["viewBg"] = ColourRefText(viewBg_);
    state["thumbnailBg"] = ColourRefText(thumbnailBg_);
    state["sortKey"] = list_.SortKey();
    state["selectedPart"] = list_.SelectedPart();
    const Json left = CurrentTab() == kTabParts ? Json{{"split", "tb"},
                                                       {"name", "parts_split"},
                                                       {"at", 292},
                                                       {"a", kPartsPane},
                                                       {"b",
                                                        {{"split", "tb"},
                                                         {"name", "info_split"},
                                                         {"at", 200},
                                                         {"a", "listing"},
                                                         {"b", "children"}}}}
                                                : Json{{"split", "tb"},
                                                       {"name", "sprite_split"},
                                                       {"at", 292},
                                                       {"a", "thumbnail"},
                                                       {"b", "sprites"}};
    state["layout"] = {{"split", "lr"},
                       {"name", "main_split"},
                       {"at", 392},
                       {"a", {{"stack", Json::array({kTabsPane, left})}}},
                       {"b", "view"}};
    if (state.contains("dialog")) AddDialogFields(state["dialog"]);
  }

 private:
  int32_t CurrentTab() const {
    const auto it = panes_.find(kTabsPane);
    return it != panes_.end() && it->second.selected == kTabSprites ? kTabSprites : kTabParts;
  }

  MenuItem* FindItem(int32_t id) {
    for (MenuItem& item : menu_)
      if (item.id == id) return &item;
    return nullptr;
  }
  bool IsChecked(int32_t id) {
    const MenuItem* item = FindItem(id);
    return item != nullptr && item->checked;
  }
  void SetChecked(int32_t id, bool on) {
    if (MenuItem* item = FindItem(id)) item->checked = on;
  }

  Json MenuGroups() {
    const auto items = [this](std::initializer_list<int32_t> ids) {
      Json out = Json::array();
      for (int32_t id : ids) {
        const MenuItem* item = FindItem(id);
        out.push_back({{"id", id},
                       {"text", item->text},
                       {"enabled", item->enabled},
                       {"checked", item->checked}});
      }
      return out;
    };
    return Json::array(
        {{{"text", PartsUtf8(msg::kPartsMenuFile)}, {"items", items({kCmdExit})}},
         {{"text", PartsUtf8(msg::kPartsMenuSprite)},
          {"items", items({kCmdThumbnailColour, kCmdHideInvisibleSprites})}},
         {{"text", PartsUtf8(msg::kPartsMenuParts)},
          {"items", items({kCmdColumns, kCmdHideInvisibleParts})}},
         {{"text", PartsUtf8(msg::kPartsMenuView)}, {"items", items({kCmdViewColour})}}});
  }

  // Every caption with its cells; those of hidden columns are marked so.
  Json Header() const {
    Json header = Json::array();
    const uint32_t key = list_.SortKey();
    for (int32_t caption = 0; caption < kCaptionCount; ++caption) {
      const std::string_view text = CaptionText(caption);
      Json entry = {{"text", PartsUtf8(text)}, {"cells", static_cast<int32_t>(text.size())}};
      if (!list_.Flags()[static_cast<size_t>(CaptionColumn(caption))]) entry["hidden"] = true;
      if ((key & ~kSortDescending) == (1u << caption))
        entry["sort"] = (key & kSortDescending) != 0 ? -1 : 1;
      header.push_back(std::move(entry));
    }
    return header;
  }

  bool PartsInput(const InputEvent& event) {
    if (!IsOpen()) return false;
    const int32_t count = static_cast<int32_t>(list_.Rows().size());
    switch (event.kind) {
      case InputKind::kClick:
        if (event.row < 0) {
          list_.ClickCaption(event.col);
          return true;
        }
        list_.SelectRow(event.row);
        return true;
      case InputKind::kWheel:
        partsFirst_ = debugger::ClampScroll(
            int64_t{partsFirst_} + int64_t{event.row} * debugger::kRowsPerWheelNotch, count + 1,
            VisibleRows());
        return true;
      default:
        return true;
    }
  }

  void ShowColumnsDialog() {
    ShowDialog({kColumnsDialog,
                {PartsUtf8(msg::kPartsColumnsPrompt)},
                {{kButtonOk, "OK"}, {kButtonCancel, PartsUtf8(msg::kPartsButtonCancel)}}});
  }

  // The colour starts from the current one (AddDialogFields).
  void ShowColourDialog(int32_t id) {
    ShowDialog({id, {}, {{kButtonOk, "OK"}, {kButtonCancel, PartsUtf8(msg::kPartsButtonCancel)}}});
  }

  // What the kit's dialog form needs beyond texts and buttons.
  void AddDialogFields(Json& dialog) const {
    const int32_t id = dialog["id"];
    if (id == kColumnsDialog) {
      dialog["kind"] = "checks";
      dialog["caption"] = PartsUtf8(msg::kPartsColumnsCaption);
      Json checks = Json::array();
      for (size_t c = 0; c < ListColumns().size(); ++c)
        checks.push_back({{"text", PartsUtf8(ListColumns()[c].checkText)},
                          {"checked", list_.Flags()[c]},
                          {"id", ListColumns()[c].checkId}});
      dialog["checks"] = std::move(checks);
      dialog["edit"] = FlagsText(list_.Flags());
      return;
    }
    if (id == kViewColourDialog || id == kThumbnailColourDialog) {
      dialog["kind"] = "colour";
      dialog["edit"] = ColourRefText(id == kViewColourDialog ? viewBg_ : thumbnailBg_);
      // The colour chooser's custom colours start white every time.
      dialog["custom"] = Json::array();
      for (int i = 0; i < 16; ++i) dialog["custom"].push_back("#ffffff");
    }
  }

  void Refresh() {
    partsengine::CPartsEngine* engine = partsengine::GetPartsEngine();
    std::string status;
    if (CurrentTab() == kTabParts) {
      list_.Tick(engine);
      status = BuildPartsSummary(list_.Counts());
      const int32_t count = static_cast<int32_t>(list_.Rows().size());
      partsFirst_ = debugger::ClampScroll(partsFirst_, count + 1, VisibleRows());
    }
    std::vector<std::string> shown = list_.RowTexts(partsFirst_, VisibleRows());
    std::vector<std::string> newStatus = {PartsUtf8(status)};
    if (shown != lastShown_ || newStatus != status_) changed_ = true;
    lastShown_ = std::move(shown);
    status_ = std::move(newStatus);
  }

  CDPPartsList list_;
  int32_t partsFirst_ = 0;
  uint32_t viewBg_ = kDefaultViewBg;
  uint32_t thumbnailBg_ = kDefaultThumbnailBg;
  uint64_t nextTick_ = 0;
  bool changed_ = false;
  std::vector<std::string> lastShown_;
};

}  // namespace

debugger::Placement LoadPartsPlacement() {
  const debugger::Placement& d = kDefaultPartsPlacement;
  return debugger::ClampToDesktop({PartsSetting("CMainWindowWindowPosX", d.x),
                                   PartsSetting("CMainWindowWindowPosY", d.y),
                                   PartsSetting("CMainWindowWindowWidth", d.width),
                                   PartsSetting("CMainWindowWindowHeight", d.height)});
}

std::unique_ptr<debugger::IWebWindow> MakePartsInspectorWindow() {
  return std::make_unique<CPartsInspectorWindow>();
}

}  // namespace dpparts
