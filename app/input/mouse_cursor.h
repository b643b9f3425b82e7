// The mouse-cursor behaviour: hidden after idle time, on key or joystick use, on a
// message step or at the game's request; always visible outside the window and
// while a menu is open. Its three settings live in "MouseCursorSetting.sav".
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/interface.h"
#include "common/main_system.h"

namespace umbo {

// What the main window sees at a mouse move or timer tick.
struct CursorSample {
  int32_t x = 0;  // screen coordinates
  int32_t y = 0;
  bool windowInForeground = false;
  bool insideClient = false;
};

// Made by the input engine; the main window, its proxies and the joystick set hold
// references of their own, since the engine goes at every reset and shutdown while
// the window's messages keep coming.
class CMouseCursor final : public common::CRefCounted<IInterface> {
 public:
  // ORDER: the setting types of IMouseCursorConfig.
  static constexpr int32_t kAutoHide = 0;
  static constexpr int32_t kHideOnKey = 1;
  static constexpr int32_t kHideOnStepMessage = 2;
  static constexpr int32_t kSettingsVersion = 2;
  static constexpr uint32_t kKeyHideInterval = 1000;

  CMouseCursor() = default;
  ~CMouseCursor() override = default;

  void Update(const CursorSample& sample);
  // Hides at most once a second, and only while the cursor has not been hidden
  // this way since it last moved.
  void HideOnKey();
  void HideOnStepMessage();
  // Restarts the idle time from the last position seen.
  void ResetIdle();

  // The folder ends with a separator; without one nothing is read or written.
  // A damaged file changes no setting.
  bool Load(std::string_view saveFolder);
  bool Save(std::string_view saveFolder) const;
  // The settings file's bytes (20), and its path in `saveFolder`.
  std::vector<uint8_t> SettingsImage() const;
  std::string SettingsPath(std::string_view saveFolder) const;
  // False for a damaged image; the settings stay as they were.
  bool ParseSettings(const std::vector<uint8_t>& bytes);

  // IMouseCursorConfig: types 0 to 2, any non-zero flag sets.
  bool SetConfig(int32_t type, int32_t flag);
  bool GetConfig(int32_t type, int32_t* value) const;
  // IHideMouseCursorByGame.
  void SetHideByGame(bool hide);
  bool IsHideByGame() const { return hiddenByGame_; }

  void SetTimer(ITimer* timer) { timer_ = timer; }
  void SetMenuOpen(bool open) { menuOpen_ = open; }
  void SetIdleTimeout(int32_t ms) { idleTimeout_ = ms; }

  // The cursor as this object last set it; the main window shows it before it
  // lets the object go.
  bool IsShown() const { return shown_; }
  void EnsureShown();
  void EnsureHidden();

  bool autoHide() const { return autoHide_; }
  bool hideOnKey() const { return hideOnKey_; }
  bool hideOnStepMessage() const { return hideOnStepMessage_; }

 private:
  uint32_t Now() const { return timer_ != nullptr ? timer_->GetTime() : 0; }
  // Shared by HideOnKey and HideOnStepMessage: one interval for both.
  void HideOnce(bool enabled, bool& hiddenFlag);

  bool autoHide_ = false;
  bool hideOnKey_ = false;
  bool hideOnStepMessage_ = false;
  std::string settingsFileName_ = "MouseCursorSetting.sav";
  bool menuOpen_ = false;
  bool hiddenByIdle_ = false;
  int32_t lastX_ = -1;
  int32_t lastY_ = -1;
  uint32_t lastMoveTime_ = 0;
  int32_t idleTimeout_ = 3000;
  uint32_t lastKeyHideTime_ = 0;
  bool hiddenByKey_ = false;
  bool hiddenByStep_ = false;
  bool hiddenByGame_ = false;
  bool shown_ = true;
  ITimer* timer_ = nullptr;
};

}  // namespace umbo
