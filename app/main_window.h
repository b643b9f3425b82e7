// The main window on the platform's window and message queue. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/composition_overlay.h"
#include "app/full_screen.h"
#include "app/input/joystick.h"
#include "app/input_devices.h"
#include "app/main_surface.h"
#include "app/main_window_messages.h"
#include "app/main_window_proxies.h"
#include "app/main_window_sizing.h"
#include "app/menu.h"
#include "app/settings_files.h"
#include "app/small_services.h"
#include "app/window_commands.h"
#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "platform/window/display_modes.h"
#include "platform/window/window.h"

namespace umbo {
class CMouseCursor;
}  // namespace umbo

namespace trov0 {

class CMainWindow;
class CSoundVolumeManager;

// What the window needs of the main system.
class IMainWindowOwner {
 public:
  virtual bool IsResetPending() = 0;
  virtual void SetResetPending() = 0;
  // Calls slot 1 of every exit call-back in order, then empties the list.
  virtual void RunExitCallbacks() = 0;
  // The shell clock; never null.
  virtual ITimer* GetTimer() = 0;
  // The groups saved to "Volume.sav" at exit and reset; null: nothing saved.
  virtual CSoundVolumeManager* GetVolumeManager() { return nullptr; }
  // The script has stopped and nothing but a person closing the window can end
  // the run (headless, nobody will).
  virtual bool IsScriptStoppedForGood() { return false; }
  // Debug plug-in menu commands (40010 on); false when no plug-in took it.
  virtual bool RunDebugPluginCommand(int32_t /*command*/) { return false; }
  // For the window commands: engine forms ending with a backslash, and the
  // IGameVersion value.
  virtual std::string GetGameFolder() { return {}; }
  virtual std::string GetSaveFolder() { return {}; }
  virtual int32_t GetGameVersion() { return 100; }

