/*
 * Turns the engine's state into the JSON that the debugger page draws, and the page's events into
 * engine calls. Handlers change the engine or a few selection fields; State then has Fill rebuild
 * the rows from them, and AddState adds the toolbar, layout and source overlay. A successful
 * OnOpen must come first, since it binds the VM and resets what was derived from the debug
 * information. Tick follows the script on its own, unless the user has moved the view. Rows are
 * 0-based here, while the IDE and the status text get 1-based lines.
 */
#include "debugger/source_debugger_window.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/messages.h"
#include "debugger/kit_layout.h"
#include "debugger/log_text.h"
#include "debugger/message_texts.h"
#include "debugger/source_debugger_app.h"
#include "debugger/source_view.h"
#include "debugger/window_settings.h"
#include "debugger/workspace_tree.h"
#include "platform/clock.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"

namespace dpanalysis {

namespace msg = messages::debugger;
using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;
using debugger::Pane;
using debugger::PopupItem;
using debugger::SeparatorItem;
using debugger::Utf8;

namespace {

constexpr int32_t kDefaultFontSize = 16;
// The frame the system places until one is stored, and the tab strip's width.
constexpr debugger::Placement kDefaultFrameSize{0, 0, 800, 600};
// These names are the stored format: changing one leaves a placement saved under the old name
// unread.
constexpr debugger::PlacementNames kFrameNames{"WindowX", "WindowY", "WindowWidth", "WindowHeight"};
constexpr int32_t kDefaultTabWidth = 160;
constexpr uint64_t kStopDisplayPeriodMs = 500;
constexpr int32_t kExportDialog = 1;
constexpr int32_t kExportedBox = 2;
constexpr int32_t kExportFailedBox = 3;
constexpr int32_t kButtonOk = 1;
constexpr int32_t kButtonCancel = 2;

// The commands that need the VM halted; pause needs it running. The breakpoint
// commands work either way: a breakpoint set while the VM runs stops it there.
constexpr int32_t kRunStateCommands[] = {
    kCmdResume,           kCmdStep,     kCmdLineStep,          kCmdLineStepSkipSystem,
    kCmdRunToFunctionEnd, kCmdNextLine, kCmdNextLineSkipSystem};

// Row colours, as the window draws them.
constexpr debugger::Rgb kWhite = 0xFFFFFF;
constexpr debugger::Rgb kCurrentFileBg = 0x000080;
constexpr debugger::Rgb kMenuTargetBg = 0x800000;
constexpr debugger::Rgb kHeadingBg = 0xFFE0E0;
constexpr debugger::Rgb kStackSelectedBg = 0xC0C0FF;

// A row with colours of its own. Rows without them are pushed as plain strings, so the list of a
// pane may hold both forms.
Json Row(std::string_view sjis, debugger::Rgb bg, debugger::Rgb fg) {
  return {{"text", Utf8(sjis)}, {"bg", debugger::ColourText(bg)}, {"fg", debugger::ColourText(fg)}};
}

// Holds what the engine does not know: the clicked line, the list mark, the targets of popup menus
// and the hold on the view. It also caches per-file results, each stored with the file index it
// was made for.
class CSourceDebuggerWindow final : public debugger::CWebWindow {
 public:
  CSourceDebuggerWindow() {
    title_ = Utf8(msg::kDebuggerTitle);
    menu_ = {Item(kCmdExport, msg::kMenuExport),
             Item(kCmdClose, msg::kMenuClose),
             Item(kCmdPause, msg::kMenuPause),
             Item(kCmdResume, msg::kMenuResume),
             Item(kCmdStep, msg::kMenuStep),
             Item(kCmdLineStep, msg::kMenuLineStep),
             Item(kCmdLineStepSkipSystem, msg::kMenuLineStepSkip),
             Item(kCmdRunToFunctionEnd, msg::kMenuRunToEnd),
             Item(kCmdNextLine, msg::kMenuNextLine),
             Item(kCmdNextLineSkipSystem, msg::kMenuNextLineSkip),
             Item(kCmdToggleBreakpoint, msg::kMenuToggleBreakpoint),
             Item(kCmdDeleteAllBreakpoints, msg::kMenuDeleteAll),
             Item(kCmdInsertAndRun, msg::kMenuInsertAndRun),
             Item(kCmdFontLarge, msg::kMenuFontLarge),
             Item(kCmdFontMedium, msg::kMenuFontMedium),
             Item(kCmdFontSmall, msg::kMenuFontSmall)};
    status_ = {"", ""};
    Pane& tabs = panes_["tabs"];
    tabs.tabs = true;
    // The order must match kTabFiles and the kLeftPanes array in AddState, because the selected
    // index picks the pane shown below the strip.
    tabs.rows = {Utf8(msg::kTabFiles), Utf8(msg::kTabFunctions), Utf8(msg::kTabMethods),
                 Utf8(msg::kTabStack)};
    tabs.selected = kTabFiles;
    // Indexing alone creates the pane, so each one exists, with no rows, before the first Fill.
    for (const char* name : {"files", "functions", "methods", "stack", "source", "breakpoints"})
      panes_[name];
  }

