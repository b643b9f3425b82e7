// Full screen: the display-mode changer, the switch between window and full
// screen, and the trigger and timing of the full-screen menu. Written against the
// narrow IFullScreenHost so the rules run without a display. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app/settings_files.h"
#include "common/window_interfaces.h"
#include "platform/window/display_modes.h"

namespace trov0 {

// What the switch needs of the main window.
class IFullScreenHost {
 public:
  // The window's position and client size into the setting record (windowed only).
  virtual void RememberPlacement() = 0;
  virtual bool IsFullScreen() = 0;
  virtual void SetFullScreen(bool fullScreen) = 0;
  // Size changes may rebuild the presentation only while this is set.
  virtual void SetLiveResize(bool live) = 0;
  // While set, painting shows black and presenting does nothing.
  virtual void SetSwitching(bool switching) = 0;
  virtual void ReleasePresentation() = 0;
  // The engine's device resources: released only when a device exists; false
  // when that fails.
  virtual bool HasDevice() = 0;
  virtual bool ReleaseDeviceResources() = 0;
  virtual bool RestoreDeviceResources() = 0;
  virtual void SetClientSize(int32_t width, int32_t height) = 0;
  virtual void SetTargetSize(int32_t width, int32_t height) = 0;
  virtual IRect& ViewRect() = 0;
  // No caption, frame or menu; covers the screen.
  virtual void SetFullScreenStyle() = 0;
  // Caption, frame and the prepared main menu again.
  virtual void SetWindowStyle() = 0;
  virtual void FitWindow(bool reset) = 0;
  virtual WindowSetting& GetWindowSetting() = 0;
  // Lets the display settle between leaving and entering again.
  virtual void Pause(uint32_t milliseconds) = 0;

 protected:
  ~IFullScreenHost() = default;
};

// Chooses and sets the display mode that holds the view.
class DisplayModeChanger {
 public:
  // ORDER: the methods.
  static constexpr int32_t kListedModes = 0;
  static constexpr int32_t kSmallestSize = 1;
  static constexpr int32_t kKeepDesktop = 2;

  // `modes` is borrowed; null stands for a platform without modes.
  explicit DisplayModeChanger(platform::IDisplayModes* modes) : modes_(modes) {}
  // Restores the mode when this object changed it.
  ~DisplayModeChanger();
  DisplayModeChanger(const DisplayModeChanger&) = delete;
  DisplayModeChanger& operator=(const DisplayModeChanger&) = delete;

  // Switches to a screen that holds (width, height); its size, the one the window
  // then covers, in `screenWidth`/`screenHeight`.
  bool Request(int32_t width, int32_t height, int32_t& screenWidth, int32_t& screenHeight);
  // Undoes a switch; true when nothing was switched.
  bool RestoreDesktopMode();

  void SetMethod(int32_t method) { method_ = method; }
  // Another provider (null: none); a switch made through the old one is undone
  // first, and the mode list is read again.
  void SetDisplayModes(platform::IDisplayModes* modes);
  int32_t GetMethod() const { return method_; }
  bool IsChanged() const { return changed_; }

  static constexpr int32_t kSmallestSizeTries = 3;

  // The listed-modes rule: the smallest mode (each of width, height and bits per
  // pixel no larger) that holds the size at `bitsPerPixel` or more; the last such
  // in list order wins. Null when none does.
  static const platform::DisplayMode* ChooseListedMode(
      const std::vector<platform::DisplayMode>& modes, int32_t width, int32_t height,
      int32_t bitsPerPixel);
  // The smallest-size rule (unsigned comparisons, both sides strictly smaller; the
  // first of equal sizes stays). Null when none holds the size.
  static const platform::DisplayMode* ChooseSmallestSize(
      const std::vector<platform::DisplayMode>& modes, int32_t width, int32_t height);

 private:
  bool SetUpList();
  bool RestoreListed();
  bool SwitchListed(int32_t width, int32_t height, int32_t& screenWidth, int32_t& screenHeight);
  bool SwitchSmallest(int32_t width, int32_t height, int32_t& screenWidth, int32_t& screenHeight);
  void KeepDesktop(int32_t& screenWidth, int32_t& screenHeight);
  // An emulated switch leaves the desktop's mode, so the window covers the desktop
  // and the chosen size is only what the frame is scaled from.
  void CoveredByEmulation(int32_t& screenWidth, int32_t& screenHeight);

  platform::IDisplayModes* modes_;
  bool initialised_ = false;
  int32_t method_ = kListedModes;
  bool changed_ = false;
  int32_t methodUsed_ = kListedModes;
  // Modes of at least 640 x 480, without duplicates, in the platform's order.
  bool listReady_ = false;
  std::vector<platform::DisplayMode> list_;
  bool listedChanged_ = false;
};

// The switch between window and full screen. Also the IFullScreen the main system
// hands out.
class CFullScreenSwitch final : public IFullScreen {
 public:
  static constexpr uint32_t kReenterPauseMs = 200;

  CFullScreenSwitch(IFullScreenHost& host, platform::IDisplayModes* modes)
      : host_(host), changer_(modes) {}

  bool IsFullScreen() override { return host_.IsFullScreen(); }
  bool EnterFullScreen() override;
  bool LeaveFullScreen() override;
  // Switches the display for full screen and centres the view on it.
  bool ApplyFullScreenMode();
  bool RestoreDesktopMode();
  // Window setting type 0.
  bool SetKeepDesktopMode(bool keep);

  DisplayModeChanger& GetChanger() { return changer_; }

 private:
  // Releases the presentation and, with a device, the device resources; true when
  // the device resources went and must come back.
  bool BeginSwitch();
  // Every flag back as a usable window has it.
  void EndSwitch();

  IFullScreenHost& host_;
  DisplayModeChanger changer_;
};

// When the full-screen menu opens and closes: the cursor resting at the top edge
// opens it after the menu delay; it slides in from above and closes once the
// cursor is below it. SDL has no menu bar, so opening and closing are callbacks
// (the popup menu).
class CFullScreenMenu {
 public:
  static constexpr int32_t kMenuDelayMs = 300;
  static constexpr int32_t kSlideInMs = 150;

  // `open` shows the menu and answers whether it could; `close` takes it down.
  void SetCallbacks(std::function<bool()> open, std::function<void()> close);
  // The caption, frame and menu height the bar slides over.
  void SetBarHeight(int32_t height) { barHeight_ = height; }

  // The cursor at client row `clientY` at `now` (ms), tested only in full screen
  // while the window is the foreground window. Answers true when it opened the menu.
  bool CheckTopEdge(bool fullScreen, bool foreground, int32_t clientY, uint32_t now);
  // False when already open or when the callback refuses.
  bool Open(uint32_t now);
  // The top of the sliding bar at `now`: from -barHeight to 0 over the slide-in,
  // then 0 (placed).
  int32_t TopAt(uint32_t now);
  // The cursor at screen row `screenY`: more than one pixel below the bar closes it.
  void CloseIfLeft(int32_t screenY, uint32_t now);
  // The menu went away (command chosen, caption buttons, close).
  void Closed();

  bool IsOpen() const { return !closed_; }
  bool IsPlaced() const { return placed_; }

 private:
  std::function<bool()> open_;
  std::function<void()> close_;
  bool topEdge_ = false;
  uint32_t topEdgeTime_ = 0;
  bool closed_ = true;
  bool placed_ = false;
  uint32_t openedAt_ = 0;
  int32_t barHeight_ = 0;
};

}  // namespace trov0