 protected:
  ~IMainWindowOwner() = default;
};

class CMainWindow final : public CWindow,
                          public IShutdown,
                          public IInputWindow,
                          public IFullScreenHost {
 public:
  static constexpr uint32_t kTickTimerId = 1;
  static constexpr uint32_t kTickIntervalMs = 200;
  static constexpr int32_t kMenuDelayMs = 300;
  // Window commands that reach the window itself.
  static constexpr int32_t kCommandExit = 40003;
  static constexpr int32_t kFirstDebugPluginCommand = 40010;
  static constexpr int32_t kLastDebugPluginCommand = 40019;
  static constexpr int32_t kCommandResetPlacement = 40112;

  CMainWindow();
  ~CMainWindow() override;

  void SetOwner(IMainWindowOwner* owner);
  IMainWindowOwner* GetOwner() const { return owner_; }
  // The start-up file's UseJoypad, given before Create.
  void SetUseJoypad(bool use);
  bool GetUseJoypad() const { return useJoypad_; }
  // Kept for the window's own name; the platform window has no class.
  void SetClassName(const std::string& name) { className_ = name; }
  const std::string& GetClassName() const { return className_; }
  // The saved setting asks the main system to enter full screen at start.
  bool StartsInFullScreen() const { return setting_.startInFullScreen; }

  // Loads "WindowSetting.sav" from `settingsFolder` and deletes it (it is written
  // again at a clean exit), makes and shows the window, starts the 200 ms tick.
  bool Create(bool noMenu, void* moduleInstance, int32_t viewWidth, int32_t viewHeight,
              const std::string& settingsFolder, const std::string& title);
  // Null until created and after the window is destroyed.
  common::WindowHandle GetHandle() const { return native_; }
  void* GetModuleInstance() const { return moduleInstance_; }
  bool CreateMainSurface(int32_t width, int32_t height);
  void SetTitle(const std::string& title);
  const std::string& GetTitle() const { return title_; }
  const std::string& GetSettingsFolder() const { return settingsFolder_; }

  // Posts the quit message with `code` to the queue.
  void PostQuit(int32_t code);
  // True once the quit arrived (and before the window exists); `code` may be null.
  bool QuitReceived(int32_t* code) const;
  // The exit has begun (system.Exit, an end signal, the window closed): the
  // script's pump is stopped for good.
  bool IsEnding() const { return quitReceived_ || !winMsg_.IsEnabled(); }
  void SaveSettingsForReset();
  // A start that failed before the game ran (memory short under a limit, a code image
  // that does not load) puts back the window setting it deleted as it read it: only an
  // end the exit did not see (a crash) starts the next time with the defaults.
  void RestoreWindowSettingOfFailedStart();
  void ClearMainSurface() { surface_.Clear(); }
  bool IsResetPending() const { return owner_ != nullptr && owner_->IsResetPending(); }

  // Removes and dispatches waiting messages until the queue is empty or one key
  // or mouse-button message was dispatched. False once the quit was pulled (its
  // code kept; the queue is not touched again) or while a reset is pending; with
  // a reset pending and an end requested, it first runs the queue to the quit.
  // The main system drains the queue with it at the end, past the disabled IWinMsg.
  bool PumpMessages();
  // Pumps until the quit arrives or a reset is pending. Without `waitForClose` it
  // also stops once the queue is empty; with it, it waits while the window is
  // open and seen (a person closes it).
  void DrainMessages(bool waitForClose);

  // Stops the pump and posts the exit message to the window.
  void Shutdown() override;

  void FitWindow(bool reset) override;
  void ResetPlacement();
  void RememberPlacement() override;
  // The window's placement into `setting`, as the end records it.
  void PlacementInto(WindowSetting& setting) const;
  // The settings files as the end would write them now, for the end's deadline.
  void PublishEndFiles();
  // A menu or accelerator command; false when nothing took it.
  bool RunCommand(int32_t command);
  // Menu 101 as a popup (F10, Shift+F10, the menu key); false when nothing was chosen.
  bool ShowMenuPopup();
  IWindowCommandHost* GetCommandHost() { return &commands_; }

  // The input engine's cursor object (null to let it go). The window, the proxies
  // and the joystick set each hold a reference: the engine goes at every reset and
  // shutdown, and a tick or a move may still arrive after it.
  void SetMouseCursor(umbo::CMouseCursor* cursor);
  // SetMouseCursor, then the object loads its settings from the save-data folder
  // and reads the shell clock.
  void AttachMouseCursor(umbo::CMouseCursor* cursor, ITimer* timer);
  umbo::CMouseCursor* GetMouseCursor() const { return mouseCursor_; }
  // Shows the cursor when the object hid it, then lets the object go; the main
  // system calls it before the components are destroyed.
  void ReleaseMouseCursor();

  CMenu* GetMenuBar() { return &menuBar_; }
  void RedrawMenuBar() { ++menuRedraws_; }
  int MenuRedrawCount() const { return menuRedraws_; }

  CMainSurface* GetMainSurface() { return &surface_; }
  CMainWindowProxy* GetProxy() { return &proxy_; }
  CWinMsg* GetWinMsg() { return &winMsg_; }
  CInputDevice* GetInputDevice() { return &inputDevice_; }
  CMouseWheel* GetMouseWheel() { return &mouseWheel_; }
  // Borrowed: QueryInterface adds the caller's reference.
  CKeyState* GetKeyState() { return keyState_; }
  // Borrowed, null after the window is destroyed.
  umbo::CJoystick* GetJoystick() { return joystick_; }
  CWindowSettingProxy* GetWindowSettingProxy() { return &windowSettingProxy_; }
  CMouseCursorConfigProxy* GetMouseCursorConfigProxy() { return &mouseCursorConfig_; }
  CHideMouseCursorByGameProxy* GetHideMouseCursorByGameProxy() { return &hideMouseCursor_; }
  CDisableScreensaver* GetDisableScreensaver() { return &disableScreensaver_; }
  CInputString* GetInputString() { return &inputString_; }
  // The composition of the script's own text input, where no text box draws it.
  void ShowComposition();
  const CCompositionOverlay& GetCompositionOverlay() const { return compositionOverlay_; }
  CWindowActiveState* GetWindowActiveState() { return &activeState_; }
  CReset* GetReset() { return &reset_; }
  CRect* GetViewRect() { return &viewRect_; }
  WindowSetting& GetWindowSetting() override { return setting_; }
  bool IsFullScreen() const { return fullScreen_; }
  int32_t GetClientWidth() const { return clientWidth_; }
  int32_t GetClientHeight() const { return clientHeight_; }

  bool EnterFullScreen() { return fullScreenSwitch_.EnterFullScreen(); }
  bool LeaveFullScreen() { return fullScreenSwitch_.LeaveFullScreen(); }
  bool ApplyFullScreenMode() { return fullScreenSwitch_.ApplyFullScreenMode(); }
  bool RestoreDesktopMode() { return fullScreenSwitch_.RestoreDesktopMode(); }
  // The keep-desktop setting (window setting type 0).
  void SetKeepDesktopMode(bool keep) { fullScreenSwitch_.SetKeepDesktopMode(keep); }
  CFullScreenSwitch* GetFullScreenSwitch() { return &fullScreenSwitch_; }
  // The popup that stands in for the menu bar in full screen (wired by the menu).
  CFullScreenMenu* GetFullScreenMenu() { return &fullScreenMenu_; }

  // IFullScreenHost.
  bool IsFullScreen() override { return fullScreen_; }
  void SetFullScreen(bool fullScreen) override { fullScreen_ = fullScreen; }
  void SetLiveResize(bool live) override { liveResize_ = live; }
  void SetSwitching(bool switching) override { surface_.SetSwitching(switching); }
  void ReleasePresentation() override { surface_.ReleasePresenter(); }
  bool HasDevice() override;
  bool ReleaseDeviceResources() override;
  bool RestoreDeviceResources() override;
  void SetClientSize(int32_t width, int32_t height) override;
  void SetTargetSize(int32_t width, int32_t height) override;
  IRect& ViewRect() override { return viewRect_; }
  void SetFullScreenStyle() override;
  void SetWindowStyle() override;
  void Pause(uint32_t milliseconds) override;

  // IInputWindow.
  platform::NativeWindow* GetNativeWindow() override { return native_; }
  bool IsActive() override { return activeState_.IsWindowActive(); }
  bool IsMinimized() override;
  bool ClientToView(int32_t x, int32_t y, int32_t* viewX, int32_t* viewY) override;
  bool ViewToClient(int32_t viewX, int32_t viewY, int32_t* x, int32_t* y) override;
  int32_t GetViewWidth() override { return viewRect_.GetWidth(); }
  int32_t GetViewHeight() override { return viewRect_.GetHeight(); }

  int64_t OnActivate(uint64_t wParam, int64_t lParam) override;
  int64_t OnPaint(uint64_t wParam, int64_t lParam) override;
  int64_t OnSysCommand(uint64_t wParam, int64_t lParam) override;
  int64_t OnKeyDown(uint64_t wParam, int64_t lParam) override;
  int64_t OnKeyUp(uint64_t wParam, int64_t lParam) override;
  int64_t OnLButtonDown(uint64_t wParam, int64_t lParam) override;
  int64_t OnLButtonUp(uint64_t wParam, int64_t lParam) override;
  int64_t OnRButtonDown(uint64_t wParam, int64_t lParam) override;
  int64_t OnRButtonUp(uint64_t wParam, int64_t lParam) override;
  int64_t OnMButtonDown(uint64_t wParam, int64_t lParam) override;
  int64_t OnMButtonUp(uint64_t wParam, int64_t lParam) override;
  int64_t OnImeEndComposition(uint64_t wParam, int64_t lParam) override;
  int64_t OnImeStartComposition(uint64_t wParam, int64_t lParam) override;
  int64_t OnChar(uint64_t wParam, int64_t lParam) override;
  int64_t OnSize(uint64_t wParam, int64_t lParam) override;
  int64_t OnSizing(uint64_t wParam, int64_t lParam) override;
  int64_t OnMove(uint64_t wParam, int64_t lParam) override;
  int64_t OnMouseMove(uint64_t wParam, int64_t lParam) override;
  int64_t OnCommand(uint64_t wParam, int64_t lParam) override;
  int64_t OnTimer(uint64_t wParam, int64_t lParam) override;
  int64_t OnMouseWheel(uint64_t wParam, int64_t lParam) override;
  int64_t OnMenuSelect(uint64_t wParam, int64_t lParam) override;
  int64_t OnClose(uint64_t wParam, int64_t lParam) override;
  int64_t OnDestroy(uint64_t wParam, int64_t lParam) override;
  int64_t OnShutdownMessage(uint64_t wParam, int64_t lParam) override;

 private:
  struct Accelerator {
    uint32_t virtualKey = 0;
    int32_t command = 0;
  };

  // PumpMessages' loop over the queue.
  bool PumpQueue();
  bool TranslateAccelerator(const platform::WindowMessage& message);
  void ButtonDown(int32_t code);
  void ButtonUp(int32_t code);
  void ReleaseCapture();
  // The cursor object's view of the cursor at a client point.
  void TellMouseCursor(int32_t clientX, int32_t clientY);
  void CheckTopEdge(int32_t clientY);
  // At the end of every pump: the full-screen menu goes once the cursor left it.
  void CloseFullScreenMenuIfLeft();
  // Back from the taskbar in full screen: the mode again, else a window.
  void ReapplyFullScreen();
  bool CursorInsideClient();
  void SaveVolumes();
  // The common system data and the read-message flags, each to its file.
  void SaveSystemDataAndReadFlags();
  // The handles kept by the window's objects go with the platform window.
  void ForgetNativeWindow();
  void KeepAspectWhileWindowed();
  // A new client size, from a size message or seen under a modal loop: the view's
  // aspect where no window manager keeps it, never past the work area; then the
  // frame is shown at it.
  void TakeClientSize(int32_t width, int32_t height);
  void ApplyClientSize(int32_t width, int32_t height);
  // The window's client size, when it differs from the one taken (windowed).
  bool WaitingClientSize(int32_t& width, int32_t& height);
  // Makes the client area the largest of the view's aspect that fits in the work
  // area and keeps the window in it; the size it got.
  ClientArea ShrinkIntoWorkArea(const platform::ScreenMetrics& metrics);
  // The modal UI's repaint: a size taken while its loop holds the queue is taken
  // here, so the frame is shown at it.
  void RepaintUnderModal(bool nested);
  // Where the window stood at its last size: a drag that changes the size and this
  // place moved the left or top edge.
  void NotePlace();

  IMainWindowOwner* owner_ = nullptr;
  CMainWindowProxy proxy_{*this};
  bool noMenu_ = false;
  // Set from construction until the window exists, so nothing runs before it.
  bool quitReceived_ = true;
  int32_t exitCode_ = 0;
  CWinMsg winMsg_{*this};
  CWindowActiveState activeState_;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  WindowSetting setting_;
  CWindowSettingProxy windowSettingProxy_{*this};
  CMainSurface surface_{*this};
  CInputDevice inputDevice_{*this};
  umbo::CMouseCursor* mouseCursor_ = nullptr;  // counted
  CMouseWheel mouseWheel_;
  CInputString inputString_;
  CCompositionOverlay compositionOverlay_;
  CDisableScreensaver disableScreensaver_;
  umbo::CJoystick* joystick_ = nullptr;
  CKeyState* keyState_ = nullptr;
  CMouseCursorConfigProxy mouseCursorConfig_;
  CHideMouseCursorByGameProxy hideMouseCursor_;
  int32_t captureCount_ = 0;
  bool liveResize_ = false;
  // A size is being taken (its device rebuild may raise a box that repaints).
  bool takingSize_ = false;
  // A box raised while the frame was shown saw the window take a size meanwhile.
  bool sizeWaiting_ = false;
  // Sizes taken one after another, each seen under a box the one before raised.
  static constexpr int kSizeRounds = 4;
  // The window manager keeps the view's aspect through frame drags.
  bool aspectKept_ = false;
  int32_t placedX_ = 0;
  int32_t placedY_ = 0;
  bool fullScreen_ = false;
  // Made with the platform window; the changer borrows it.
  std::unique_ptr<platform::IDisplayModes> displayModes_;
  CFullScreenSwitch fullScreenSwitch_{*this, nullptr};
  CFullScreenMenu fullScreenMenu_;
  std::vector<Accelerator> accelerators_;
  bool tickRunning_ = false;
  // The last pump ended on a key or button message, with more possibly waiting.
  bool stoppedOnInput_ = false;
  CReset reset_{*this};
  CMenu menuBar_;
  CWindowCommands commands_{*this};
  int menuRedraws_ = 0;
  bool useJoypad_ = false;
  void* moduleInstance_ = nullptr;
  std::string className_;
  std::string settingsFolder_;
  struct PublishedEndFile {
    std::string path;
    std::vector<uint8_t> bytes;
  };
  std::map<std::string, PublishedEndFile, std::less<>> publishedEndFiles_;
  void PublishEndFile(const char* slot, const std::string& path, std::vector<uint8_t> bytes);
  // The window setting read at creation, and its folder, until the start succeeds.
  std::optional<std::pair<std::string, WindowSetting>> settingRead_;
};

}  // namespace trov0