  // The stop display twice a second: the VM's position in the title and its line
  // marked, the view following it while the script runs. A stop (a breakpoint, a
  // step of any kind, a hold made in another window) shows and follows at once.
  void Tick() override {
    CApp* app = GetApp();
    if (app == nullptr) return;
    CSourceDebugger& engine = app->Engine();
    const uint64_t now = platform::NowMs();
    const bool halted = engine.IsHalted();
    // Stops between two ticks are one: the display shows the last.
    const bool stopped = app->TakeStop() || (halted && !tickHalted_);
    // Recorded before the early return below. If a tick saw the script running again and returned
    // without noting it, a later hold would not count as new and would wait for the timer.
    tickHalted_ = halted;
    // A stop passes at once; anything else waits out the period. After a display at 1000 ms the
    // next ordinary one comes at 1500 ms or later, and a stop at 1200 ms moves that to 1700 ms.
    if (!stopped && now < nextStopDisplay_) return;
    nextStopDisplay_ = now + kStopDisplayPeriodMs;
    // While the VM stays halted, later passes refresh the title and marks with follow false, so
    // the user can scroll away from the stopped line without being pulled back.
    if (stopped || halted) {
      engine.UpdateStopDisplay(stopped);
      ShowStop(*app, stopped);
      return;
    }
    // Running: the position where the script lets the pages in. A view the user
    // moved stays while the script is where it was then, so that a far line can be
    // picked for a breakpoint; once the script moves on, the view follows again.
    engine.UpdateStopDisplay(false);
    const StopLine at{engine.CurrentFile(), engine.CurrentLine()};
    const bool follow = !viewHeld_ || at.file != heldAt_.file || at.line != heldAt_.line;
    if (follow) engine.UpdateStopDisplay(true);
    ShowStop(*app, follow);
  }

  bool Input(const InputEvent& event, Json& reply) override {
    // Where the tab strip's border was left: its width.
    if (event.pane == "split1") {
      // The new width lives in tabWidth_ until OnClose stores it. The minimum keeps the strip from
      // being dragged shut.
      if (event.kind != InputKind::kSelect || !IsOpen()) return false;
      tabWidth_ = debugger::ClampToMinimum(event.x, debugger::kSplitMinLeft);
      return true;
    }
    // A hover off the rows still clears the balloon.
    if (event.pane == "source" && event.kind == InputKind::kHover) {
      CApp* app = GetApp();
      if (app == nullptr) return false;
      Hover(*app, event);
      return true;
    }
    // Below the last breakpoint a right click still offers to delete them all.
    if (event.pane == "breakpoints" && event.kind == InputKind::kRightClick) {
      CApp* app = GetApp();
      if (app == nullptr) return false;
      return BreakpointPopup(*app, event.row, reply);
    }
    return CWebWindow::Input(event, reply);
  }

  Json State() override {
    // Rows are rebuilt on each request, so a handler need not touch them after changing the
    // engine. With no plug-in or a closed window the rows of the last Fill remain.
    if (CApp* app = GetApp(); app != nullptr && IsOpen()) Fill(*app);
    return CWebWindow::State();
  }

  Json StoredPlacement() const override {
    return debugger::PlacementState(debugger::LoadFramePlacement(
        kSettingsKey, kDefaultFrameSize, debugger::DesktopArea(), kFrameNames));
  }

 protected:
  // Everything below PrepareWindow depends on the debug information it has just loaded. File
  // indexes from an earlier load may mean other files now, so the marks, targets and caches start
  // again.
  bool OnOpen(Json&) override {
    CApp* app = GetApp();
    if (app == nullptr || !app->PrepareWindow()) return false;
    fontSize_ = debugger::LoadFontSize(kSettingsKey, "FontSize", kDefaultFontSize);
    tabWidth_ =
        debugger::LoadWidth(kSettingsKey, "TabWndWidth", kDefaultTabWidth, debugger::kSplitMinLeft);
    clickedLine_ = -1;
    listFile_ = -1;
    listLine_ = -1;
    balloon_ = nullptr;
    // -2 is neither a file index nor the -1 used here for no file, so the first lookup after
    // opening always rebuilds. Keeping the old index could serve the tokens of the previous load.
    indexedFile_ = -2;
    widestFile_ = -2;
    comments_.clear();
    // One entry per source, in the same order, so that FillSource can index both with the file
    // number. Scanning here spares a pass over the whole text at each redraw.
    for (const SourceFile& file : app->Engine().Info().sources)
      comments_.push_back(FindCommentRanges(file.text.Split()));
    functionRoot_ = {};
    methodRoot_ = {};
    BuildFunctionTree(app->Engine().Info().functions, functionRoot_);
    BuildMethodTree(app->Engine().Info().structs, methodRoot_);
    menuTarget_ = -1;
    ideFile_ = -1;
    title_ = Utf8(msg::kDebuggerTitle);
    app->Engine().UpdateStopDisplay(true);
    ShowStop(*app, true);
    // Taken over now so that the first tick does not mistake a VM that was already halted for a
    // new stop and scroll the view again.
    tickHalted_ = app->Engine().IsHalted();
    nextStopDisplay_ = platform::NowMs() + kStopDisplayPeriodMs;
    return true;
  }

