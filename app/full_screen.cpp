#include "app/full_screen.h"

#include <algorithm>
#include <utility>

#include "app/message_texts.h"
#include "common/messages.h"

namespace trov0 {

using namespace messages::app;
using platform::DisplayMode;

namespace {

constexpr int32_t kMinListedWidth = 640;
constexpr int32_t kMinListedHeight = 480;
constexpr int32_t kLargestInt = 2147483647;
constexpr uint32_t kSmallestSizeBound = 9999;

}  // namespace

// ---- DisplayModeChanger ----------------------------------------------------

DisplayModeChanger::~DisplayModeChanger() {
  RestoreDesktopMode();
}

void DisplayModeChanger::SetDisplayModes(platform::IDisplayModes* modes) {
  RestoreDesktopMode();
  modes_ = modes;
  listReady_ = false;
  list_.clear();
  listedChanged_ = false;
  changed_ = false;
}

const DisplayMode* DisplayModeChanger::ChooseListedMode(const std::vector<DisplayMode>& modes,
                                                        int32_t width, int32_t height,
                                                        int32_t bitsPerPixel) {
  const DisplayMode* chosen = nullptr;
  DisplayMode bound{kLargestInt, kLargestInt, kLargestInt};
  for (const DisplayMode& mode : modes) {
    if (mode.width < width || mode.height < height || mode.bitsPerPixel < bitsPerPixel) continue;
    if (mode.width > bound.width || mode.height > bound.height ||
        mode.bitsPerPixel > bound.bitsPerPixel)
      continue;
    chosen = &mode;
    bound = mode;
  }
  return chosen;
}

const DisplayMode* DisplayModeChanger::ChooseSmallestSize(const std::vector<DisplayMode>& modes,
                                                          int32_t width, int32_t height) {
  const DisplayMode* kept = nullptr;
  uint32_t boundWidth = kSmallestSizeBound;
  uint32_t boundHeight = kSmallestSizeBound;
  for (const DisplayMode& mode : modes) {
    const auto w = static_cast<uint32_t>(mode.width);
    const auto h = static_cast<uint32_t>(mode.height);
    if (w < static_cast<uint32_t>(width) || h < static_cast<uint32_t>(height)) continue;
    if (w >= boundWidth || h >= boundHeight) continue;
    kept = &mode;
    boundWidth = w;
    boundHeight = h;
  }
  return kept;
}

bool DisplayModeChanger::Request(int32_t width, int32_t height, int32_t& screenWidth,
                                 int32_t& screenHeight) {
  if (!initialised_) {
    if (method_ == kListedModes && !SetUpList()) method_ = kSmallestSize;
    initialised_ = true;
  }
  switch (method_) {
    case kListedModes:
      if (!SwitchListed(width, height, screenWidth, screenHeight)) return false;
      changed_ = true;
      methodUsed_ = kListedModes;
      CoveredByEmulation(screenWidth, screenHeight);
      return true;
    case kSmallestSize:
      if (!SwitchSmallest(width, height, screenWidth, screenHeight)) return false;
      CoveredByEmulation(screenWidth, screenHeight);
      return true;
    default:
      KeepDesktop(screenWidth, screenHeight);
      return true;
  }
}

bool DisplayModeChanger::RestoreDesktopMode() {
  if (!changed_) return true;
  if (methodUsed_ == kSmallestSize) {
    if (modes_ != nullptr) modes_->RestoreMode();
  } else if (!RestoreListed()) {
    return false;
  }
  changed_ = false;
  return true;
}

bool DisplayModeChanger::SetUpList() {
  if (modes_ == nullptr) {
    common::ShowMessageBox("%s", kDisplayModeCreateFailed);
    return false;
  }
  std::vector<DisplayMode> all;
  list_.clear();
  if (!modes_->ListModes(all)) {
    common::ShowMessageBox("%s", kDisplayModeListFailed);
    return false;
  }
  for (const DisplayMode& mode : all) {
    if (mode.width < kMinListedWidth || mode.height < kMinListedHeight) continue;
    if (std::find(list_.begin(), list_.end(), mode) != list_.end()) continue;
    list_.push_back(mode);
  }
  listReady_ = true;
  return true;
}

bool DisplayModeChanger::RestoreListed() {
  if (!listedChanged_) return true;
  if (modes_ == nullptr || !modes_->RestoreMode()) {
    common::ShowMessageBox("%s", kDisplayModeRestoreFailed);
    return false;
  }
  listedChanged_ = false;
  return true;
}

bool DisplayModeChanger::SwitchListed(int32_t width, int32_t height, int32_t& screenWidth,
                                      int32_t& screenHeight) {
  if (!RestoreListed()) return false;
  if (!listReady_ && !SetUpList()) return false;
  const int32_t bitsPerPixel = modes_->GetDesktopMode().bitsPerPixel;
  const DisplayMode* chosen = ChooseListedMode(list_, width, height, bitsPerPixel);
  if (chosen == nullptr) {
    common::ShowMessageBox(kDisplayModeNoneFits, width, height, bitsPerPixel);
    return false;
  }
  // Copied: the list is read again when the provider changes.
  const DisplayMode mode = *chosen;
  if (!modes_->SetMode(mode)) {
    common::ShowMessageBox(kDisplayModeSetFailed, mode.width, mode.height, mode.bitsPerPixel);
    return false;
  }
  listedChanged_ = true;
  screenWidth = mode.width;
  screenHeight = mode.height;
  return true;
}

bool DisplayModeChanger::SwitchSmallest(int32_t width, int32_t height, int32_t& screenWidth,
                                        int32_t& screenHeight) {
  std::vector<DisplayMode> all;
  if (modes_ == nullptr || !modes_->ListModes(all)) return false;
  const DisplayMode* kept = ChooseSmallestSize(all, width, height);
  if (kept == nullptr) return false;
  const DisplayMode desktop = modes_->GetDesktopMode();
  if (kept->width != desktop.width || kept->height != desktop.height) {
    // Only the size changes; the desktop's depth stays.
    const DisplayMode mode{kept->width, kept->height, desktop.bitsPerPixel};
    bool set = false;
    for (int32_t attempt = 0; attempt < kSmallestSizeTries && !set; ++attempt)
      set = modes_->SetMode(mode);
    if (!set) {
      // Answering the size the screen does not have would place the view off it.
      common::PrintLog(kDisplayModeKeptDesktop, mode.width, mode.height);
      KeepDesktop(screenWidth, screenHeight);
      return true;
    }
    changed_ = true;
    methodUsed_ = kSmallestSize;
  }
  screenWidth = kept->width;
  screenHeight = kept->height;
  return true;
}

void DisplayModeChanger::KeepDesktop(int32_t& screenWidth, int32_t& screenHeight) {
  DisplayMode desktop;
  if (modes_ != nullptr) desktop = modes_->GetDesktopMode();
  screenWidth = desktop.width;
  screenHeight = desktop.height;
}

void DisplayModeChanger::CoveredByEmulation(int32_t& screenWidth, int32_t& screenHeight) {
  if (modes_ == nullptr || !modes_->IsEmulated()) return;
  const DisplayMode desktop = modes_->GetDesktopMode();
  if (desktop.width <= 0 || desktop.height <= 0) return;
  screenWidth = desktop.width;
  screenHeight = desktop.height;
}

// ---- CFullScreenSwitch -----------------------------------------------------

bool CFullScreenSwitch::BeginSwitch() {
  host_.ReleasePresentation();
  return host_.HasDevice() && host_.ReleaseDeviceResources();
}

void CFullScreenSwitch::EndSwitch() {
  host_.SetSwitching(false);
  host_.SetLiveResize(true);
}

bool CFullScreenSwitch::EnterFullScreen() {
  if (host_.IsFullScreen()) return true;
  host_.RememberPlacement();
  host_.SetLiveResize(false);
  host_.SetSwitching(true);
  const bool released = BeginSwitch();
  if (!ApplyFullScreenMode()) {
    common::ShowMessageBox("%s", kFullScreenSwitchFailed);
    // Still a window: it must keep drawing rather than stay black.
    if (released && !host_.RestoreDeviceResources())
      common::ShowMessageBox("%s", kFullScreenRebuildFailed);
    EndSwitch();
    return false;
  }
  host_.SetFullScreen(true);
  host_.SetFullScreenStyle();
  host_.FitWindow(false);
  if (released && !host_.RestoreDeviceResources()) {
    common::ShowMessageBox("%s", kFullScreenRebuildFailed);
    EndSwitch();
    return false;
  }
  EndSwitch();
  host_.GetWindowSetting().startInFullScreen = true;
  return true;
}

bool CFullScreenSwitch::LeaveFullScreen() {
  if (!host_.IsFullScreen()) return true;
  host_.SetLiveResize(false);
  host_.SetSwitching(true);
  const bool released = BeginSwitch();
  if (!RestoreDesktopMode()) {
    // Still in full screen, and it must keep drawing.
    if (released) host_.RestoreDeviceResources();
    EndSwitch();
    return false;
  }
  host_.SetFullScreen(false);
  host_.SetWindowStyle();
  host_.FitWindow(false);
  const bool restored = !released || host_.RestoreDeviceResources();
  EndSwitch();
  host_.GetWindowSetting().startInFullScreen = false;
  return restored;
}

bool CFullScreenSwitch::ApplyFullScreenMode() {
  IRect& view = host_.ViewRect();
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  if (!changer_.Request(view.GetWidth(), view.GetHeight(), screenWidth, screenHeight)) return false;
  host_.SetClientSize(screenWidth, screenHeight);
  host_.SetTargetSize(screenWidth, screenHeight);
  view.SetX(std::max(0, (screenWidth - view.GetWidth()) / 2));
  view.SetY(std::max(0, (screenHeight - view.GetHeight()) / 2));
  return true;
}

bool CFullScreenSwitch::RestoreDesktopMode() {
  if (!changer_.RestoreDesktopMode()) return false;
  IRect& view = host_.ViewRect();
  view.SetX(0);
  view.SetY(0);
  return true;
}

bool CFullScreenSwitch::SetKeepDesktopMode(bool keep) {
  WindowSetting& setting = host_.GetWindowSetting();
  if (setting.keepDesktop == keep) return true;
  setting.keepDesktop = keep;
  changer_.SetMethod(keep ? DisplayModeChanger::kKeepDesktop : DisplayModeChanger::kListedModes);
  if (host_.IsFullScreen()) {
    LeaveFullScreen();
    host_.Pause(kReenterPauseMs);
    EnterFullScreen();
  }
  return true;
}

// ---- CFullScreenMenu -------------------------------------------------------

void CFullScreenMenu::SetCallbacks(std::function<bool()> open, std::function<void()> close) {
  open_ = std::move(open);
  close_ = std::move(close);
}

bool CFullScreenMenu::CheckTopEdge(bool fullScreen, bool foreground, int32_t clientY,
                                   uint32_t now) {
  if (!fullScreen || !foreground) return false;
  if (clientY != 0) {
    topEdge_ = false;
    return false;
  }
  if (!topEdge_) {
    topEdge_ = true;
    topEdgeTime_ = now;
    return false;
  }
  // Unsigned: the clock may wrap.
  if (now - topEdgeTime_ < static_cast<uint32_t>(kMenuDelayMs)) return false;
  return Open(now);
}

bool CFullScreenMenu::Open(uint32_t now) {
  if (!closed_) return false;
  closed_ = false;
  placed_ = false;
  openedAt_ = now;
  if (!open_ || !open_()) {
    closed_ = true;
    return false;
  }
  return true;
}

int32_t CFullScreenMenu::TopAt(uint32_t now) {
  if (closed_) return -barHeight_;
  const uint32_t elapsed = now - openedAt_;
  if (!placed_ && elapsed < static_cast<uint32_t>(kSlideInMs))
    return static_cast<int32_t>(static_cast<int64_t>(elapsed) * barHeight_ / kSlideInMs) -
           barHeight_;
  placed_ = true;
  return 0;
}

void CFullScreenMenu::CloseIfLeft(int32_t screenY, uint32_t now) {
  if (closed_) return;
  const int32_t bottom = TopAt(now) + barHeight_;
  if (screenY <= bottom + 1) return;
  Closed();
  if (close_) close_();
}

void CFullScreenMenu::Closed() {
  closed_ = true;
  placed_ = false;
}

}  // namespace trov0
