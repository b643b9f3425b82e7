#include "debugger/log_viewer_window.h"

#include <algorithm>

#include "common/files.h"
#include "common/messages.h"
#include "common/path.h"
#include "debugger/kit_layout.h"
#include "debugger/log_store.h"
#include "debugger/message_texts.h"
#include "platform/clock.h"
#include "platform/files/path_resolver.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"

namespace dplogviewer {

namespace {

using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;

namespace msg = messages::debugger;

enum ViewerDialog : int32_t { kViewerSaveDialog = 1, kViewerSaveFailedDialog = 2 };

constexpr char kViewerLogPane[] = "log";
constexpr char kViewerTabsPane[] = "tabs";
constexpr int32_t kViewerKeyC = 0x43;
constexpr debugger::PlacementNames kLogViewerPlacementNames{"WindowX", "WindowY", "WindowWidth",
                                                            "WindowHeight"};

// The log folder in host form, for the chooser to start in; the save folder until
// a save has made the log folder; empty for neither.
std::string HostLogFolder() {
  COutputLog* store = GetOutputLog();
  std::string folder = store != nullptr ? store->GetLogFolder() : std::string();
  if (!folder.empty() && !common::FolderExists(folder))
    folder.resize(folder.size() - std::string_view(kLogFolderName).size());
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  std::string host;
  if (folder.empty() || !platform::Paths().Resolve(folder, host)) return {};
  return host;
}

}  // namespace

debugger::Placement LoadLogViewerPlacement() {
  return debugger::LoadPlacement(kLogViewerSettingsKey, kDefaultLogViewerPlacement,
                                 debugger::DesktopArea(), kLogViewerPlacementNames);
}

CLogViewerWindow::CLogViewerWindow() {
  title_ = platform::SjisToUtf8Lossy(msg::kLogViewerTitle);
  menu_ = {Item(kCommandSaveAs, msg::kLogMenuSaveAs), Item(kCommandClose, msg::kLogMenuClose)};
  panes_[kViewerTabsPane].tabs = true;
  panes_[kViewerLogPane];
}

debugger::LogView CLogViewerWindow::View() const {
  COutputLog* store = GetOutputLog();
  const int32_t tab = store != nullptr ? store->GetCurrentLog() : -1;
  const int32_t first =
      tab >= 0 && static_cast<size_t>(tab) < firsts_.size() ? firsts_[static_cast<size_t>(tab)] : 0;
  return {first, VisibleRows(), kLogFontSize, debugger::kLineGap};
}

void CLogViewerWindow::Sync() {
  COutputLog* store = GetOutputLog();
  debugger::Pane& tabs = panes_[kViewerTabsPane];
  tabs.rows.clear();
  if (store == nullptr) return;
  const auto count = static_cast<size_t>(store->GetLogCount());
  firsts_.resize(count, 0);
  lineCounts_.resize(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const CLogWnd* log = store->GetLog(static_cast<int32_t>(i));
    tabs.rows.emplace_back(platform::SjisToUtf8Lossy(log->GetName()));
    // New lines bring the last one into sight, mid-page when it was out of it.
    const size_t lines = log->GetLines().size();
    if (lines == lineCounts_[i]) continue;
    lineCounts_[i] = lines;
    const auto n = static_cast<int32_t>(std::min<size_t>(lines, INT32_MAX));
    firsts_[i] = debugger::ClampScroll(debugger::ScrollToShow(n - 1, firsts_[i], VisibleRows()), n,
                                       VisibleRows());
  }
  tabs.selected = store->GetCurrentLog();
}

bool CLogViewerWindow::Input(const InputEvent& event, Json& reply) {
  Sync();
  // The log's rows live in the store, not in the pane: a press anywhere in it counts.
  if (event.pane == kViewerLogPane) return OnInput(event, panes_[kViewerLogPane], reply);
  return CWebWindow::Input(event, reply);
}

Json CLogViewerWindow::StoredPlacement() const {
  return debugger::PlacementState(LoadLogViewerPlacement());
}

Json CLogViewerWindow::State() {
  Sync();
  return CWebWindow::State();
}

bool CLogViewerWindow::TakeChange() {
  COutputLog* store = GetOutputLog();
  if (store == nullptr || !IsOpen()) return false;
  const uint64_t changes = store->GetChangeCount();
  const uint64_t now = platform::NowMs();
  if (toldChanges_ == changes || (toldChanges_ && now - toldAt_ < debugger::kLogNoticeMs))
    return false;
  toldChanges_ = changes;
  toldAt_ = now;
  return true;
}

bool CLogViewerWindow::OnOpen(Json&) {
  selection_ = {};
  return GetOutputLog() != nullptr;
}

bool CLogViewerWindow::OnClose(Json&) {
  StoreFramePlacement(kLogViewerSettingsKey, kLogViewerPlacementNames);
  return true;
}

bool CLogViewerWindow::OnCommand(int32_t id, Json& reply) {
  COutputLog* store = GetOutputLog();
  CLogWnd* log = store != nullptr ? store->GetLog(store->GetCurrentLog()) : nullptr;
  switch (id) {
    case kCommandClose:
      return Close(reply);
    case kCommandSaveAs:
      ShowDialog({kViewerSaveDialog,
                  {},
                  {{debugger::kLogButtonOk, "OK"}, {debugger::kLogButtonCancel, "Cancel"}}});
      return true;
    case kCommandCopy:
      if (log == nullptr) return false;
      reply["copy"] = platform::SjisToUtf8Lossy(CopyLogText(log->GetLines(), View(), selection_));
      return true;
    case kCommandClear:
      if (log == nullptr) return false;
      log->Clear();
      return true;
    default:
      return false;
  }
}

bool CLogViewerWindow::OnInput(const InputEvent& event, debugger::Pane& pane, Json& reply) {
  COutputLog* store = GetOutputLog();
  if (store == nullptr) return false;
  if (pane.tabs) {
    if (event.kind == InputKind::kClick) {
      store->SetCurrentLog(event.col);
      selection_ = {};
    }
    return true;
  }
  const int32_t tab = store->GetCurrentLog();
  const CLogWnd* log = store->GetLog(tab);
  if (log == nullptr) return false;
  const auto count = static_cast<int32_t>(std::min<size_t>(log->GetLines().size(), INT32_MAX));
  int32_t& first = firsts_[static_cast<size_t>(tab)];
  switch (event.kind) {
    case InputKind::kWheel:
      first = debugger::ClampScroll(
          int64_t{first} + int64_t{event.row} * debugger::kRowsPerWheelNotch, count, VisibleRows());
      break;
    case InputKind::kSelect:
      selection_ = debugger::ClampSelection(event.x, event.y, event.x2, event.y2);
      break;
    case InputKind::kClick:
      selection_ = {};  // a press ends the old selection
      break;
    case InputKind::kRightClick:
      reply["popup"] = {
          {"items", Json::array({debugger::PopupItem(kCommandCopy, msg::kLogPopupCopy),
                                 debugger::PopupItem(kCommandClear, msg::kLogPopupClear)})}};
      break;
    case InputKind::kKey:
      if (event.col == kViewerKeyC &&
          (event.mods & (debugger::kModCtrl | debugger::kModAlt)) == debugger::kModCtrl)
        return OnCommand(kCommandCopy, reply);
      break;
    default:
      break;
  }
  return true;
}

bool CLogViewerWindow::OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer,
                                Json&) {
  if (dialog.id != kViewerSaveDialog || answer.button != debugger::kLogButtonOk ||
      answer.text.empty())
    return true;
  COutputLog* store = GetOutputLog();
  CLogWnd* log = store != nullptr ? store->GetLog(store->GetCurrentLog()) : nullptr;
  if (log == nullptr) return true;
  const std::string path = platform::PathResolver::ToEngineForm(answer.text);
  if (!log->SaveText(path, true))
    ShowDialog({kViewerSaveFailedDialog,
                {platform::SjisToUtf8Lossy(
                    common::FormatString(msg::kLogSaveFailed, common::ShownPath(path).c_str()))},
                {{debugger::kLogButtonOk, "OK"}}});
  return true;
}