  bool OnClose(Json&) override {
    StoreFramePlacement(kSettingsKey, kFrameNames);
    // The width and the frame are saved only here, whereas the font size is written as soon as it
    // is chosen.
    debugger::StoreDword(kSettingsKey, "TabWndWidth", tabWidth_);
    return true;
  }

  // Cases that end in break may alter where the script is or whether it runs, and go on to refresh
  // the stop display. Cases that return directly leave the position display alone.
  bool OnCommand(int32_t id, Json&) override {
    CApp* app = GetApp();
    if (app == nullptr) return false;
    CSourceDebugger& engine = app->Engine();
    // Even a refused command ends the highlight of the file whose popup was open.
    // fileListSelection_ is a separate field because kCmdToggleSourceShown still needs that file
    // after this line.
    menuTarget_ = -1;
    // Tested on arrival as well as when the menu is filled, since the VM may have halted or
    // resumed after the page last drew it.
    if (!CommandEnabled(engine, id)) return false;
    switch (id) {
      case kCmdClose: {
        Json closed;
        return Close(closed);
      }
      case kCmdToggleSourceShown:
        engine.ToggleSourceShown(fileListSelection_);
        return true;
      case kCmdExport:
        // Nothing is written yet: the folder comes back through OnDialog, which does the export.
        ShowDialog(
            {kExportDialog, {}, {{kButtonOk, "OK"}, {kButtonCancel, Utf8(msg::kButtonCancel)}}});
        return true;
      case kCmdPause:
        engine.Pause();
        break;
      case kCmdResume:
        engine.Resume();
        break;
      case kCmdStep:
        engine.StepInstruction();
        break;
      case kCmdLineStep:
      case kCmdLineStepSkipSystem:
        engine.LineStep(id == kCmdLineStepSkipSystem);
        break;
      case kCmdRunToFunctionEnd:
        engine.RunToFunctionEnd();
        break;
      case kCmdNextLine:
      case kCmdNextLineSkipSystem:
        engine.NextLine(id == kCmdNextLineSkipSystem);
        break;
      case kCmdToggleBreakpoint:
        return engine.ToggleBreakpointAtLine(clickedLine_);
      case kCmdDeleteAllBreakpoints:
        engine.DeleteAllBreakpoints();
        return true;
      case kCmdInsertAndRun:
        if (!engine.InsertAndRun(clickedLine_)) return false;
        break;
      case kCmdFontLarge:
      case kCmdFontMedium:
      case kCmdFontSmall:
        SetFontSize(id == kCmdFontLarge ? 20 : id == kCmdFontMedium ? 16 : 12);
        return true;
      case kCmdToggleBreakpointEnabled:
        // The popup carries no row. It acts on the engine's selection, which BreakpointPopup has
        // set before offering the menu.
        return engine.ToggleBreakpointEnabled(engine.Selection());
      case kCmdDeleteBreakpoint:
        return engine.DeleteBreakpoint(engine.Selection());
      case kCmdOpenInIde:
        // Without an IDE the command does nothing, as the menu offered it anyway.
        app->OpenInIde(ideFile_, ideLine_);
        return true;
      default:
        return false;
    }
    // Following here drops a hold the user had on the view, so a step taken while looking
    // elsewhere returns to the script's position when its file is shown.
    ShowStop(*app, true);
    return true;
  }

