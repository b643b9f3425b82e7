#include "app/main_window_proxies.h"

#include "app/input/mouse_cursor.h"
#include "app/main_window.h"
#include "common/messages.h"

namespace trov0 {

// ---- CMainWindowProxy ------------------------------------------------------

common::WindowHandle CMainWindowProxy::GetHWND() {
  return owner_.GetHandle();
}

IRect* CMainWindowProxy::GetViewRect() {
  return owner_.GetViewRect();
}

bool CMainWindowProxy::InitPosAndSize() {
  owner_.ResetPlacement();
  return true;
}

bool CMainWindowProxy::IsWindowActive() {
  if (owner_.GetWindowActiveState()->IsWindowActive()) return true;
  // The platform knows only our own windows: focus on one means this process.
  platform::NativeWindow* native = owner_.GetNativeWindow();
  return native != nullptr && platform::IsNativeWindowFocused(native);
}

bool CMainWindowProxy::Present() {
  owner_.GetKeyState()->NextFrame();
  return owner_.GetMainSurface()->PresentFrame();
}

int32_t CMainWindowProxy::GetViewWidth() {
  return owner_.GetMainSurface()->GetWidth();
}

int32_t CMainWindowProxy::GetViewHeight() {
  return owner_.GetMainSurface()->GetHeight();
}

// ---- CWinMsg ---------------------------------------------------------------

bool CWinMsg::PumpMessages() {
  if (!enabled_) return false;
  IMainWindowOwner* system = owner_.GetOwner();
  if (!platform::WindowsAreSeen() && system != nullptr && system->IsScriptStoppedForGood()) {
    // Nobody will close the window of a stopped script: close it now.
    owner_.Shutdown();
    return false;
  }
  return owner_.PumpMessages();
}

bool CWinMsg::IsRunning() {
  return enabled_ && !owner_.QuitReceived(nullptr) && !owner_.IsResetPending();
}

bool CFullScreen::IsFullScreen() {
  return window_.IsFullScreen();
}

bool CFullScreen::EnterFullScreen() {
  return window_.EnterFullScreen();
}

bool CFullScreen::LeaveFullScreen() {
  return window_.LeaveFullScreen();
}

// ---- CWindowSettingProxy ---------------------------------------------------

bool CWindowSettingProxy::Set(int32_t type, int32_t value) {
  WindowSetting& setting = owner_.GetWindowSetting();
  const bool flag = value != 0;
  switch (type) {
    case kKeepDesktopMode:
      owner_.SetKeepDesktopMode(flag);
      return true;
    case kPresentFilter:
      if (setting.presentFilter == value) return true;
      setting.presentFilter = value;
      owner_.GetMainSurface()->Present();
      return true;
    case kWaitVSync:
      if (setting.vsync == flag) return true;
      if (!owner_.GetMainSurface()->GetDXOption().Set(IDXOption::kWaitVSync, flag ? 1 : 0))
        return false;
      setting.vsync = flag;
      owner_.GetMainSurface()->Present();
      return true;
    case kRestorePlacement:
      setting.restorePlacement = flag;
      return true;
    case kMinimizeOnDeactivate:
      setting.minimizeOnDeactivate = flag;
      return true;
    case kConfirmReturnToTitle:
      setting.confirmReset = flag;
      return true;
    case kConfirmExit:
      setting.confirmExit = flag;
      return true;
    default:
      return false;
  }
}

bool CWindowSettingProxy::Get(int32_t type, int32_t* value) {
  const WindowSetting& setting = owner_.GetWindowSetting();
  int32_t answer = 0;
  switch (type) {
    case kKeepDesktopMode:
      answer = setting.keepDesktop;
      break;
    case kPresentFilter:
      answer = setting.presentFilter;
      break;
    case kWaitVSync:
      answer = setting.vsync;
      break;
    case kRestorePlacement:
      answer = setting.restorePlacement;
      break;
    case kMinimizeOnDeactivate:
      answer = setting.minimizeOnDeactivate;
      break;
    case kConfirmReturnToTitle:
      answer = setting.confirmReset;
      break;
    case kConfirmExit:
      answer = setting.confirmExit;
      break;
    default:
      return false;
  }
  if (value != nullptr) *value = answer;
  return true;
}

// ---- CWindowCommands -------------------------------------------------------

std::string CWindowCommands::GetGameName() {
  return common::GetGameName();
}

std::string CWindowCommands::GetGameFolder() {
  return window_.GetOwner() != nullptr ? window_.GetOwner()->GetGameFolder() : std::string();
}

std::string CWindowCommands::GetSaveFolder() {
  return window_.GetOwner() != nullptr ? window_.GetOwner()->GetSaveFolder() : std::string();
}

std::string CWindowCommands::GetSettingsFolder() {
  return window_.GetSettingsFolder();
}

int32_t CWindowCommands::GetGameVersion() {
  return window_.GetOwner() != nullptr ? window_.GetOwner()->GetGameVersion() : 100;
}

bool CWindowCommands::CaptureSurface(SurfacePixels& pixels) {
  CMainSurface* surface = window_.GetMainSurface();
  if (!surface->HasPixel()) return false;
  // Plug-ins draw the screen's frame through the device, not into the surface.
  if (!surface->RenderPluginsIntoSurface()) return false;
  pixels.pixels = surface->GetPixelAddress(0, 0);
  pixels.width = surface->GetWidth();
  pixels.height = surface->GetHeight();
  pixels.pitch = surface->GetPitch();
  pixels.bitsPerPixel = surface->GetBitsPerPixel();
  return pixels.pixels != nullptr;
}

bool CWindowCommands::ConfirmsReset() {
  return window_.GetWindowSetting().confirmReset;
}

void CWindowCommands::ShowCursorForReset() {
  umbo::CMouseCursor* cursor = window_.GetMouseCursor();
  if (cursor == nullptr) return;
  cursor->SetHideByGame(false);
  cursor->EnsureShown();
}

void CWindowCommands::Reset() {
  window_.GetReset()->Reset();
}

void CWindowCommands::Close() {
  if (window_.GetHandle() != nullptr) window_.OnClose(0, 0);
}

bool CWindowCommands::HasMainWindow() {
  return window_.GetHandle() != nullptr;
}

void CWindowCommands::LeaveFullScreen() {
  if (window_.IsFullScreen()) window_.LeaveFullScreen();
}

void CWindowCommands::ToggleFullScreen() {
  if (window_.IsFullScreen()) {
    window_.LeaveFullScreen();
  } else {
    window_.EnterFullScreen();
  }
}

bool CWindowCommands::RunDebugPluginCommand(int32_t command) {
  if (window_.GetOwner() == nullptr) return false;
  // The window opens as a page in the browser, another program's window: over a
  // full-screen game it would take the focus and minimize the game. The game leaves full
  // screen first, as for the open-web question, and the page opens beside it.
  if (window_.IsFullScreen()) window_.LeaveFullScreen();
  return window_.GetOwner()->RunDebugPluginCommand(command);
}

bool CWindowCommands::IsFullScreenMenuOpen() {
  return window_.GetFullScreenMenu()->IsOpen();
}

void CWindowCommands::ResetPlacement() {
  window_.ResetPlacement();
}

void CWindowCommands::ReapplyImeComposition() {
  window_.GetInputString()->Resume();
}

}  // namespace trov0
