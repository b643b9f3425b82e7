#include "app/main_window.h"

#include <algorithm>

#include "app/input/mouse_cursor.h"
#include "app/message_texts.h"
#include "app/volume_manager.h"
#include "common/messages.h"
#include "common/service_calls.h"
#include "common/timer.h"
#include "debugger/web_api.h"
#include "gui/controls/textbox_view.h"
#include "libs/common_system_data.h"
#include "libs/msg_skip.h"
#include "platform/end_deadline.h"
#include "platform/end_joins.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/gpu/gl_context.h"
#include "platform/ui/message_box.h"
#include "platform/ui/modal_ui.h"
#include "sound/sound_engine.h"

namespace trov0 {

namespace {

using namespace messages::app;

constexpr uint32_t kVkApps = 0x5D;  // the menu key
constexpr uint32_t kVkF10 = 0x79;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

uint32_t LowWord(uint64_t value) {
  return static_cast<uint32_t>(value & 0xFFFF);
}

uint32_t HighWord(uint64_t value) {
  return static_cast<uint32_t>((value >> 16) & 0xFFFF);
}

// Mouse coordinates are signed 16-bit: a captured drag may leave the client area.
int32_t SignedLow(int64_t value) {
  return static_cast<int16_t>(value & 0xFFFF);
}

int32_t SignedHigh(int64_t value) {
  return static_cast<int16_t>((value >> 16) & 0xFFFF);
}

}  // namespace

// ---- CMainWindow -----------------------------------------------------------

CMainWindow::CMainWindow()
    : joystick_(new umbo::CJoystick()), keyState_(new CKeyState(activeState_)) {}

CMainWindow::~CMainWindow() {
  if (tickRunning_ && native_ != nullptr) platform::KillWindowTimer(native_, kTickTimerId);
  // The base destroys the platform window without OnDestroy.
  if (native_ != nullptr) ForgetNativeWindow();
  SetMouseCursor(nullptr);
  common::SafeRelease(joystick_);
  common::SafeRelease(keyState_);
}

void CMainWindow::SetOwner(IMainWindowOwner* owner) {
  owner_ = owner;
  ITimer* timer = owner != nullptr ? owner->GetTimer() : nullptr;
  disableScreensaver_.SetTimer(timer);
  inputDevice_.SetTimer(timer);
  keyState_->SetTimer(timer);
}

void CMainWindow::SetUseJoypad(bool use) {
  useJoypad_ = use;
  if (joystick_ != nullptr) joystick_->SetEnabled(use);
}

void CMainWindow::SetTitle(const std::string& title) {
  title_ = title;
  if (native_ != nullptr) platform::SetNativeWindowTitle(native_, title);
}

bool CMainWindow::Create(bool noMenu, void* moduleInstance, int32_t viewWidth, int32_t viewHeight,
                         const std::string& settingsFolder, const std::string& title) {
  if (!common::RecordServiceCall("CMainWindow::Create")) return false;
  noMenu_ = noMenu;
  moduleInstance_ = moduleInstance;
  title_ = title;

  bool found = false;
  LoadWindowSetting(settingsFolder, setting_, &found);
  DeleteWindowSetting(settingsFolder);
  settingRead_.reset();
  if (found) settingRead_.emplace(settingsFolder, setting_);
  fullScreenSwitch_.GetChanger().SetMethod(setting_.keepDesktop ? DisplayModeChanger::kKeepDesktop
                                                                : DisplayModeChanger::kListedModes);

  viewRect_.SetWidth(viewWidth);
  viewRect_.SetHeight(viewHeight);
  clientWidthAtCreate_ = viewWidth;
  clientHeightAtCreate_ = viewHeight;
  // The drag cannot keep the aspect live, but it never goes below the view.
  minClientWidth_ = std::max(viewWidth, 0);
  minClientHeight_ = std::max(viewHeight, 0);
  // The graphics device draws into the window; a display without OpenGL still
  // gets a window, and so does a limit on the address space too small for the driver
  // (a window made for OpenGL maps it at once).
  openGL_ = !platform::WindowsAreSeen() || platform::gpu::RoomForOpenGLWindow();
  bool created = CWindow::Create();
  if (!created) {
    openGL_ = false;
    created = CWindow::Create();
  }
  // Without a window the quit flag stays set: the main system's final drain of the
  // queue must end at once instead of waiting for a quit nobody can post.
  if (!created) return false;
  quitReceived_ = false;
  exitCode_ = 0;
  displayModes_ = platform::CreateDisplayModes(native_);
  fullScreenSwitch_.GetChanger().SetDisplayModes(displayModes_.get());
  {
    const platform::ScreenMetrics m = platform::GetScreenMetrics();
    fullScreenMenu_.SetBarHeight(m.captionHeight + 2 * m.frameHeight + m.menuHeight);
    // The popup is modal: when it returns the menu counts as open until the cursor
    // leaves the bar, as the sliding menu window did, so it does not pop up again
    // under a cursor still resting at the top edge.
    fullScreenMenu_.SetCallbacks(
        [this] {
          ShowMenuPopup();
          return true;
        },
        [] {});
  }

  inputDevice_.ClearAll();
  inputDevice_.SetEnabled(true);
  if (joystick_ != nullptr) joystick_->Init();
  if (tickRunning_) platform::KillWindowTimer(native_, kTickTimerId);
  platform::SetWindowTimer(native_, kTickTimerId, kTickIntervalMs);
  tickRunning_ = true;
  inputString_.SetWindow(native_);
  accelerators_ = {{0x0D, kCmdAltEnter}, {'R', kCmdAltR}, {'S', kCmdAltS}};
  if (!noMenu_) {
    menuBar_ = MakeMainMenu();
    PrepareMenu(menuBar_, fullScreen_, owner_ != nullptr && ManualExists(owner_->GetGameFolder()));
  }
  surface_.SetWindow(native_);
  platform::SetModalOwner(native_, [this](bool nested) { RepaintUnderModal(nested); });
  // Shown first: the window manager adds the decorations only to a shown window,
  // and the centring counts them.
  platform::ShowNativeWindow(native_, true);
  if (!noMenu_) FitWindow(false);
  KeepAspectWhileWindowed();
  NotePlace();
  liveResize_ = !noMenu_;
  surface_.GetDXOption().Set(IDXOption::kWaitVSync, setting_.vsync ? 1 : 0);
  surface_.Present();
  settingsFolder_ = settingsFolder;
  return true;
}

bool CMainWindow::CreateMainSurface(int32_t width, int32_t height) {
  if (!common::RecordServiceCall("CMainWindow::CreateMainSurface")) return false;
  return surface_.Create(width, height, native_);
}

void CMainWindow::FitWindow(bool reset) {
  if (native_ == nullptr) return;
  if (fullScreen_) {
    // The platform sizes a full-screen window; the client size is the screen mode.
    surface_.SetTargetSize(clientWidth_, clientHeight_);
    return;
  }
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  const int32_t viewWidth = viewRect_.GetWidth();
  const int32_t viewHeight = viewRect_.GetHeight();
  const bool useSaved = !reset && setting_.restorePlacement;
  int32_t wantedWidth = viewWidth;
  int32_t wantedHeight = viewHeight;
  if (useSaved) {
    wantedWidth = std::max(setting_.clientWidth, viewWidth);
    wantedHeight = std::max(setting_.clientHeight, viewHeight);
  }
  // A size saved on a larger screen (or a view larger than this one) would put the
  // window past the work area, and a window manager keeping the aspect would grow
  // it further: it takes the largest size of the view's aspect that fits, centred
  // in the work area.
  const bool fits = ClientFitsWorkArea(wantedWidth, wantedHeight, m);
  if (!fits) {
    const ClientArea largest = LargestClientInWorkArea(viewWidth, viewHeight, m);
    wantedWidth = largest.width;
    wantedHeight = largest.height;
    if (wantedWidth < viewWidth || wantedHeight < viewHeight)
      platform::SetMinimumClientSize(native_, std::min(wantedWidth, viewWidth),
                                     std::min(wantedHeight, viewHeight));
  }
  const int32_t windowWidth = wantedWidth + DecorationWidth(m);
  const int32_t windowHeight = wantedHeight + DecorationHeight(m);

  for (int attempt = 0; attempt < 3; ++attempt) {
    int32_t x = 0;
    int32_t y = 0;
    if (!fits) {
      x = m.workLeft + (m.workWidth - windowWidth) / 2;
      y = m.workTop + (m.workHeight - windowHeight) / 2;
    } else if (useSaved) {
      x = setting_.windowX;
      y = setting_.windowY;
    } else {
      x = (m.screenWidth - windowWidth) / 2;
      y = (m.screenHeight - windowHeight) / 2;
    }
    // A caption above the screen could never be dragged back.
    if (y < 0) y = 0;
    platform::SetWindowPlacement(native_, x, y, wantedWidth, wantedHeight);
    platform::GetClientSize(native_, clientWidth_, clientHeight_);
    if (clientWidth_ == wantedWidth && clientHeight_ == wantedHeight) break;
  }
  const bool reached = clientWidth_ == wantedWidth && clientHeight_ == wantedHeight;
  if ((!fits || !reached) && !setting_.startInFullScreen)
    common::ShowMessageBox("%s", kWindowDoesNotFitText);
  NotePlace();
  surface_.SetTargetSize(clientWidth_, clientHeight_);
}

void CMainWindow::ResetPlacement() {
  if (native_ == nullptr) return;
  if (platform::IsNativeWindowMinimized(native_) && !platform::RestoreNativeWindow(native_)) return;
  if (fullScreen_ && !LeaveFullScreen()) return;
  FitWindow(true);
}

void CMainWindow::RememberPlacement() {
  PlacementInto(setting_);
}

void CMainWindow::PlacementInto(WindowSetting& setting) const {
  if (native_ == nullptr || platform::IsNativeWindowMinimized(native_) || fullScreen_) return;
  platform::GetWindowPosition(native_, setting.windowX, setting.windowY);
  // The window's own size: an end (a signal) is handled ahead of size messages
  // still waiting behind it.
  if (!platform::GetClientSize(native_, setting.clientWidth, setting.clientHeight)) {
    setting.clientWidth = clientWidth_;
    setting.clientHeight = clientHeight_;
  }
}

void CMainWindow::PublishEndFiles() {
  if (!settingsFolder_.empty()) {
    WindowSetting shown = setting_;
    PlacementInto(shown);
    PublishEndFile("window settings", SettingsFilePath(settingsFolder_, kWindowSettingFile),
                   SerializeWindowSetting(shown));
    if (mouseCursor_ != nullptr)
      PublishEndFile("mouse cursor settings", mouseCursor_->SettingsPath(settingsFolder_),
                     mouseCursor_->SettingsImage());
  }
  std::string path;
  std::vector<uint8_t> bytes;
  CSoundVolumeManager* volumes = owner_ != nullptr ? owner_->GetVolumeManager() : nullptr;
  if (volumes != nullptr && volumes->VolumesImage(path, bytes))
    PublishEndFile("volumes", path, std::move(bytes));
}

void CMainWindow::PublishEndFile(const char* slot, const std::string& path,
                                 std::vector<uint8_t> bytes) {
  PublishedEndFile& last = publishedEndFiles_[slot];
  // Most pumps change nothing: only a change is resolved and handed over.
  if (last.path == path && last.bytes == bytes) return;
  last.path = path;
  last.bytes = bytes;
  std::string host;
  if (bytes.empty() || !platform::Paths().Resolve(path, host)) {
    platform::endfiles::RemoveWriter(slot);
    return;
  }
  platform::endfiles::AddWriter(slot, [host, bytes = std::move(bytes)] {
    // As the end's own writers do: the folder first.
    if (const size_t slash = host.find_last_of('/'); slash != std::string::npos && slash > 0)
      platform::MakeHostFolders(host.substr(0, slash));
    return platform::WriteHostFileAtomic(host, bytes.data(), bytes.size());
  });
}

bool CMainWindow::HasDevice() {
  graphengine::CGraphEngine* engine = surface_.GetGraphEngine();
  return engine != nullptr && engine->HasDevice();
}

bool CMainWindow::ReleaseDeviceResources() {
  graphengine::CGraphEngine* engine = surface_.GetGraphEngine();
  if (engine == nullptr) return false;
  surface_.HoldFrameForRebuild();
  return engine->ReleaseDeviceResources();
}

bool CMainWindow::RestoreDeviceResources() {
  graphengine::CGraphEngine* engine = surface_.GetGraphEngine();
  return engine != nullptr && engine->RestoreDeviceResources();
}

void CMainWindow::SetClientSize(int32_t width, int32_t height) {
  clientWidth_ = width;
  clientHeight_ = height;
}

void CMainWindow::SetTargetSize(int32_t width, int32_t height) {
  surface_.SetTargetSize(width, height);
}

void CMainWindow::SetFullScreenStyle() {
  if (native_ != nullptr) {
    // The screen's own shape, whatever the view's.
    platform::KeepClientAspect(native_, 0, 0);
    aspectKept_ = false;
    platform::SetDesktopFullScreen(native_, true);
  }
  RedrawMenuBar();
}

void CMainWindow::SetWindowStyle() {
  if (native_ != nullptr) platform::SetDesktopFullScreen(native_, false);
  KeepAspectWhileWindowed();
  RedrawMenuBar();
}

void CMainWindow::KeepAspectWhileWindowed() {
  // The window manager keeps the aspect through a drag of any edge or corner, so the
  // size shown when the button is let go is the size kept; without it OnSize
  // corrects the size the drag ended at.
  aspectKept_ = native_ != nullptr && !noMenu_ &&
                platform::KeepClientAspect(native_, viewRect_.GetWidth(), viewRect_.GetHeight());
}

void CMainWindow::Pause(uint32_t milliseconds) {
  platform::SleepMs(milliseconds);
}

void CMainWindow::PostQuit(int32_t code) {
  platform::PostQuitMessage(code);
}

bool CMainWindow::QuitReceived(int32_t* code) const {
  if (quitReceived_ && code != nullptr) *code = exitCode_;
  return quitReceived_;
}

bool CMainWindow::PumpMessages() {
  // First, so the debugger pages are answered also while the script is stopped or
  // halted in the debugger (its step loop pumps here through IWinMsg2).
  debugger::PumpWebDebugger();
  // A pump is a consistent state: what the end's deadline writes if the script thread
  // never gets back.
  PublishEndFiles();
  stoppedOnInput_ = false;
  if (quitReceived_) return false;
  if (IsResetPending()) {
    // The script stops here for the reset, but an end must not wait behind it: a
    // script that resets before every other pump would never see it.
    if (platform::EndRequested()) {
      while (PumpQueue() && stoppedOnInput_) {
      }
    }
    return false;
  }
  return PumpQueue();
}

bool CMainWindow::PumpQueue() {
  stoppedOnInput_ = false;
  platform::WindowMessage message;
  while (platform::PeekWindowMessage(message)) {
    namespace wm = platform::wm;
    if (message.message == wm::kQuit) {
      quitReceived_ = true;
      exitCode_ = static_cast<int32_t>(message.wParam);
      return false;
    }
    keyState_->NoteMessage(message.message, message.wParam, message.lParam);
    if (!TranslateAccelerator(message)) DispatchWindowMessage(message);
    switch (message.message) {
      case wm::kKeyDown:
      case wm::kKeyUp:
      case wm::kLButtonDown:
      case wm::kLButtonUp:
      case wm::kRButtonDown:
      case wm::kRButtonUp:
      case wm::kMButtonDown:
      case wm::kMButtonUp:
        // The script sees at most one key or button transition per frame.
        stoppedOnInput_ = true;
        CloseFullScreenMenuIfLeft();
        return true;
      default:
        break;
    }
  }
  CloseFullScreenMenuIfLeft();
  return true;
}

void CMainWindow::CloseFullScreenMenuIfLeft() {
  int32_t x = 0;
  int32_t y = 0;
  if (!fullScreenMenu_.IsOpen() || native_ == nullptr ||
      !platform::GetCursorClientPosition(native_, x, y) || !platform::ClientToScreen(native_, x, y))
    return;
  fullScreenMenu_.CloseIfLeft(y, owner_ != nullptr ? owner_->GetTimer()->GetTime() : 0);
}

void CMainWindow::DrainMessages(bool waitForClose) {
  while (PumpMessages()) {
    if (stoppedOnInput_) continue;
    if (!waitForClose || native_ == nullptr || !platform::WindowsAreSeen()) return;
    platform::SleepMs(10);
  }
}

bool CMainWindow::TranslateAccelerator(const platform::WindowMessage& message) {
  if (message.message != platform::wm::kSysKeyDown || native_ == nullptr) return false;
  if ((message.wParam & 0xFF) == kVkF10) {
    ShowMenuPopup();
    return true;
  }
  for (const Accelerator& accelerator : accelerators_) {
    if (accelerator.virtualKey == (message.wParam & 0xFF)) {
      RunCommand(accelerator.command);
      return true;
    }
  }
  return false;
}

void CMainWindow::Shutdown() {
  winMsg_.SetEnabled(false);
  if (native_ != nullptr) platform::PostWindowMessage({native_, platform::wm::kShutdown, 0, 0});
}

bool CMainWindow::RunCommand(int32_t command) {
  return RunWindowCommand(commands_, command);
}

bool CMainWindow::ShowMenuPopup() {
  if (noMenu_ || native_ == nullptr) return false;
  PrepareMenu(menuBar_, fullScreen_, owner_ != nullptr && ManualExists(owner_->GetGameFolder()));
  return RunMenuPopup(commands_, menuBar_);
}

void CMainWindow::SetMouseCursor(umbo::CMouseCursor* cursor) {
  common::ReplaceRef(mouseCursor_, cursor);
  mouseCursorConfig_.SetMouseCursor(cursor);
  hideMouseCursor_.SetMouseCursor(cursor);
  if (joystick_ != nullptr) joystick_->LinkMouseCursor(cursor);
}

void CMainWindow::AttachMouseCursor(umbo::CMouseCursor* cursor, ITimer* timer) {
  SetMouseCursor(cursor);
  if (cursor == nullptr) return;
  cursor->Load(settingsFolder_);
  cursor->SetTimer(timer);
}

void CMainWindow::ReleaseMouseCursor() {
  if (mouseCursor_ == nullptr) return;
  mouseCursor_->EnsureShown();
  SetMouseCursor(nullptr);
}

void CMainWindow::ForgetNativeWindow() {
  platform::SetModalOwner(nullptr, {});
  inputString_.SetWindow(nullptr);
  surface_.DropWindow();
  // The provider holds the platform window: the mode goes back while it exists.
  fullScreenSwitch_.GetChanger().SetDisplayModes(nullptr);
  displayModes_.reset();
}

void CMainWindow::SaveVolumes() {
  if (owner_ == nullptr) return;
  if (CSoundVolumeManager* volumes = owner_->GetVolumeManager()) volumes->SaveVolumes();
}

void CMainWindow::SaveSystemDataAndReadFlags() {
  common::RecordServiceCall("CommonSystemData::Save");
  commonsystemdata::SaveCommonSystemData();
  common::RecordServiceCall("MsgSkip::Save");
  libs::SaveMsgSkip();
}

void CMainWindow::RestoreWindowSettingOfFailedStart() {
  if (!settingRead_) return;
  SaveWindowSetting(settingRead_->first, settingRead_->second);
  settingRead_.reset();
}

void CMainWindow::SaveSettingsForReset() {
  if (graphengine::CGraphEngine* engine = surface_.GetGraphEngine()) engine->ReleaseDXPlugins();
  SaveVolumes();
  if (!settingsFolder_.empty() && mouseCursor_ != nullptr) mouseCursor_->Save(settingsFolder_);
  if (mouseCursor_ != nullptr) mouseCursor_->SetHideByGame(false);
  ReleaseMouseCursor();
  SaveSystemDataAndReadFlags();
}

bool CMainWindow::IsMinimized() {
  return native_ != nullptr && platform::IsNativeWindowMinimized(native_);
}

bool CMainWindow::ClientToView(int32_t x, int32_t y, int32_t* viewX, int32_t* viewY) {
  const ViewPlacement placement = surface_.GetPlacement();
  if (!placement.placed)
    return IdentityClientToView(viewRect_.GetWidth(), viewRect_.GetHeight(), x, y, viewX, viewY);
  int32_t vx = 0;
  int32_t vy = 0;
  const bool inside = ClientToViewPoint(placement, x, y, vx, vy);
  if (viewX != nullptr) *viewX = vx;
  if (viewY != nullptr) *viewY = vy;
  return inside;
}

bool CMainWindow::ViewToClient(int32_t viewX, int32_t viewY, int32_t* x, int32_t* y) {
  const ViewPlacement placement = surface_.GetPlacement();
  if (!placement.placed)
    return IdentityViewToClient(viewRect_.GetWidth(), viewRect_.GetHeight(), viewX, viewY, x, y);
  int32_t cx = 0;
  int32_t cy = 0;
  const bool inside = ViewToClientPoint(placement, viewX, viewY, cx, cy);
  if (x != nullptr) *x = cx;
  if (y != nullptr) *y = cy;
  return inside;
}

// ---- handlers --------------------------------------------------------------

int64_t CMainWindow::OnPaint(uint64_t, int64_t) {
  surface_.Paint();
  return 0;
}

int64_t CMainWindow::OnActivate(uint64_t wParam, int64_t lParam) {
  const bool active = LowWord(wParam) != platform::wm::kInactive && HighWord(wParam) == 0;
  activeState_.SetActive(active);
  if (active) {
    surface_.Present();
  } else {
    // lParam 0: the focus goes to another program's window, or to none. A window
    // deactivated by its own minimizing (the high word) is not minimized again: read
    // late, after the player brought the game back, that would undo it.
    if (setting_.minimizeOnDeactivate && fullScreen_ &&
        LowWord(wParam) == platform::wm::kInactive && HighWord(wParam) == 0 && lParam == 0 &&
        native_ != nullptr) {
      RestoreDesktopMode();
      platform::MinimizeNativeWindow(native_);
    }
    ReleaseCapture();
    inputDevice_.ClearAll();
  }
  // Joystick devices need no acquiring on this platform.
  if (active) {
    pirra::CPirraSoundEngine* sound = pirra::GetPirraSoundEngine();
    if (sound != nullptr && !sound->GetWindowActive()) sound->SetWindowActive(true);
  }
  return 0;
}

int64_t CMainWindow::OnSysCommand(uint64_t wParam, int64_t lParam) {
  namespace wm = platform::wm;
  if (wParam == static_cast<uint64_t>(kCommandResetPlacement)) {
    ResetPlacement();
    return 0;
  }
  const bool iconic = IsMinimized();
  switch (wParam & 0xFFF0) {
    case wm::kScMinimize:
      if (fullScreen_) RestoreDesktopMode();
      return DefWindowProc(wm::kSysCommand, wParam, lParam);
    case wm::kScMaximize:
      if (!fullScreen_) {
        if (iconic) platform::RestoreNativeWindow(native_);
        EnterFullScreen();
      } else if (iconic) {
        ReapplyFullScreen();
      }
      return 0;
    case wm::kScRestore:
      if (!fullScreen_) {
        if (native_ != nullptr) platform::RestoreNativeWindow(native_);
      } else if (iconic) {
        ReapplyFullScreen();
      } else {
        LeaveFullScreen();
      }
      return 0;
    case wm::kScScreensave:
    case wm::kScMonitorPower:
      if (disableScreensaver_.IsInEffect()) return 1;
      return DefWindowProc(wm::kSysCommand, wParam, lParam);
    default:
      return DefWindowProc(wm::kSysCommand, wParam, lParam);
  }
}

void CMainWindow::ReapplyFullScreen() {
  const bool applied = ApplyFullScreenMode();
  platform::RestoreNativeWindow(native_);
  if (!applied) LeaveFullScreen();
}

bool CMainWindow::CursorInsideClient() {
  int32_t x = 0;
  int32_t y = 0;
  if (native_ == nullptr || !platform::GetCursorClientPosition(native_, x, y)) return false;
  return x >= 0 && y >= 0 && x < clientWidth_ && y < clientHeight_;
}

int64_t CMainWindow::OnKeyDown(uint64_t wParam, int64_t) {
  inputDevice_.SetKey(static_cast<int32_t>(wParam & 0xFF), true);
  if ((wParam & 0xFF) == kVkApps) ShowMenuPopup();
  if (wParam != 1 && wParam != 2 && wParam != 4 && mouseCursor_ != nullptr && CursorInsideClient())
    mouseCursor_->HideOnKey();
  return 0;
}

int64_t CMainWindow::OnKeyUp(uint64_t wParam, int64_t) {
  inputDevice_.SetKey(static_cast<int32_t>(wParam & 0xFF), false);
  return 0;
}

void CMainWindow::ButtonDown(int32_t code) {
  if (captureCount_ == 0 && native_ != nullptr) platform::CaptureMouse(native_, true);
  ++captureCount_;
  inputDevice_.SetKey(code, true);
}

void CMainWindow::ButtonUp(int32_t code) {
  if (captureCount_ > 0) {
    if (captureCount_ == 1 && native_ != nullptr) platform::CaptureMouse(native_, false);
    --captureCount_;
  }
  inputDevice_.SetKey(code, false);
}

void CMainWindow::ReleaseCapture() {
  if (captureCount_ <= 0) return;
  captureCount_ = 0;
  if (native_ != nullptr) platform::CaptureMouse(native_, false);
}

int64_t CMainWindow::OnLButtonDown(uint64_t, int64_t) {
  ButtonDown(1);
  return 0;
}

int64_t CMainWindow::OnLButtonUp(uint64_t, int64_t) {
  ButtonUp(1);
  return 0;
}

int64_t CMainWindow::OnRButtonDown(uint64_t, int64_t) {
  ButtonDown(2);
  return 0;
}

int64_t CMainWindow::OnRButtonUp(uint64_t, int64_t) {
  ButtonUp(2);
  return 0;
}

int64_t CMainWindow::OnMButtonDown(uint64_t, int64_t) {
  ButtonDown(4);
  return 0;
}

int64_t CMainWindow::OnMButtonUp(uint64_t, int64_t) {
  ButtonUp(4);
  return 0;
}

void CMainWindow::ShowComposition() {
  compositionOverlay_.Update(inputString_, platform::CurrentComposition(),
                             guiengine::GUITextInputHasOwner(), surface_.GetWidth(),
                             surface_.GetHeight());
}

int64_t CMainWindow::OnImeEndComposition(uint64_t wParam, int64_t lParam) {
  inputString_.SetComposing(false);
  return CWindow::OnImeEndComposition(wParam, lParam);
}

int64_t CMainWindow::OnImeStartComposition(uint64_t wParam, int64_t lParam) {
  inputString_.SetComposing(true);
  return CWindow::OnImeStartComposition(wParam, lParam);
}

int64_t CMainWindow::OnChar(uint64_t wParam, int64_t lParam) {
  inputString_.AddChar(static_cast<uint8_t>(wParam & 0xFF));
  return CWindow::OnChar(wParam, lParam);
}

int64_t CMainWindow::OnSize(uint64_t, int64_t lParam) {
  const int32_t width = static_cast<int32_t>(LowWord(static_cast<uint64_t>(lParam)));
  const int32_t height = static_cast<int32_t>(HighWord(static_cast<uint64_t>(lParam)));
  if (width == 0 || height == 0) return 0;
  // In full screen the client size is the screen mode; an emulated mode is scaled.
  if (fullScreen_) return 0;
  if (width == clientWidth_ && height == clientHeight_) return 0;
  TakeClientSize(width, height);
  return 0;
}

void CMainWindow::TakeClientSize(int32_t width, int32_t height) {
  if (native_ == nullptr || takingSize_) return;
  // A box the device rebuild or the presentation raises repaints under its own
  // loop; a size seen there waits for this one, and is taken next.
  takingSize_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{takingSize_};
  for (int round = 0; round < kSizeRounds; ++round) {
    sizeWaiting_ = false;
    ApplyClientSize(width, height);
    if (!sizeWaiting_ || !WaitingClientSize(width, height)) return;
  }
}

bool CMainWindow::WaitingClientSize(int32_t& width, int32_t& height) {
  return !fullScreen_ && native_ != nullptr && platform::GetClientSize(native_, width, height) &&
         width > 0 && height > 0 && (width != clientWidth_ || height != clientHeight_);
}

void CMainWindow::ApplyClientSize(int32_t width, int32_t height) {
  const platform::ScreenMetrics m = platform::GetScreenMetrics();
  if (!aspectKept_) {
    // The drag could not keep the aspect while it ran: the rule is applied once to
    // the size it ended at, on the sides that were dragged (a left or top edge
    // moved the window), the side that moved deciding the other.
    int32_t x = 0;
    int32_t y = 0;
    platform::GetWindowPosition(native_, x, y);
    const bool left = x != placedX_;
    const bool top = y != placedY_;
    const bool widthMoved = width != clientWidth_;
    const bool heightMoved = height != clientHeight_;
    int32_t edge = 0;
    if (widthMoved && heightMoved) {
      edge =
          top ? (left ? kSizeTopLeft : kSizeTopRight) : (left ? kSizeBottomLeft : kSizeBottomRight);
    } else if (widthMoved) {
      edge = left ? kSizeLeft : kSizeRight;
    } else {
      edge = top ? kSizeTop : kSizeBottom;
    }
    const int32_t frameX = DecorationWidth(m);
    const int32_t frameY = DecorationHeight(m);
    const SizingRect dragged{x, y, x + width + frameX, y + height + frameY};
    const SizingRect fixed =
        ApplySizingRule(dragged, edge, viewRect_.GetWidth(), viewRect_.GetHeight(), m);
    if (!(fixed == dragged)) {
      width = fixed.right - fixed.left - frameX;
      height = fixed.bottom - fixed.top - frameY;
      platform::SetWindowPlacement(native_, fixed.left, fixed.top, width, height);
    }
  }
  // Whoever asked for the size (a drag, another program), the window stays within
  // the work area.
  if (!ClientFitsWorkArea(width, height, m)) {
    const ClientArea fitted = ShrinkIntoWorkArea(m);
    width = fitted.width;
    height = fitted.height;
  }
  NotePlace();
  if (width == clientWidth_ && height == clientHeight_) return;
  clientWidth_ = width;
  clientHeight_ = height;
  surface_.SetTargetSize(width, height);
  if (!liveResize_) return;
  // The device's back buffer has the old size; the frame is shown again at once,
  // so no stale or blank client area waits for the script's next frame.
  surface_.RebuildDeviceForSize();
  surface_.Present();
}

ClientArea CMainWindow::ShrinkIntoWorkArea(const platform::ScreenMetrics& m) {
  const ClientArea largest =
      LargestClientInWorkArea(viewRect_.GetWidth(), viewRect_.GetHeight(), m);
  const int32_t windowWidth = largest.width + DecorationWidth(m);
  const int32_t windowHeight = largest.height + DecorationHeight(m);
  int32_t x = 0;
  int32_t y = 0;
  platform::GetWindowPosition(native_, x, y);
  // Moved as little as it takes to lie wholly inside.
  x = std::max(std::min(x, m.workLeft + m.workWidth - windowWidth), m.workLeft);
  y = std::max(std::min(y, m.workTop + m.workHeight - windowHeight), m.workTop);
  platform::SetWindowPlacement(native_, x, y, largest.width, largest.height);
  ClientArea got;
  platform::GetClientSize(native_, got.width, got.height);
  return got;
}

void CMainWindow::RepaintUnderModal(bool nested) {
  int32_t width = 0;
  int32_t height = 0;
  // Under a box a repaint or a presentation raised, the device is in the middle of
  // its work: only the picture it still holds is shown again. A size the window
  // took meanwhile waits for the box; the plain copy shows the frame at it already.
  if (nested || surface_.IsPresenting()) {
    if (WaitingClientSize(width, height)) {
      sizeWaiting_ = true;
      if (surface_.ShowPlainAgainAt(width, height)) return;
    }
    surface_.ShowPresentedAgain();
    return;
  }
  if (takingSize_) {
    if (WaitingClientSize(width, height)) sizeWaiting_ = true;
    surface_.Paint();
    return;
  }
  sizeWaiting_ = false;
  if (!WaitingClientSize(width, height)) {
    surface_.Paint();
    if (!sizeWaiting_ || !WaitingClientSize(width, height)) return;
  }
  TakeClientSize(width, height);
}

int64_t CMainWindow::OnMove(uint64_t wParam, int64_t lParam) {
  // A move that comes with a new size is a drag of the left or top edge: its place
  // is taken when the size is.
  int32_t width = 0;
  int32_t height = 0;
  if (native_ != nullptr && platform::GetClientSize(native_, width, height) &&
      width == clientWidth_ && height == clientHeight_)
    NotePlace();
  return CWindow::OnMove(wParam, lParam);
}

void CMainWindow::NotePlace() {
  if (native_ != nullptr) platform::GetWindowPosition(native_, placedX_, placedY_);
}

int64_t CMainWindow::OnSizing(uint64_t wParam, int64_t lParam) {
  // The platform reports no live drag; the rule runs when the size has changed.
  return CWindow::OnSizing(wParam, lParam);
}

void CMainWindow::TellMouseCursor(int32_t clientX, int32_t clientY) {
  if (mouseCursor_ == nullptr || native_ == nullptr) return;
  umbo::CursorSample sample;
  sample.x = clientX;
  sample.y = clientY;
  platform::ClientToScreen(native_, sample.x, sample.y);
  sample.windowInForeground = platform::IsNativeWindowFocused(native_);
  sample.insideClient =
      clientX >= 0 && clientY >= 0 && clientX < clientWidth_ && clientY < clientHeight_;
  mouseCursor_->Update(sample);
}

void CMainWindow::CheckTopEdge(int32_t clientY) {
  const bool foreground = native_ != nullptr && platform::IsNativeWindowFocused(native_);
  const uint32_t now = owner_ != nullptr ? owner_->GetTimer()->GetTime() : 0;
  fullScreenMenu_.CheckTopEdge(fullScreen_, foreground, clientY, now);
}

int64_t CMainWindow::OnMouseMove(uint64_t, int64_t lParam) {
  const int32_t x = SignedLow(lParam);
  const int32_t y = SignedHigh(lParam);
  TellMouseCursor(x, y);
  CheckTopEdge(y);
  return 0;
}

int64_t CMainWindow::OnCommand(uint64_t wParam, int64_t) {
  // 0 from the menu, 1 from an accelerator; other notifications are not commands.
  if (HighWord(wParam) > 1) return 0;
  RunCommand(static_cast<int32_t>(LowWord(wParam)));
  return 0;
}

int64_t CMainWindow::OnTimer(uint64_t, int64_t) {
  int32_t x = 0;
  int32_t y = 0;
  const bool haveCursor = native_ != nullptr && platform::GetCursorClientPosition(native_, x, y);
  if (haveCursor) TellMouseCursor(x, y);
  disableScreensaver_.Apply();
  const ViewPlacement placement = surface_.GetPlacement();
  if (placement.placed && !placement.noOffset && placement.surface.width > 0 &&
      placement.surface.height > 0) {
    inputString_.UpdateTransform(
        placement.offset.x, placement.offset.y,
        static_cast<float>(placement.scaled.width) / static_cast<float>(placement.surface.width),
        static_cast<float>(placement.scaled.height) / static_cast<float>(placement.surface.height));
  } else {
    inputString_.UpdateTransform(0, 0, 1.0f, 1.0f);
  }
  if (!activeState_.IsWindowActive() &&
      (native_ == nullptr || !platform::IsNativeWindowFocused(native_))) {
    pirra::CPirraSoundEngine* sound = pirra::GetPirraSoundEngine();
    if (sound != nullptr && sound->GetWindowActive()) sound->SetWindowActive(false);
  }
  if (haveCursor) CheckTopEdge(y);
  return 0;
}

int64_t CMainWindow::OnMouseWheel(uint64_t wParam, int64_t) {
  mouseWheel_.AddDelta(static_cast<int16_t>(HighWord(wParam)));
  return 0;
}

int64_t CMainWindow::OnMenuSelect(uint64_t wParam, int64_t lParam) {
  inputDevice_.ClearAll();
  const bool closed = HighWord(wParam) == 0xFFFF && lParam == 0;
  if (mouseCursor_ != nullptr) mouseCursor_->SetMenuOpen(!closed);
  return 0;
}

int64_t CMainWindow::OnClose(uint64_t, int64_t) {
  if (setting_.confirmExit) {
    platform::MessageBoxRequest request;
    request.caption = common::GetGameName();
    request.text = kConfirmExitText;
    request.buttons = {{kIdYes, kYesLabel}, {kIdNo, kNoLabel}};
    request.defaultId = kIdYes;
    request.escapeId = kIdNo;
    if (platform::ShowMessageBox(request) != kIdYes) return 0;
  }
  Shutdown();
  return 0;
}

int64_t CMainWindow::OnShutdownMessage(uint64_t, int64_t) {
  // The end starts: from here its waits for threads (the engines' exit calls stop
  // their workers) share one bound, which the settings' write does not use up.
  platform::StartEnd();
  RememberPlacement();
  if (owner_ != nullptr) {
    const platform::HeldBy held("the engines' exit calls");
    owner_->RunExitCallbacks();
  }
  {
    const platform::HeldBy held("the end's writing of the settings");
    const platform::EndSettingsWrite writing;
    SaveVolumes();
    if (!settingsFolder_.empty()) {
      SaveWindowSetting(settingsFolder_, setting_);
      if (mouseCursor_ != nullptr) mouseCursor_->Save(settingsFolder_);
    }
    SaveSystemDataAndReadFlags();
    // Inside the write: the deadline, which waits for it, never writes them again.
    platform::endfiles::MarkWritten();
  }
  ReleaseMouseCursor();
  RestoreDesktopMode();
  {
    // Xlib waits there for the window's unmap, for ever on a display that went away.
    const platform::HeldBy held("hiding the game window");
    if (native_ != nullptr) platform::ShowNativeWindow(native_, false);
  }
  const platform::HeldBy held("destroying the game window");
  DestroyWindow();
  return 0;
}

int64_t CMainWindow::OnDestroy(uint64_t, int64_t) {
  winMsg_.SetEnabled(false);
  ReleaseCapture();
  // The input engine may keep the set after the window: it must not keep the cursor.
  if (joystick_ != nullptr) joystick_->LinkMouseCursor(nullptr);
  common::SafeRelease(joystick_);
  if (tickRunning_ && native_ != nullptr) platform::KillWindowTimer(native_, kTickTimerId);
  tickRunning_ = false;
  ForgetNativeWindow();
  platform::PostQuitMessage(0);
  return 0;
}

}  // namespace trov0