  // Handles events that belong to one pane. True is also returned for rows out of range and for
  // clicks that lead nowhere, so such input counts as handled; false comes back only without a
  // plug-in.
  bool OnInput(const InputEvent& event, Pane& pane, Json& reply) override {
    CApp* app = GetApp();
    if (app == nullptr) return false;
    CSourceDebugger& engine = app->Engine();
    const bool halted = engine.IsHalted();
    const bool click = event.kind == InputKind::kClick;
    const bool rightClick = event.kind == InputKind::kRightClick;
    if (&pane == FindPane("tabs")) return true;
    if (&pane == FindPane("source")) {
      // Without the hold, the next running tick would scroll back to the script's line.
      if (event.kind == InputKind::kWheel) HoldView(engine);
      // Running or halted: a line can take a breakpoint either way.
      if (click) {
        clickedLine_ = event.row;
        status_[1] = Utf8(common::FormatString(msg::kClickedLine, clickedLine_ + 1));
      }
      if (rightClick) {
        // The first two popup commands read clickedLine_, and opening in the IDE reads ideFile_
        // and ideLine_, so both are set before the menu goes out. A right click on row 9 gives
        // clickedLine_ 9 and ideLine_ 10.
        clickedLine_ = event.row;
        ideFile_ = engine.ShownFile();
        ideLine_ = clickedLine_ + 1;
        reply["popup"] = {
            {"items",
             Json::array({PopupItem(kCmdToggleBreakpoint, msg::kMenuToggleBreakpoint),
                          PopupItem(kCmdInsertAndRun, msg::kMenuInsertAndRun), SeparatorItem(),
                          PopupItem(kCmdOpenInIde, msg::kPopupOpenInIde)})}};
      }
      return true;
    }
    if (&pane == FindPane("files")) {
      // fileRows_ is the list the last Fill built, headings included, so the page's row number
      // indexes it directly.
      if (event.row < 0 || static_cast<size_t>(event.row) >= fileRows_.size()) return true;
      const FileListRow& row = fileRows_[static_cast<size_t>(event.row)];
      if (row.heading) return true;
      if (click || rightClick) {
        engine.ShowFile(row.file);
        HoldView(engine);
      }
      if (rightClick) {
        menuTarget_ = row.file;
        fileListSelection_ = row.file;
        ideFile_ = row.file;
        // A file row stands for no particular line, so 0, which lies outside the 1-based range, is
        // sent.
        ideLine_ = 0;
        reply["popup"] = {
            {"items",
             Json::array({PopupItem(kCmdToggleSourceShown, msg::kPopupShowSource), SeparatorItem(),
                          PopupItem(kCmdOpenInIde, msg::kPopupOpenInIde)})}};
      }
      return true;
    }
    if (&pane == FindPane("stack")) {
      // A selection makes sense only while the stack stands still, so a click during a run clears
      // it.
      if (!halted) {
        stackSelection_ = -1;
        return true;
      }
      stackSelection_ = event.row;
      if (event.row < 0 || static_cast<size_t>(event.row) >= engine.StackRows().size()) return true;
      const FunctionRecord* function =
          engine.Info().FindFunction(engine.StackRows()[static_cast<size_t>(event.row)].stored);
      if (function == nullptr) return true;
      // The path is looked up without its first component. When no source matches, the row stays
      // selected but nothing is shown and no popup is offered.
      const int32_t file = engine.Info().FindSourceFile(DropFirstComponent(function->sourcePath));
      if (file < 0) return true;
      if (click) ShowLine(engine, file, function->line - 1);
      if (rightClick) {
        ideFile_ = file;
        ideLine_ = function->line;
        reply["popup"] = {{"items", Json::array({PopupItem(kCmdOpenInIde, msg::kPopupOpenInIde)})}};
      }
      return true;
    }
    if (&pane == FindPane("breakpoints") && click) {
      // Done before the range check, so the engine also hears of a click below the last entry.
      // Right clicks never get here, because Input hands them to BreakpointPopup.
      engine.Select(event.row);
      if (event.row >= 0 && static_cast<size_t>(event.row) < engine.Breakpoints().size()) {
        const BreakpointEntry& entry = engine.Breakpoints()[static_cast<size_t>(event.row)];
        ShowListLine(engine, entry.line + 1, entry.file);
      }
    }
    if (&pane == FindPane("functions") || &pane == FindPane("methods")) {
      const std::vector<TreeRow>& rows =
          &pane == FindPane("functions") ? functionRows_ : methodRows_;
      // The rows come from the last Fill, and their node pointers lead into the trees kept by this
      // window. Toggling open therefore changes the tree itself, and the next Fill flattens it
      // accordingly.
      if (event.row < 0 || static_cast<size_t>(event.row) >= rows.size()) return true;
      const TreeRow& row = rows[static_cast<size_t>(event.row)];
      // Folders and structs open and close on a click; items show their definition.
      if (click && row.node != nullptr) row.node->open = !row.node->open;
      const int32_t file = engine.Info().FindSourceFile(DropFirstComponent(row.item->file));
      if (file < 0) return true;
      if (event.kind == InputKind::kDoubleClick) ShowListLine(engine, row.item->line, file);
      if (rightClick) {
        ideFile_ = file;
        ideLine_ = row.item->line;
        reply["popup"] = {{"items", Json::array({PopupItem(kCmdOpenInIde, msg::kPopupOpenInIde)})}};
      }
    }
    return true;
  }

  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer, Json&) override {
    // The boxes that report the result are answered here too, and need nothing more done.
    if (dialog.id != kExportDialog) return true;
    CApp* app = GetApp();
    // Cancelling, or confirming with no folder given, ends the export without a message.
    if (answer.button != kButtonOk || answer.text.empty() || app == nullptr) return true;
    const bool written = app->Engine().ExportSources(answer.text);
    ShowDialog({written ? kExportedBox : kExportFailedBox,
                {Utf8(written ? msg::kExported : msg::kExportFailed)},
                {{kButtonOk, "OK"}}});
    return true;
  }

