#include "debugger/sound_inspector_window.h"

#include <algorithm>
#include <optional>
#include <variant>

#include "debugger/kit_layout.h"
#include "debugger/log_text.h"
#include "debugger/message_texts.h"
#include "debugger/plugins.h"
#include "platform/clock.h"
#include "platform/files/settings_store.h"
#include "platform/text.h"

namespace dpsound {

namespace {

using debugger::InputEvent;
using debugger::InputKind;
using debugger::Json;

namespace msg = messages::debugger;

constexpr int32_t kSoundMinCell = 50;
constexpr int32_t kSoundBorder = 8;
// The line under the pointer, over any other colour.
constexpr debugger::Rgb kHoverLineBg = 0xFFE6E6;

// The kit's check-box dialog answers one '0' or '1' per box.
std::optional<GroupFlags> ParseGroupChecks(const std::string& text) {
  if (text.size() != kGroupFlagCount) return std::nullopt;
  GroupFlags flags{};
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '0' && text[i] != '1') return std::nullopt;
    flags[i] = text[i] == '1';
  }
  return flags;
}

Json Utf8Rows(const std::vector<std::string>& sjisLines) {
  Json rows = Json::array();
  for (const std::string& line : sjisLines) rows.push_back(platform::SjisToUtf8Lossy(line));
  return rows;
}

}  // namespace

debugger::Placement LoadSoundPlacement() {
  return debugger::LoadPlacement(kSoundSettingsKey, kDefaultSoundPlacement, debugger::DesktopArea(),
                                 debugger::kFramePlacementNames);
}

CSoundInspectorWindow::CSoundInspectorWindow(std::unique_ptr<ISoundSource> source)
    : source_(std::move(source)) {
  title_ = platform::SjisToUtf8Lossy(msg::kSoundTitle);
  menu_ = {Item(kSoundCmdExit, msg::kSoundMenuExit), Item(kSoundCmdItems, msg::kSoundMenuItems)};
  panes_[kSoundListPane];
  panes_[kSoundVolumePane];
}

void CSoundInspectorWindow::Refresh() {
  const int32_t page = VisibleRows();
  first_ = debugger::ClampScroll(first_, ScrollCount(), page);
  list_.Refresh(*source_, first_, page);
  first_ = debugger::ClampScroll(first_, ScrollCount(), page);
  debugger::Pane& volume = panes_[kSoundVolumePane];
  volume.rows.clear();
  for (const std::string& line :
       VolumeComputationLines(list_.MergedRows(), int64_t{first_} + selectedLine_))
    volume.rows.emplace_back(platform::SjisToUtf8Lossy(line));
  volume.first =
      debugger::ClampScroll(volume.first, static_cast<int32_t>(volume.rows.size()), page);
  // What a page shows: its lines and the volume view's.
  std::vector<std::string> shown = list_.Lines();
  for (const Json& row : volume.rows) shown.push_back(row.get<std::string>());
  if (shown != toldLines_) {
    toldLines_ = std::move(shown);
    changed_ = true;
  }
}

void CSoundInspectorWindow::Tick() {
  const uint64_t now = platform::NowMs();
  if (now - lastRefresh_ < static_cast<uint64_t>(kSoundRefreshMs)) return;
  lastRefresh_ = now;
  Refresh();
}

bool CSoundInspectorWindow::TakeChange() {
  return CWebWindow::TakeChange() && IsOpen();
}

bool CSoundInspectorWindow::Input(const InputEvent& event, Json& reply) {
  if (!IsOpen()) return false;
  if (event.pane == kSoundSplitName) {
    if (event.kind != InputKind::kSelect) return false;
    listHeight_ = std::max(event.x, kSoundMinCell);
    return true;
  }
  if (event.pane != kSoundListPane) return CWebWindow::Input(event, reply);
  // The list's rows live in the list, not in the pane.
  switch (event.kind) {
    case InputKind::kWheel:
      first_ =
          debugger::ClampScroll(int64_t{first_} + int64_t{event.row} * debugger::kRowsPerWheelNotch,
                                ScrollCount(), VisibleRows());
      break;
    case InputKind::kHover:
      hoveredLine_ = event.row < 0 ? -1 : event.row - first_;
      return true;
    case InputKind::kClick:
      if (event.row < 0) {
        if (event.col < 0 || event.col >= kSoundColumnCount) return false;
        list_.ClickCaption(event.col);
      } else {
        // Lines are the window's: a click below the rows still picks its line.
        const int64_t line = int64_t{event.row} - first_;
        if (line < 0 || line >= VisibleRows()) return false;
        selectedLine_ = static_cast<int32_t>(line);
      }
      break;
    default:
      break;
  }
  Refresh();
  return true;
}

