// The sound inspector's page, /dpsound/: "サウンドデバッガ" with its file and
// settings menus, the sound list (pane "sounds", with its captions in "header")
// above a split border and the volume view (pane "volume") below. Every 33 ms
// the list is refreshed from the sound engine (sound_list.h), which it only
// reads, every 34th time afresh (the list pane's "reads" counts those since the
// window opened); the group dialog chooses the groups shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/sound_list.h"
#include "debugger/web_window.h"
#include "debugger/window_settings.h"

namespace dpsound {

enum SoundCommand : int32_t { kSoundCmdExit = 40208, kSoundCmdItems = 40209 };
enum SoundDialog : int32_t { kSoundItemsDialog = 136 };
enum SoundDialogButton : int32_t { kSoundButtonOk = 1, kSoundButtonCancel = 2 };

inline constexpr int32_t kSoundRefreshMs = 33;
inline constexpr char kSoundListPane[] = "sounds";
inline constexpr char kSoundVolumePane[] = "volume";
// The split border's name; the page reports a moved border as a "select" input
// of this name, whose y is the list's new height.
inline constexpr char kSoundSplitName[] = "DPSplitWindow";
// The frame's placement ("CMainWindowWindow..." values of kSoundSettingsKey).
inline constexpr debugger::Placement kDefaultSoundPlacement{100, 100, 800, 600};
debugger::Placement LoadSoundPlacement();

class CSoundInspectorWindow final : public debugger::CWebWindow {
 public:
  explicit CSoundInspectorWindow(std::unique_ptr<ISoundSource> source);

  bool Input(const debugger::InputEvent& event, debugger::Json& reply) override;
  void Tick() override;
  bool TakeChange() override;

  // One refresh of both panes, as the timer does it.
  void Refresh();
  const CSoundList& List() const { return list_; }
  int32_t ListHeight() const { return listHeight_; }

 protected:
  bool OnOpen(debugger::Json& reply) override;
  bool OnClose(debugger::Json& reply) override;
  bool OnCommand(int32_t id, debugger::Json& reply) override;
  bool OnDialog(const OpenDialog& dialog, const debugger::DialogAnswer& answer,
                debugger::Json& reply) override;
  void AddState(debugger::Json& state) override;
  debugger::Json StoredPlacement() const override;

 private:
  int32_t ScrollCount() const { return list_.ReadRowCount() + 1; }

  std::unique_ptr<ISoundSource> source_;
  CSoundList list_{kSoundRefreshMs};
  int32_t first_ = 0;         // the list's scroll position, in merged rows
  int32_t selectedLine_ = 0;  // a line of the list, not a row
  int32_t hoveredLine_ = -1;  // the line under the pointer, -1 for none
  int32_t listHeight_ = kDefaultSoundListPlacement.height;
  debugger::Placement listPlacement_ = kDefaultSoundListPlacement;
  uint64_t lastRefresh_ = 0;
  std::vector<std::string> toldLines_;
};

std::unique_ptr<debugger::IWebWindow> MakeSoundInspectorWindow();

}  // namespace dpsound