  void AddState(Json& state) override {
    // The state must be complete even without a plug-in: it then reports a running VM, no shown
    // file and no source overlay.
    CApp* app = GetApp();
    const bool halted = app != nullptr && app->Engine().IsHalted();
    state["halted"] = halted;
    state["shownFile"] = app != nullptr ? app->Engine().ShownFile() : -1;
    state["clickedLine"] = clickedLine_;
    state["listLine"] = listLine_;
    state["balloon"] = balloon_;
    if (app != nullptr) AddSourceOverlay(*app, state["panes"]["source"]);
    state["font_size"] = fontSize_;
    state["grid"] = "source";
    state["menus"] = Menus();
    Json toolbar = Json::array({SeparatorItem()});
    const auto tool = [&](int32_t id, const char* tip) { toolbar.push_back(ToolButton(id, tip)); };
    tool(kCmdPause, msg::kTipPause);
    tool(kCmdResume, msg::kTipResume);
    tool(kCmdStep, msg::kTipStep);
    tool(kCmdLineStep, msg::kTipLineStep);
    tool(kCmdLineStepSkipSystem, msg::kTipLineStepSkip);
    tool(kCmdRunToFunctionEnd, msg::kTipRunToEnd);
    tool(kCmdNextLine, msg::kTipNextLine);
    toolbar.push_back(SeparatorItem());
    tool(kCmdToggleBreakpoint, msg::kTipToggleBreakpoint);
    tool(kCmdDeleteAllBreakpoints, msg::kTipDeleteAll);
    state["toolbar"] = std::move(toolbar);
    static constexpr const char* kLeftPanes[] = {"files", "functions", "methods", "stack"};
    const Pane* tabs = FindPane("tabs");
    // Keeps the index within the four names of kLeftPanes: -1 gives the files pane and 7 the stack
    // pane.
    const int32_t tab = tabs != nullptr ? std::clamp(tabs->selected, 0, 3) : 0;
    // The first border asks to be reported, which is how Input learns its new position. The second
    // starts at a fixed 560, and this window does not store where it is moved.
    state["layout"] = {{"split", "lr"},
                       {"name", "split1"},
                       {"report", true},
                       {"at", tabWidth_},
                       {"a", {{"stack", Json::array({"tabs", kLeftPanes[tab]})}}},
                       {"b",
                        {{"split", "lr"},
                         {"name", "split2"},
                         {"at", 560},
                         {"a", "source"},
                         {"b", "breakpoints"}}}};
    // The dialog was opened with buttons only. Here it becomes a folder chooser with an empty edit
    // field, whose content arrives as the answer's text.
    if (state.contains("dialog") && state["dialog"]["id"] == kExportDialog) {
      state["dialog"]["kind"] = "folder";
      state["dialog"]["edit"] = "";
    }
  }

 private:
  // One rule serves both Fill, which greys out the menu, and OnCommand, which refuses the command,
  // so the two cannot disagree. Ids outside the run-state list, apart from pause, are allowed at
  // any time.
  static bool CommandEnabled(const CSourceDebugger& engine, int32_t id) {
    if (id == kCmdPause) return !engine.IsHalted();
    for (int32_t c : kRunStateCommands)
      if (c == id) return engine.IsHalted();
    return true;
  }

  Json Menus() const {
    // The ids are those given labels in menu_. Popup commands such as kCmdOpenInIde are absent
    // because they need the target that a right click records.
    return MenuGroups(
        {{msg::kMenuFile, {kCmdExport, kMenuSeparator, kCmdClose}},
         {msg::kMenuVM,
          {kCmdPause, kCmdResume, kCmdStep, kCmdLineStep, kCmdLineStepSkipSystem,
           kCmdRunToFunctionEnd, kCmdNextLine, kCmdNextLineSkipSystem}},
         {msg::kMenuBreakpoints,
          {kCmdToggleBreakpoint, kCmdDeleteAllBreakpoints, kCmdInsertAndRun}},
         {msg::kMenuView, {kCmdFontLarge, kCmdFontMedium, kCmdFontSmall}, msg::kMenuFontSize}});
  }

  void SetFontSize(int32_t size) {
    fontSize_ = size;
    platform::WriteSetting(kSettingsKey, "FontSize",
                           platform::SettingValue(static_cast<uint32_t>(size)));
  }

  bool BreakpointPopup(CApp& app, int32_t row, Json& reply) {
    CSourceDebugger& engine = app.Engine();
    const bool valid = row >= 0 && static_cast<size_t>(row) < engine.Breakpoints().size();
    // The selection moves first because the popup's commands use it. A click off the entries sets
    // -1, and the popup then offers only the deletion of all breakpoints.
    engine.Select(valid ? row : -1);
    Json items = Json::array();
    if (valid) {
      items.push_back(PopupItem(kCmdToggleBreakpointEnabled, msg::kPopupPauseResume));
      items.push_back(SeparatorItem());
      items.push_back(PopupItem(kCmdDeleteBreakpoint, msg::kPopupDelete));
    }
    items.push_back(PopupItem(kCmdDeleteAllBreakpoints, msg::kPopupDeleteAll));
    reply["popup"] = {{"items", std::move(items)}};
    return true;
  }