bool CSoundInspectorWindow::OnOpen(Json&) {
  // Opened by the plug-in or from the index, only while the plug-in is attached.
  if (GetPlugin() == nullptr) return false;
  list_ = CSoundList(kSoundRefreshMs);
  list_.Flags() = LoadSoundListFlags();
  listPlacement_ = LoadSoundListPlacement();
  listHeight_ = listPlacement_.height;
  first_ = 0;
  selectedLine_ = 0;
  hoveredLine_ = -1;
  panes_[kSoundVolumePane] = {};
  toldLines_.clear();
  lastRefresh_ = platform::NowMs();
  Refresh();
  return true;
}

bool CSoundInspectorWindow::OnClose(Json&) {
  StoreFramePlacement(kSoundSettingsKey, debugger::kFramePlacementNames);
  debugger::Placement list = listPlacement_;
  list.height = listHeight_;
  SaveSoundListSettings(list, list_.Flags());
  return true;
}

bool CSoundInspectorWindow::OnCommand(int32_t id, Json& reply) {
  switch (id) {
    case kSoundCmdExit:
      return Close(reply);
    case kSoundCmdItems: {
      ShowDialog({kSoundItemsDialog,
                  {platform::SjisToUtf8Lossy(msg::kSoundItemsText)},
                  {{kSoundButtonOk, "OK"},
                   {kSoundButtonCancel, platform::SjisToUtf8Lossy(msg::kSoundButtonCancel)}}});
      return true;
    }
    default:
      return false;
  }
}

bool CSoundInspectorWindow::OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer,
                                     Json&) {
  if (dialog.id != kSoundItemsDialog || answer.button != kSoundButtonOk) return true;
  const std::optional<GroupFlags> flags = ParseGroupChecks(answer.text);
  if (!flags) return false;
  list_.Flags() = *flags;
  Refresh();
  return true;
}

Json CSoundInspectorWindow::StoredPlacement() const {
  return debugger::PlacementState(LoadSoundPlacement());
}

void CSoundInspectorWindow::AddState(Json& state) {
  state["menus"] = MenuGroups(
      {{msg::kSoundMenuFile, {kSoundCmdExit}}, {msg::kSoundMenuSettings, {kSoundCmdItems}}});
  state["layout"] = {{"split", "tb"},
                     {"name", kSoundSplitName},
                     {"report", true},
                     {"a", kSoundListPane},
                     {"b", kSoundVolumePane},
                     {"at", listHeight_},
                     {"min", {kSoundMinCell, kSoundMinCell}},
                     {"border", kSoundBorder}};
  state["grid"] = kSoundListPane;
  // The selected line on pink, as the list draws it.
  state["colours"] = {{"selFg", "#000000"}, {"selBg", "#ffc8c8"}};

  Json& pane = state["panes"][kSoundListPane];
  pane["rows"] = Utf8Rows(list_.Lines());
  pane["hover"] = true;
  if (hoveredLine_ >= 0 && static_cast<size_t>(hoveredLine_) < pane["rows"].size()) {
    debugger::MarkHoverRow(pane["rows"][static_cast<size_t>(hoveredLine_)], kHoverLineBg);
  }
  pane["first"] = first_;
  pane["count"] = ScrollCount();
  pane["reads"] = list_.Reads();
  pane["selected"] = first_ + selectedLine_;
  Json header = Json::array();
  const auto& captions = SoundCaptions();
  for (size_t i = 0; i < captions.size(); ++i)
    header.push_back({{"text", platform::SjisToUtf8Lossy(captions[i])},
                      {"cells", captions[i].size()},
                      {"highlighted", static_cast<int32_t>(i) == list_.Highlighted()}});
  pane["header"] = std::move(header);
  if (state.contains("dialog") && state["dialog"]["id"] == kSoundItemsDialog) {
    static constexpr const char* kItemTexts[kGroupFlagCount] = {
        msg::kSoundItemMaster,  msg::kSoundItemBgm,       msg::kSoundItemSe,   msg::kSoundItemVoice,
        msg::kSoundItemGimmick, msg::kSoundItemBackVoice, msg::kSoundItemOther};
    Json checks = Json::array();
    for (int32_t i = 0; i < kGroupFlagCount; ++i)
      checks.push_back({{"text", platform::SjisToUtf8Lossy(kItemTexts[i])},
                        {"checked", list_.Flags()[static_cast<size_t>(i)]}});
    state["dialog"]["kind"] = "checks";
    state["dialog"]["caption"] = platform::SjisToUtf8Lossy(msg::kSoundItemsCaption);
    state["dialog"]["checks"] = std::move(checks);
  }
}

std::unique_ptr<debugger::IWebWindow> MakeSoundInspectorWindow() {
  return std::make_unique<CSoundInspectorWindow>(std::make_unique<CEngineSoundSource>());
}

}  // namespace dpsound
