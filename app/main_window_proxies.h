// The window-side objects the main system hands out by GUID, and the window
// commands' host: each one a face of the main window. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/window_commands.h"
#include "common/main_system.h"
#include "common/window_interfaces.h"

namespace trov0 {

class CMainWindow;

class CMainWindowProxy final : public IMainWindow {
 public:
  explicit CMainWindowProxy(CMainWindow& owner) : owner_(owner) {}
  common::WindowHandle GetHWND() override;
  IRect* GetViewRect() override;
  bool InitPosAndSize() override;
  bool IsWindowActive() override;
  bool Present() override;
  int32_t GetViewWidth() override;
  int32_t GetViewHeight() override;

 private:
  CMainWindow& owner_;
};

class CWinMsg final : public IWinMsg2 {
 public:
  explicit CWinMsg(CMainWindow& owner) : owner_(owner) {}
  bool PumpMessages() override;
  bool IsRunning() override;
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }

 private:
  CMainWindow& owner_;
  bool enabled_ = true;
};

class CWindowActiveState final : public IWindowActiveState {
 public:
  bool IsWindowActive() override { return active_; }
  void SetActive(bool active) { active_ = active; }

 private:
  bool active_ = false;
};

// Types 0 to 6 read and write the window's WindowSetting record.
class CWindowSettingProxy final : public IWindowSetting {
 public:
  explicit CWindowSettingProxy(CMainWindow& owner) : owner_(owner) {}
  bool Set(int32_t type, int32_t value) override;
  bool Get(int32_t type, int32_t* value) override;

 private:
  CMainWindow& owner_;
};

// Owned by the main system, like the cursor mover.
class CFullScreen final : public IFullScreen {
 public:
  explicit CFullScreen(CMainWindow& window) : window_(window) {}
  bool IsFullScreen() override;
  bool EnterFullScreen() override;
  bool LeaveFullScreen() override;

 private:
  CMainWindow& window_;
};

// What the window commands need of the window and its owner.
class CWindowCommands final : public IWindowCommandHost {
 public:
  explicit CWindowCommands(CMainWindow& window) : window_(window) {}
  std::string GetGameName() override;
  std::string GetGameFolder() override;
  std::string GetSaveFolder() override;
  std::string GetSettingsFolder() override;
  int32_t GetGameVersion() override;
  bool CaptureSurface(SurfacePixels& pixels) override;
  bool ConfirmsReset() override;
  void ShowCursorForReset() override;
  void Reset() override;
  void Close() override;
  bool HasMainWindow() override;
  void LeaveFullScreen() override;
  void ToggleFullScreen() override;
  bool IsFullScreenMenuOpen() override;
  void ReapplyImeComposition() override;
  bool RunDebugPluginCommand(int32_t command) override;
  void ResetPlacement() override;

 private:
  CMainWindow& window_;
};

}  // namespace trov0