  // Shows the 1-based `line1` of `file` with the list mark.
  void ShowListLine(CSourceDebugger& engine, int32_t line1, int32_t file) {
    listFile_ = file;
    // The mark outlasts later scrolling and clicks in the source; it moves with the next call and
    // goes when the window is opened again.
    listLine_ = line1 - 1;
    ShowLine(engine, file, line1 - 1);
  }

  void EnsureTokenIndex(const CSourceDebugger& engine) {
    const int32_t file = engine.ShownFile();
    // Hovering asks for a token on each event, so the index is rebuilt only when another file is
    // shown.
    if (file == indexedFile_) return;
    indexedFile_ = file;
    static const std::vector<VariableToken> kNone;
    const auto& lists = engine.Info().variableSources;
    // A file without a token list gets an empty index, so lookups in it miss instead of finding
    // tokens of the file shown before. Both choices are existing vectors, and picking one copies
    // nothing.
    tokenIndex_.Build(file >= 0 && static_cast<size_t>(file) < lists.size()
                          ? lists[static_cast<size_t>(file)]
                          : kNone);
  }

  const VariableToken* TokenAt(const CSourceDebugger& engine, int32_t row, int32_t col) {
    EnsureTokenIndex(engine);
    const int32_t k = tokenIndex_.Find(row, col);
    if (k < 0) return nullptr;
    // The index found is a position in the same list that EnsureTokenIndex passed to Build, so a
    // hit implies that the shown file has a list. The pointer is borrowed from the engine's debug
    // information.
    return &engine.Info()
                .variableSources[static_cast<size_t>(engine.ShownFile())][static_cast<size_t>(k)];
  }

  void Hover(CApp& app, const InputEvent& event) {
    const VariableToken* token = TokenAt(app.Engine(), event.row, event.col);
    if (token == nullptr) {
      balloon_ = nullptr;
      return;
    }
    const int32_t colour = BalloonColour(token->kind);
    // The text is formed at the time of the hover and AddState repeats it until the next one, so a
    // variable that changes meanwhile does not update an open balloon.
    balloon_ = {{"pane", "source"},
                {"text", Utf8(BalloonText(*token, app.Faces()))},
                {"colour", colour},
                {"bg", debugger::ColourText(kBalloonColours[colour])}};
  }

  // The clicked-line rule and the underlines of the shown rows' tokens.
  void AddSourceOverlay(CApp& app, Json& source) {
    CSourceDebugger& engine = app.Engine();
    source["hover"] = true;
    source["rule"] = clickedLine_;
    const int32_t file = engine.ShownFile();
    const auto& lists = engine.Info().variableSources;
    Json lines = Json::array();
    if (file >= 0 && static_cast<size_t>(file) < lists.size()) {
      const int32_t first = panes_["source"].first;
      const int32_t last = first + VisibleRows();
      for (const VariableToken& t : lists[static_cast<size_t>(file)])
        if (t.line >= first && t.line < last) lines.push_back({t.line, t.firstColumn, t.endColumn});
    }
    source["underlines"] = std::move(lines);
    source["width"] = WidestLine(engine);
  }

  // Cells of the shown file's widest line, for the page's sideways scrolling.
  int32_t WidestLine(const CSourceDebugger& engine) {
    const int32_t file = engine.ShownFile();
    if (file == widestFile_) return widest_;
    // Set before the range check, so that having no file is cached too, with a width of 0. The
    // scan covers the entire file, which would be costly to repeat at each state request.
    widestFile_ = file;
    widest_ = 0;
    const DebugInformation& info = engine.Info();
    if (file < 0 || static_cast<size_t>(file) >= info.sources.size()) return widest_;
    const CSourceText& text = info.sources[static_cast<size_t>(file)].text;
    for (size_t line = 0; line < text.LineCount(); ++line)
      widest_ = std::max(widest_, debugger::LineColumns(text.Line(line)));
    return widest_;
  }

  // Shows `line` of `file` in the source view; the view holds there while the
  // script runs on at the same place.
  void ShowLine(CSourceDebugger& engine, int32_t file, int32_t line) {
    engine.ShowFile(file);
    Pane& source = panes_["source"];
    // Scrolling starts from the present first row, which is also the starting point ShowStop uses
    // when it follows the script.
    source.first = debugger::ScrollToShow(line, source.first, VisibleRows());
    HoldView(engine);
  }

  // The user moved the view. Pages are served where the script lets them in, so the
  // position read now is the one the next running tick compares.
  void HoldView(CSourceDebugger& engine) {
    engine.UpdateStopDisplay(false);
    heldAt_ = {engine.CurrentFile(), engine.CurrentLine()};
    viewHeld_ = true;
  }

