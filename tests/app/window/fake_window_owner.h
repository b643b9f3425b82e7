// The main window's owner as the window tests give it: a real clock, the exit
// call-backs and volume groups of the shell, and a record of the debug plug-in
// commands that reached it; and a drag of the window to a new size.
#pragma once

#include <cstdint>
#include <vector>

#include "app/main_window.h"
#include "app/small_services.h"
#include "app/volume_manager.h"
#include "platform/clock.h"
#include "platform/window/window.h"

namespace windowtest {

class FakeTimer final : public ITimer {
 public:
  void Nop() override {}
  uint32_t GetTime() override { return static_cast<uint32_t>(platform::NowMs()); }
};

class FakeOwner final : public trov0::IMainWindowOwner {
 public:
  bool IsResetPending() override { return resetPending; }
  void SetResetPending() override { resetPending = true; }
  void RunExitCallbacks() override { callbacks.RunExitCallbacks(); }
  ITimer* GetTimer() override { return &timer; }
  trov0::CSoundVolumeManager* GetVolumeManager() override { return &volumes; }
  bool RunDebugPluginCommand(int32_t command) override {
    pluginCommands.push_back(command);
    return true;
  }

  bool resetPending = false;
  trov0::CSetCallback callbacks;
  FakeTimer timer;
  trov0::CSoundVolumeManager volumes;
  std::vector<int32_t> pluginCommands;
};

// The window dragged to a client size of `width` x `height`, which the platform reports
// only as the size it ended at; the window has handled it.
inline void ResizeClient(trov0::CMainWindow& window, int32_t width, int32_t height) {
  int32_t x = 0, y = 0;
  platform::GetWindowPosition(window.GetNativeWindow(), x, y);
  platform::SetWindowPlacement(window.GetNativeWindow(), x, y, width, height);
  platform::InjectWindowMessage(
      {window.GetNativeWindow(), platform::wm::kSize, 0,
       static_cast<int64_t>(width) | (static_cast<int64_t>(height) << 16)});
  window.PumpMessages();
}

}  // namespace windowtest
