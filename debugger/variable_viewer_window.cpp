/*
 * Serves the variable viewer as a web window: events from the page change the views, the filter,
 * the folder flags or an open dialog, and State() turns the result into JSON. Scroll positions and
 * the chosen tab live in panes_, while rows, selection and paths belong to the plug-in's views,
 * reached through GetApp() on each call. OnOpen() loads the stored settings, Tick() marks the
 * window as changed while it is open, and OnClose() writes frame, width and folder flags back.
 * Searching and editing a value span several calls: one shows a dialog, and OnDialog() takes the
 * answer with the help of fields kept in between.
 */
#include "debugger/variable_viewer_window.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "debugger/kit_layout.h"
#include "debugger/log_text.h"
#include "debugger/message_texts.h"
#include "debugger/page_leak_check.h"
#include "debugger/type_text.h"
#include "debugger/variable_edit.h"
#include "debugger/variable_rows.h"
#include "debugger/variable_search.h"
#include "debugger/variable_viewer_app.h"
#include "debugger/window_settings.h"
#include "platform/clock.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"

namespace dpvariable {

namespace msg = messages::debugger;
using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;
using debugger::Pane;
using debugger::SeparatorItem;
using debugger::Utf8;

namespace {

// The same value the medium font command sets, so UpdateMenu() checks that item for it.
constexpr int32_t kDefaultFontSize = 16;
constexpr int32_t kDefaultTabWidth = 600;
// The frame the system places until one is stored.
constexpr debugger::Placement kDefaultFrameSize{0, 0, 1024, 768};
// The frame is both loaded and stored under these names; changing one orphans the positions
// already saved.
constexpr debugger::PlacementNames kFrameNames{"WindowX", "WindowY", "WindowWidth", "WindowHeight"};
constexpr uint64_t kViewRefreshMs = 500;
constexpr uint64_t kStatusRefreshMs = 1000;
// The filter edit passes on at most this many bytes.
constexpr size_t kMaxFilterBytes = 1022;

// The views by pane, in the order of their tabs, the detail view last.
struct ViewPane {
  // Used as the key into panes_, as the pane name of input events and as the key under "panes" in
  // the state.
  const char* pane;
  ViewKind kind;
};
// AddState() indexes this table with the selected tab, so moving an entry would show another
// view's grid under a tab.
constexpr std::array<ViewPane, 5> kViewPanes = {{{"root", ViewKind::kPages},
                                                 {"globals", ViewKind::kGlobals},
                                                 {"current", ViewKind::kCurrent},
                                                 {"stack", ViewKind::kStack},
                                                 {"detail", ViewKind::kDetail}}};

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). The bytes 41 E3 81 82
// give 2: 41 and E3 count, 81 and 82 do not.
int32_t Utf8Characters(std::string_view utf8) {
  return static_cast<int32_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A view's row for the page: its text, a colour run per piece, and its line.
Json RowJson(const VarRow& row, std::optional<debugger::Rgb> underline) {
  std::string text;
  Json runs = Json::array();
  // Each piece is converted on its own, because "n" must count characters of the text the page
  // receives. The counts add up to the length of "text", so the runs need no offsets.
  for (const TextRun& run : row.runs) {
    std::string piece = Utf8(run.text);
    runs.push_back({{"n", Utf8Characters(piece)}, {"fg", debugger::ColourText(run.colour)}});
    text += piece;
  }
  Json out = {{"text", std::move(text)}, {"runs", std::move(runs)}};
  // The field is left out, not set to null, when the row has no line.
  if (underline) out["underline"] = debugger::ColourText(*underline);
  return out;
}

// The title, menu, status and panes are kept by the base class; the fields here hold what must
// outlast one call, such as the object text of the status line and the data of an open dialog.
class CVariableViewerWindow final : public debugger::CWebWindow {
 public:
  CVariableViewerWindow() {
    title_ = Utf8(msg::kVarTitle);
    menu_ = {
        Item(kCmdClose, msg::kVarMenuClose),         Item(kCmdSearch, msg::kVarMenuSearch),
        Item(kCmdFontLarge, msg::kVarMenuFontLarge), Item(kCmdFontMedium, msg::kVarMenuFontMedium),
        Item(kCmdFontSmall, msg::kVarMenuFontSmall), Item(kCmdGo, msg::kVarMenuGo),
        Item(kCmdBreak, msg::kVarMenuBreak),         Item(kCmdTypeNames, msg::kVarMenuTypeNames),
        Item(kCmdLeakCheck, msg::kVarMenuLeakCheck)};
    status_ = {""};
    Pane& tabs = panes_["tabs"];
    tabs.tabs = true;
    tabs.rows = {Utf8(msg::kVarTabRoot), Utf8(msg::kVarTabGlobals), Utf8(msg::kVarTabCurrent),
                 Utf8(msg::kVarTabStack)};
    tabs.selected = kTabRoot;
    // Naming a key is enough to create its pane with default values, so the folder and filter
    // panes exist before the first event or state.
    panes_["folders"];
    panes_["filter"];
    for (const ViewPane& view : kViewPanes) panes_[view.pane];
  }

  // Values follow the running script: the views twice a second, the status line
  // and the detail view every second.
  void Tick() override {
    CApp* app = GetApp();
    if (app == nullptr) return;
    const uint64_t now = platform::NowMs();
    if (now >= nextViewRefresh_) {
      // The next time counts from now and not from the missed deadline, so a long pause leads to
      // one refresh instead of a burst.
      nextViewRefresh_ = now + kViewRefreshMs;
      // Set without comparing any values; the rows are read when the next state is built.
      changed_ = true;
    }
    if (now >= nextStatusRefresh_) {
      nextStatusRefresh_ = now + kStatusRefreshMs;
      // Fetched before UpdateStatus(), which builds its text from objectText_.
      objectText_ = app->View(ViewKind::kDetail).ObjectPath();
      UpdateStatus(*app);
    }
    // Compared on every tick, so Go and Break change over without waiting for a timer.
    // UpdateMenu() is what stores the new value, so each tick marks the window again until a state
    // or command has run.
    if (HaltedNow(*app) != lastHalted_) changed_ = true;
  }

  bool Command(int32_t id, Json& reply) override {
    // The VM may have halted or resumed since the last state, so the enabled flags are brought up
    // to date before the base handles the command.
    if (CApp* app = GetApp(); app != nullptr) UpdateMenu(*app);
    return CWebWindow::Command(id, reply);
  }

  // Routes an event by its pane name. The filter, the folder boxes, the splitter and the views are
  // handled here; the rest, such as the tab strip, goes to the base. Input to a closed window, or
  // without the plug-in, is refused.
  bool Input(const InputEvent& event, Json& reply) override {
    if (!IsOpen()) return false;
    CApp* app = GetApp();
    if (app == nullptr) return false;
    if (event.pane == "filter") return event.kind == InputKind::kText && Filter(*app, event.text);
    // The folder's index arrives in the event's column, not in its row.
    if (event.pane == "folders")
      return event.kind == InputKind::kClick && ToggleFolder(*app, event.col);
    if (event.pane == "split") {
      if (event.kind != InputKind::kSelect) return false;
      // The new width is what the next layout sends as "at" and what OnClose() stores.
      tabWidth_ = debugger::ClampToMinimum(event.x, debugger::kSplitMinLeft);
      return true;
    }
    // View events do not go through the base, as the rows belong to the plug-in's views and not to
    // the panes.
    for (const ViewPane& view : kViewPanes)
      if (event.pane == view.pane) return ViewInput(*app, view, event, reply);
    return CWebWindow::Input(event, reply);
  }

  Json StoredPlacement() const override {
    // Read from the settings and not from the live frame, so the index page can ask for it before
    // the window has been opened.
    return debugger::PlacementState(debugger::LoadFramePlacement(
        kVariableSettingsKey, kDefaultFrameSize, debugger::DesktopArea(), kFrameNames));
  }

  Json State() override {
    CApp* app = GetApp();
    // Runs before the base builds the state, so that the menu's enabled and checked flags are
    // those of this moment.
    if (app != nullptr) UpdateMenu(*app);
    Json state = CWebWindow::State();
    // Must follow the base call, since it replaces the views, folders and filter under "panes"
    // with their current contents. A closed window gets none of them.
    if (app != nullptr && IsOpen()) AddViews(*app, state);
    return state;
  }

 protected:
  bool OnOpen(Json&) override {
    CApp* app = GetApp();
    // Opening fails here before any setting is read or written.
    if (app == nullptr || !app->PrepareWindow()) return false;
    VariableSource& source = app->Source();
    fontSize_ = debugger::LoadFontSize(kFontSettingsKey, "FontSize", kDefaultFontSize);
    StoreFontSize();
    tabWidth_ = debugger::LoadWidth(kVariableSettingsKey, "TabWndWidth", kDefaultTabWidth,
                                    debugger::kSplitMinLeft);
    // The folder boxes come back as they were left.
    const std::vector<std::string>& names = source.Folders().names;
    for (size_t i = 0; i < names.size(); ++i) {
      // A folder's box is stored under the folder's own name, so a change in the folders' order
      // does no harm, while a renamed folder starts without a stored value.
      const auto stored = platform::ReadSetting(kVariableSettingsKey, Utf8(names[i]));
      const auto* flag = stored ? std::get_if<uint32_t>(&*stored) : nullptr;
      // The condition groups as (no flag or non-zero) ? 1 : 0. A folder with no stored value, or
      // with one that is not a uint32_t, starts checked; only a stored 0 clears it.
      source.SetFolderFlag(static_cast<int32_t>(i), flag == nullptr || *flag != 0 ? 1 : 0);
    }
    // Called once after all the flags are restored, not once per folder.
    source.ApplyGlobalFilter();
    // The chosen tab and the scroll positions are not kept between openings: the window starts at
    // the page list with every view at its top.
    panes_["tabs"].selected = kTabRoot;
    for (const ViewPane& view : kViewPanes) panes_[view.pane].first = 0;
    objectText_ = app->View(ViewKind::kDetail).ObjectPath();
    UpdateStatus(*app);
    const uint64_t now = platform::NowMs();
    // The status has just been read, so both timers start a full period from now.
    nextViewRefresh_ = now + kViewRefreshMs;
    nextStatusRefresh_ = now + kStatusRefreshMs;
    return true;
  }

  bool OnClose(Json&) override {
    // OnOpen() accepts a folder's value only as a uint32_t; written as another type, a cleared box
    // would come back checked.
    const auto dword = [](int64_t v) { return platform::SettingValue(static_cast<uint32_t>(v)); };
    StoreFramePlacement(kVariableSettingsKey, kFrameNames);
    platform::WriteSetting(kVariableSettingsKey, "TabWndWidth", dword(tabWidth_));
    // Without the plug-in the frame and the width are still stored and closing succeeds; the
    // stored folder flags stay as they were.
    if (CApp* app = GetApp(); app != nullptr) {
      const FolderTable& folders = app->Source().Folders();
      for (size_t i = 0; i < folders.names.size() && i < folders.flags.size(); ++i)
        platform::WriteSetting(kVariableSettingsKey, Utf8(folders.names[i]),
                               dword(folders.flags[i] != 0 ? 1 : 0));
    }
    return true;
  }

  // Go and Break leave the switch by break and reach the shared tail, which updates the menu and
  // marks the window, because they act on the VM's hold. The other cases return directly; for a
  // request from the page, CWebApi::Call() announces the change when the result is true. An
  // unknown id, or Go and Break without a control object, gives false.
  bool OnCommand(int32_t id, Json&) override {
    CApp* app = GetApp();
    if (app == nullptr) return false;
    switch (id) {
      case kCmdClose: {
        // Close() needs a reply to fill; nothing in it is passed on to the caller.
        Json closed;
        return Close(closed);
      }
      case kCmdSearch:
        SelectTab(kTabGlobals);
        // The empty needle makes OpenSearch() offer the newest entry of the history.
        OpenSearch({});
        return true;
      case kCmdFontLarge:
      case kCmdFontMedium:
      case kCmdFontSmall:
        // These sizes must match the ones UpdateMenu() compares with, or no font item would be
        // checked.
        fontSize_ = id == kCmdFontLarge ? 20 : id == kCmdFontMedium ? 16 : 12;
        StoreFontSize();
        return true;
      case kCmdGo:
        if (app->Control() == nullptr) return false;
        app->Control()->Go();
        break;
      case kCmdBreak:
        if (app->Control() == nullptr) return false;
        app->Control()->Break();
        break;
      case kCmdTypeNames: {
        // The setting belongs to the globals view, so its tab is brought forward to show the
        // effect.
        SelectTab(kTabGlobals);
        CVarView& globals = app->View(ViewKind::kGlobals);
        globals.SetTypeNames(!globals.TypeNames());
        return true;
      }
      // Not an item of the menu: ToggleFolder() issues it after it has changed a flag.
      case kCmdFolderChanged:
        SelectTab(kTabGlobals);
        return true;
      case kCmdLeakCheck: {
        const VmFaces& vm = app->Source().Vm();
        std::string report;
        const bool clean = CheckPageLeaks(vm.pages, vm.symbols, report);
        // The report's text is used only when the check returned false; otherwise a fixed message
        // is shown.
        ShowDialog({kLeakReportBox,
                    {Utf8(clean ? std::string_view(msg::kLeakCheckClean) : report)},
                    {{kButtonOk, "OK"}}});
        return true;
      }
      default:
        return false;
    }
    UpdateMenu(*app);
    changed_ = true;
    return true;
  }

  bool OnInput(const InputEvent&, Pane& pane, Json&) override {
    // The tab strip: the base has chosen the tab.
    return &pane == FindPane("tabs");
  }

  // The search goes on by showing a dialog again from within its own answer. An edit ends with its
  // one answer, whether or not something is written.
  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    CApp* app = GetApp();
    if (app == nullptr) return true;
    switch (dialog.id) {
      case kSearchDialog:
        return SearchAnswer(*app, answer);
      case kSearchEndBox:
        // The search dialog stays open over its message box.
        OpenSearch(lastNeedle_);
        return true;
      case kEditDialog: {
        const VmFaces& vm = app->Source().Vm();
        // An empty text is the dialog's cancel.
        if (answer.button != kButtonOk || answer.text.empty() || vm.pages == nullptr) return true;
        // The target was saved when the dialog opened, so the write goes to that slot even if the
        // rows have been scrolled or rebuilt since. The page sends UTF-8, while the editor takes
        // Shift-JIS.
        ApplyEdit(*vm.pages, editTarget_, platform::Utf8ToSjisLossy(answer.text));
        changed_ = true;
        return true;
      }
      default:
        return true;
    }
  }

  void AddState(Json& state) override {
    state["font_size"] = fontSize_;
    state["menus"] = Menus();
    Json toolbar = Json::array({SeparatorItem()});
    for (const auto& [id, tip] :
         {std::pair{kCmdGo, msg::kVarTipGo}, std::pair{kCmdBreak, msg::kVarTipBreak},
          std::pair{kCmdTypeNames, msg::kVarTipTypeNames}}) {
      toolbar.push_back(ToolButton(id, tip));
    }
    state["toolbar"] = std::move(toolbar);
    const Pane* tabs = FindPane("tabs");
    // Clamped because it is used as an index; 3 is the last tab, so the detail entry at index 4
    // cannot be chosen.
    const int32_t tab = tabs != nullptr ? std::clamp(tabs->selected, 0, 3) : 0;
    state["grid"] = kViewPanes[static_cast<size_t>(tab)].pane;
    // Nested boxes: the folders on top, below them a left-right split at tabWidth_ with the tab
    // strip and filter over the chosen view on one side and the detail view on the other. The
    // split's name is the pane name under which Input() receives its new position.
    state["layout"] = {
        {"stack",
         Json::array({"folders",
                      {{"split", "lr"},
                       {"name", "split"},
                       {"report", true},
                       {"at", tabWidth_},
                       {"a",
                        {{"stack", Json::array({{{"row", Json::array({"tabs", "filter"})}},
                                                kViewPanes[static_cast<size_t>(tab)].pane})}}},
                       {"b", "detail"}}})}};
    // ShowDialog() was given the fixed texts; what depends on this window's data is filled in anew
    // for each state.
    if (state.contains("dialog")) {
      Json& dialog = state["dialog"];
      if (dialog["id"] == kSearchDialog) {
        dialog["edit"] = Utf8(lastNeedle_);
        Json choices = Json::array();
        for (const std::string& entry : history_.Entries()) choices.push_back(Utf8(entry));
        dialog["choices"] = std::move(choices);
      } else if (dialog["id"] == kEditDialog) {
        dialog["edit"] = Utf8(editText_);
        // The value's own type and name: the row it came from may have scrolled away.
        const std::optional<std::string> type = debugger::TypeText(editTarget_.type, "", false);
        // When there is no text for the type, the name stands alone, without a leading space.
        dialog["caption"] = Utf8(type ? *type + " " + editName_ : editName_);
      }
      if (dialog["id"] == kSearchDialog || dialog["id"] == kSearchEndBox)
        dialog["caption"] = Utf8(msg::kSearchCaption);
      if (dialog["id"] == kLeakReportBox) dialog["caption"] = Utf8(msg::kLeakCheckCaption);
    }
  }

 private:
  // Without a control object the answer is false, as for a running VM.
  bool HaltedNow(CApp& app) const { return app.Control() != nullptr && app.Control()->IsHalted(); }

  // Go and Break follow the VM's own hold, which the source debugger shares.
  void UpdateMenu(CApp& app) {
    const bool halted = HaltedNow(app);
    // Tick() compares with this value to notice that the hold has changed.
    lastHalted_ = halted;
    for (MenuItem& item : menu_) {
      if (item.id == kCmdGo) item.enabled = halted;
      if (item.id == kCmdBreak) item.enabled = !halted;
      // Assigned for every item, which also clears the mark left by an earlier size.
      item.checked = (item.id == kCmdFontLarge && fontSize_ == 20) ||
                     (item.id == kCmdFontMedium && fontSize_ == 16) ||
                     (item.id == kCmdFontSmall && fontSize_ == 12);
    }
  }

  Json Menus() const {
    return MenuGroups(
        {{msg::kVarMenuFile, {kCmdClose}},
         {msg::kVarMenuEdit, {kCmdSearch}},
         {msg::kVarMenuView, {kCmdFontLarge, kCmdFontMedium, kCmdFontSmall}, msg::kVarMenuFontSize},
         {msg::kVarMenuOther, {kCmdGo, kCmdBreak, kCmdTypeNames, kMenuSeparator, kCmdLeakCheck}}});
  }

  // Stored at every change and at every opening, as the font is rebuilt then.
  void StoreFontSize() {
    platform::WriteSetting(kFontSettingsKey, "FontSize",
                           platform::SettingValue(static_cast<uint32_t>(fontSize_)));
  }

  // Sets only the selection; AddState() picks the view to show from it when the next state is
  // built.
  void SelectTab(int32_t tab) { panes_["tabs"].selected = tab; }

  void UpdateStatus(CApp& app) {
    const VariableSource& source = app.Source();
    std::string text = Utf8(VariableSource::StatusText(source.MemoryTotal(),
                                                       source.CurrentFunctionName(), objectText_));
    // The old text is compared first, so that an unchanged status does not mark the window.
    if (status_.empty() || status_[0] != text) changed_ = true;
    status_ = {std::move(text)};
  }

  bool Filter(CApp& app, std::string_view utf8) {
    // Converted before the cut, as the limit counts Shift-JIS bytes. 400 full-width kana take 1200
    // bytes in UTF-8 but 800 in Shift-JIS, so they stay under 1022.
    const std::string sjis = platform::Utf8ToSjisLossy(utf8);
    app.Source().ApplyGlobalFilter(CutAtCharacter(sjis, kMaxFilterBytes));
    // The old position means nothing in the newly filtered list.
    panes_["globals"].first = 0;
    SelectTab(kTabGlobals);
    return true;
  }

  bool ToggleFolder(CApp& app, int32_t folder) {
    VariableSource& source = app.Source();
    const std::vector<int32_t>& flags = source.Folders().flags;
    // The index comes from the page, so it is checked against the flags before it is used.
    if (folder < 0 || static_cast<size_t>(folder) >= flags.size()) return false;
    if (!source.SetFolderFlag(folder, flags[static_cast<size_t>(folder)] != 0 ? 0 : 1))
      return false;
    Json reply;
    // Ends as the folder command, which brings the globals tab forward.
    return OnCommand(kCmdFolderChanged, reply);
  }

  // Applies a mouse event to one view and then adjusts the detail pane, because a click in any
  // view may change what the detail view shows. Only a click that hit something gets that far; the
  // wheel, hovering and a double click return early.
  bool ViewInput(CApp& app, const ViewPane& which, const InputEvent& event, Json&) {
    CVarView& view = app.View(which.kind);
    Pane& pane = panes_[which.pane];
    CVarView& detail = app.View(ViewKind::kDetail);
    // Depth and last page are noted before the click, so that a move of the detail view can be
    // recognised afterwards.
    const size_t depthBefore = detail.Path().size();
    const int32_t pageBefore = depthBefore > 0 ? detail.Path().back().page : -1;
    // Refreshed first, so that the event's row is checked against the current list.
    view.Refresh();
    const int32_t count = view.RowCount();
    ClickOutcome outcome;
    switch (event.kind) {
      case InputKind::kWheel:
        // Added and multiplied in 64 bits, so a huge step from the page cannot overflow before the
        // result is clamped.
        pane.first = debugger::ClampScroll(
            int64_t{pane.first} + int64_t{event.row} * debugger::kRowsPerWheelNotch, count,
            VisibleRows());
        return true;
      case InputKind::kHover:
        // A row outside the list clears the hover; -1 stands for no row.
        view.SetHover(event.row >= 0 && event.row < count ? event.row : -1);
        return true;
      case InputKind::kClick:
        outcome = view.LeftClick(event.row, pane.first);
        break;
      case InputKind::kRightClick:
        outcome = view.RightClick(event.row);
        break;
      case InputKind::kDoubleClick:
        return Edit(app, view, event.row);
      default:
        return false;
    }
    if (!outcome.hit) return false;
    // Equal depth is not enough to mean no move: a path of two entries ending in page 5 may become
    // one of two entries ending in page 7.
    const bool moved = detail.Path().size() != depthBefore ||
                       (!detail.Path().empty() && detail.Path().back().page != pageBefore);
    // A position supplied by the click itself wins. Otherwise a move starts at the top, and a
    // click that stays on the same page leaves the scroll position alone.
    if (outcome.scrollTop) {
      panes_["detail"].first = std::max(*outcome.scrollTop, 0);
    } else if (moved) {
      panes_["detail"].first = 0;
    }
    if (outcome.objectText) {
      // Shown until the next status refresh in Tick() puts the detail view's own path back.
      objectText_ = *outcome.objectText;
      UpdateStatus(app);
    }
    return true;
  }

  // A leaf's value in the edit box, over the row.
  bool Edit(CApp& app, CVarView& view, int32_t row) {
    const EditTarget target = view.EditTargetOf(row);
    const VmFaces& vm = app.Source().Vm();
    if (!target.valid || vm.pages == nullptr) return false;
    // Selected before the value is read, so the row stays selected even when no edit box can be
    // shown for it.
    view.SetSelected(row);
    // Target, name and text are kept in members because the answer arrives in a later call, and
    // AddState() needs them for each state in between.
    editTarget_ = target;
    editName_ = view.EditNameOf(row);
    const std::optional<std::string> text = InitialEditText(*vm.pages, editTarget_);
    if (!text) return false;
    editText_ = *text;
    ShowDialog(
        {kEditDialog, {}, {{kButtonOk, "OK"}, {kButtonEditCancel, Utf8(msg::kVarEditCancel)}}});
    return true;
  }

  void OpenSearch(const std::string& needle) {
    // The end box passes lastNeedle_ itself, so this may be a self-assignment, which std::string
    // allows.
    lastNeedle_ = needle;
    history_.Load();
    if (lastNeedle_.empty()) lastNeedle_ = std::string(history_.Newest());
    ShowDialog({kSearchDialog,
                {Utf8(msg::kVarSearchLabel)},
                {{kButtonSearchDown, Utf8(msg::kVarSearchDown)},
                 {kButtonSearchUp, Utf8(msg::kVarSearchUp)},
                 {kButtonSearchCancel, Utf8(msg::kVarButtonCancel)}}});
  }

  // Runs one step of the search and shows the dialog again, so a series of searches is a chain of
  // answers. A button other than Up or Down saves the history and ends it. At the end of the list
  // a message box comes instead, and its answer reopens the search through OnDialog().
  bool SearchAnswer(CApp& app, const debugger::DialogAnswer& answer) {
    if (answer.button != kButtonSearchUp && answer.button != kButtonSearchDown) {
      history_.Save();
      return true;
    }
    const VmFaces& vm = app.Source().Vm();
    if (vm.symbols == nullptr) return false;
    lastNeedle_ = platform::Utf8ToSjisLossy(answer.text);
    CVarView& globals = app.View(ViewKind::kGlobals);
    // Goes in as the row to search from and holds the found row afterwards.
    int32_t selected = globals.Selected();
    const SearchOutcome outcome =
        RunSearch(*vm.symbols, app.Source().DisplayedGlobals(), lastNeedle_,
                  answer.button == kButtonSearchUp ? SearchDirection::kUp : SearchDirection::kDown,
                  selected, history_);
    if (outcome == SearchOutcome::kNotFound) {
      ShowDialog({kSearchEndBox, {Utf8(msg::kSearchEnd)}, {{kButtonOk, "OK"}}});
      return true;
    }
    if (outcome == SearchOutcome::kFound) {
      // The history is saved as the dialog closes; it stays open for the next search.
      history_.Save();
      globals.SetSelected(selected);
      Pane& pane = panes_["globals"];
      // Scrolls only when the found row is out of sight. With first at 10 and 20 visible rows,
      // rows 10 to 29 leave the position alone, while row 30 becomes the new top.
      if (selected < pane.first || selected >= pane.first + VisibleRows()) pane.first = selected;
    }
    // Reached for every outcome but kNotFound; AddState() puts the needle back into the edit box.
    ShowDialog({kSearchDialog,
                {Utf8(msg::kVarSearchLabel)},
                {{kButtonSearchDown, Utf8(msg::kVarSearchDown)},
                 {kButtonSearchUp, Utf8(msg::kVarSearchUp)},
                 {kButtonSearchCancel, Utf8(msg::kVarButtonCancel)}}});
    return true;
  }

  // The views' rows that fit the page, their counts and the window's own fields.
  void AddViews(CApp& app, Json& state) {
    Json& panes = state["panes"];
    for (const ViewPane& which : kViewPanes) {
      CVarView& view = app.View(which.kind);
      view.Refresh();
      Pane& pane = panes_[which.pane];
      const int32_t count = view.RowCount();
      // The list may have shrunk since the last state: a position of 50 in a list of 20 rows
      // becomes 19. The inner max gives an empty list the range 0 to 0, as std::clamp needs its
      // low bound not above the high one.
      pane.first = std::clamp(pane.first, 0, std::max(count - 1, 0));
      Json rows = Json::array();
      // Stops at the end of the list: with 100 rows, 20 of them visible and first at 95, rows 95
      // to 99 are sent.
      const int32_t last =
          static_cast<int32_t>(std::min<int64_t>(int64_t{pane.first} + VisibleRows(), count));
      for (int32_t r = pane.first; r < last; ++r)
        rows.push_back(RowJson(view.Row(r), view.Underline(r)));
      // Only the rows in sight are sent; "first" and "count" give their place in the whole list.
      panes[which.pane] = {{"rows", std::move(rows)}, {"first", pane.first},
                           {"count", count},          {"selected", -1},
                           {"hover", true},           {"columns_count", view.ColumnCount()}};
    }
    const VariableSource& source = app.Source();
    const FolderTable& folders = source.Folders();
    Json folderRows = Json::array();
    Json checks = Json::array();
    Json folderState = Json::array();
    for (size_t i = 0; i < folders.names.size(); ++i) {
      // A folder that has no flag counts as unchecked.
      const bool checked = i < folders.flags.size() && folders.flags[i] != 0;
      std::string name = Utf8(folders.names[i]);
      // Copied here and moved from below, so the two uses must keep this order.
      folderRows.push_back(name);
      checks.push_back(checked);
      folderState.push_back({{"name", std::move(name)}, {"checked", checked}});
    }
    panes["folders"] = {{"rows", std::move(folderRows)},
                        {"checks", std::move(checks)},
                        {"first", 0},
                        {"count", folders.names.size()},
                        {"selected", -1}};
    // The folders go out twice: above as a pane with rows and checks, here as pairs of name and
    // state.
    state["folders"] = std::move(folderState);
    panes["filter"] = {{"rows", Json::array()},
                       {"edit", Utf8(source.Filter())},
                       {"first", 0},
                       {"count", 0},
                       {"selected", -1}};
    Json path = Json::array();
    for (const DetailPathEntry& entry : app.View(ViewKind::kDetail).Path())
      path.push_back({{"page", entry.page}, {"name", Utf8(entry.name)}});
    state["path"] = std::move(path);
    state["object"] = Utf8(app.View(ViewKind::kDetail).ObjectPath());
    state["halted"] = HaltedNow(app);
    state["type_names"] = app.View(ViewKind::kGlobals).TypeNames();
  }

  int32_t fontSize_ = kDefaultFontSize;
  int32_t tabWidth_ = kDefaultTabWidth;
  // The object part of the status line, taken from the detail view's path or from the latest
  // click.
  std::string objectText_;
  bool lastHalted_ = false;
  // The due times for Tick(), on the clock of platform::NowMs().
  uint64_t nextViewRefresh_ = 0;
  uint64_t nextStatusRefresh_ = 0;
  CSearchHistory history_;
  // Shift-JIS; kept so that the dialog comes back with the text last searched for.
  std::string lastNeedle_;
  // Set by Edit() and used when that dialog is answered.
  EditTarget editTarget_;
  std::string editName_;  // Shift-JIS
  std::string editText_;
};

}  // namespace

std::unique_ptr<debugger::IWebWindow> MakeVariableViewerWindow() {
  return std::make_unique<CVariableViewerWindow>();
}

}  // namespace dpvariable