  // The stop display: the title with the VM's position, its line marked, and the
  // view scrolled to it when it follows.
  void ShowStop(CApp& app, bool follow) {
    CSourceDebugger& engine = app.Engine();
    std::string title = Utf8(engine.TitleText());
    // Each comparison raises changed_ only when something differs from the last display, and none
    // of them lowers it. A tick that finds the script in the same place thus adds no change of its
    // own.
    if (title != title_) changed_ = true;
    title_ = std::move(title);
    const bool halted = engine.IsHalted();
    if (halted != lastHalted_) changed_ = true;
    lastHalted_ = halted;
    const StopLine at{engine.CurrentFile(), engine.CurrentLine()};
    if (at.line != lastLine_ || at.file != lastFile_) changed_ = true;
    lastLine_ = at.line;
    lastFile_ = at.file;
    if (!follow) return;
    // The hold ends even if nothing can be scrolled. The next line leaves the view alone when the
    // script has no known line or when another file is shown.
    viewHeld_ = false;
    if (at.line < 0 || engine.ShownFile() != at.file) return;
    Pane& source = panes_["source"];
    const int32_t first = debugger::ScrollToShow(at.line, source.first, VisibleRows());
    if (first != source.first) changed_ = true;
    source.first = first;
  }

  struct StopLine {
    int32_t file = -1, line = -1;
  };

  // Only the rows in sight are built: a long file costs what the page shows.
  void FillSource(const CSourceDebugger& engine) {
    Pane& source = panes_["source"];
    source.rows.clear();
    const int32_t file = engine.ShownFile();
    const DebugInformation& info = engine.Info();
    if (file < 0 || static_cast<size_t>(file) >= info.sources.size()) return;
    const CSourceText& text = info.sources[static_cast<size_t>(file)].text;
    // Sized for the whole file so that a row's index is its line number. Rows out of sight stay
    // null.
    source.rows.resize(text.LineCount());
    static const std::vector<CommentRange> kNoComments;
    const std::vector<CommentRange>& comments = static_cast<size_t>(file) < comments_.size()
                                                    ? comments_[static_cast<size_t>(file)]
                                                    : kNoComments;
    const MarkInputs marks{file, engine.CurrentFile(), engine.CurrentLine(), listFile_, listLine_};
    const size_t first = static_cast<size_t>(std::max(source.first, 0));
    // In a file of 1000 lines with first at 990 and 40 visible rows, only 990 to 999 are built. If
    // first lies beyond the end, the loop does not run.
    const size_t last = std::min(text.LineCount(), first + static_cast<size_t>(VisibleRows()));
    for (size_t line = first; line < last; ++line) {
      const auto row = static_cast<int32_t>(line);
      Json runs = Json::array();
      // The line's start offset relates it to the comment ranges, which were found over the whole
      // file, so a comment opened on an earlier line can still colour this one.
      for (const ColourRun& run : ColourLine(text.Line(line), text.LineStart(line), comments)) {
        Json item = {{"n", run.count}};
        // A negative colour means none was chosen; the run then carries only its length.
        if (run.colour >= 0)
          item["fg"] = debugger::ColourText(static_cast<debugger::Rgb>(run.colour));
        runs.push_back(std::move(item));
      }
      Json out = {{"text", Utf8(text.Line(line))}, {"runs", std::move(runs)}};
      switch (MarkOf(marks, row, engine.HasBreakpoint(file, row))) {
        case LineMark::kCurrent:
          out["bg"] = debugger::ColourText(kCurrentLineBack);
          out["fg"] = debugger::ColourText(kMarkText);
          break;
        // Unlike the other two marks, this one sets only the background and gives no text colour
        // for the row.
        case LineMark::kList:
          out["bg"] = debugger::ColourText(kListLineBack);
          break;
        case LineMark::kBreakpoint:
          out["bg"] = debugger::ColourText(kBreakpointBack);
          out["fg"] = debugger::ColourText(kMarkText);
          break;
        case LineMark::kNone:
          break;
      }
      source.rows[line] = std::move(out);
    }
  }

  static void FillTree(Pane& pane, TreeNode& root, std::vector<TreeRow>& rows) {
    // The rows are kept beside the pane because OnInput needs the node and item behind a clicked
    // row. They point into root, so they must be rebuilt whenever the tree is replaced.
    rows = FlattenTree(root);
    pane.rows.clear();
    for (const TreeRow& row : rows) {
      Json out = {{"text", Utf8(row.item->text)}, {"depth", row.depth}, {"icon", row.item->image}};
      // Only a node with something beneath it gets "open"; a leaf or an empty folder has no fold
      // state to show.
      if (row.node != nullptr && (!row.node->children.empty() || !row.node->leaves.empty()))
        out["open"] = row.node->open;
      pane.rows.push_back(std::move(out));
    }
  }