void CLogViewerWindow::AddState(Json& state) {
  state["menus"] =
      MenuGroups({{msg::kLogMenuFile, {kCommandSaveAs, kMenuSeparator, kCommandClose}}});
  state["layout"] = {{"stack", Json::array({kViewerTabsPane, kViewerLogPane})}};
  state["grid"] = kViewerLogPane;
  state["font_size"] = kLogFontSize;
  COutputLog* store = GetOutputLog();
  Json tabs = Json::array();
  Json& pane = state["panes"][kViewerLogPane];
  pane["rows"] = Json::array();
  pane["count"] = 0;
  if (store != nullptr) {
    for (int32_t i = 0; i < store->GetLogCount(); ++i)
      tabs.push_back(platform::SjisToUtf8Lossy(store->GetLog(i)->GetName()));
    if (const CLogWnd* log = store->GetLog(store->GetCurrentLog())) {
      const debugger::LogLines& lines = log->GetLines();
      const debugger::LogView view = View();
      const size_t first = static_cast<size_t>(view.first);
      const size_t last = std::min(lines.size(), first + static_cast<size_t>(view.rows));
      for (size_t i = first; i < last; ++i)
        pane["rows"].push_back(
            debugger::LogRow(lines[i].Text(), static_cast<int32_t>(i - first), view, &selection_));
      pane["first"] = view.first;
      pane["count"] = lines.size();
    }
  }
  state["tabs"] = std::move(tabs);
  if (state.contains("dialog") && state["dialog"]["id"] == kViewerSaveDialog) {
    const std::string folder = HostLogFolder();
    state["dialog"]["kind"] = "save";
    state["dialog"]["edit"] = folder.empty() ? std::string() : folder + "/";
    state["dialog"]["filters"] = debugger::LogFileFilters();
  }
}

std::unique_ptr<debugger::IWebWindow> MakeLogViewerWindow() {
  return std::make_unique<CLogViewerWindow>();
}

}  // namespace dplogviewer