  void Fill(CApp& app) {
    CSourceDebugger& engine = app.Engine();
    const bool halted = engine.IsHalted();
    for (MenuItem& item : menu_) {
      item.enabled = CommandEnabled(engine, item.id);
      // Medium is checked for any size other than 20 or 12, so a stored size of 18 still has one
      // entry ticked.
      item.checked = (item.id == kCmdFontLarge && fontSize_ == 20) ||
                     (item.id == kCmdFontSmall && fontSize_ == 12) ||
                     (item.id == kCmdFontMedium && fontSize_ != 20 && fontSize_ != 12);
    }
    FillSource(engine);
    fileRows_ = BuildFileList(engine.Info().sources);
    Pane& files = panes_["files"];
    files.rows.clear();
    for (const FileListRow& row : fileRows_) {
      if (row.heading) {
        files.rows.push_back(Row(row.text, kHeadingBg, 0x000000));
        continue;
      }
      const bool shown = engine.Info().sources[static_cast<size_t>(row.file)].shown;
      const std::string text =
          std::string(shown ? msg::kEnabledMark : msg::kDisabledMark) + " " + row.text;
      // Tested before the shown file: a right click makes the row both at once, and the colour of
      // the menu's target has to win while the popup is open.
      if (row.file == menuTarget_)
        files.rows.push_back(Row(text, kMenuTargetBg, kWhite));
      else if (row.file == engine.ShownFile())
        files.rows.push_back(Row(text, kCurrentFileBg, kWhite));
      else
        files.rows.push_back(Utf8(text));
    }
    Pane& stack = panes_["stack"];
    stack.rows.clear();
    for (size_t k = 0; k < engine.StackRows().size(); ++k) {
      const std::string& name = engine.StackRows()[k].display;
      if (static_cast<int32_t>(k) == stackSelection_)
        stack.rows.push_back(Row(name, kStackSelectedBg, 0x000000));
      else
        stack.rows.push_back(Utf8(name));
    }
    if (!halted) stackSelection_ = -1;
    Pane& breakpoints = panes_["breakpoints"];
    // Only the entries in sight are turned into the page's text, however many there are.
    const std::vector<BreakpointEntry>& entries = engine.Breakpoints();
    // As in the source pane, the list has its full length but only visible entries carry text, so
    // row numbers still match the engine's indexes.
    breakpoints.rows.assign(entries.size(), Json());
    const size_t firstEntry = static_cast<size_t>(std::max(breakpoints.first, 0));
    const size_t lastEntry =
        std::min(entries.size(), firstEntry + static_cast<size_t>(VisibleRows()));
    for (size_t i = firstEntry; i < lastEntry; ++i) breakpoints.rows[i] = Utf8(entries[i].text);
    breakpoints.selected = engine.Selection();
    FillTree(panes_["functions"], functionRoot_, functionRows_);
    FillTree(panes_["methods"], methodRoot_, methodRows_);
    // These panes mark their rows with their own colours, not the list selection's.
    for (const char* name : {"files", "stack", "source"}) panes_[name].selected = -1;
  }

  int32_t fontSize_ = kDefaultFontSize;
  int32_t tabWidth_ = kDefaultTabWidth;
  int32_t widestFile_ = -2;
  int32_t widest_ = 0;
  int32_t clickedLine_ = -1;
  int32_t listFile_ = -1;
  int32_t listLine_ = -1;
  // Null while the mouse is over no token.
  Json balloon_;
  std::vector<std::vector<CommentRange>> comments_;
  CTokenIndex tokenIndex_;
  int32_t indexedFile_ = -1;
  TreeNode functionRoot_;
  TreeNode methodRoot_;
  std::vector<TreeRow> functionRows_;
  std::vector<TreeRow> methodRows_;
  int32_t menuTarget_ = -1;
  int32_t fileListSelection_ = -1;
  int32_t stackSelection_ = -1;
  // What kCmdOpenInIde will open, recorded when a popup is offered because the command itself
  // brings only its id.
  int32_t ideFile_ = -1;
  int32_t ideLine_ = 0;
  std::vector<FileListRow> fileRows_;
  // The halt state and position last displayed, which ShowStop compares with the current ones.
  bool lastHalted_ = false;
  int32_t lastLine_ = -1;
  int32_t lastFile_ = -1;
  uint64_t nextStopDisplay_ = 0;
  // The hold the last tick saw; whether the user has moved the view since it last
  // followed, and where the script was then.
  bool tickHalted_ = false;
  bool viewHeld_ = false;
  StopLine heldAt_;
};

}  // namespace

// The class is local to this file, so callers hold it only through the interface. Construction
// touches neither the plug-in nor the VM; both are first needed in OnOpen.
std::unique_ptr<debugger::IWebWindow> MakeSourceDebuggerWindow() {
  return std::make_unique<CSourceDebuggerWindow>();
}

}  // namespace dpanalysis
