#include "app/input_devices.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/input/mouse_cursor.h"
#include "common/path.h"
#include "common/timer.h"
#include "platform/clock.h"
#include "platform/sjis.h"
#include "platform/window/text_input.h"
#include "platform/window/window.h"

namespace trov0 {

namespace {

bool InsideSize(int32_t width, int32_t height, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < width && y < height;
}

int32_t ClampToInt32(double value) {
  // NaN falls to the low end.
  if (!(value > INT32_MIN)) return INT32_MIN;
  if (!(value < INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(value);
}

}  // namespace

bool IdentityClientToView(int32_t viewWidth, int32_t viewHeight, int32_t x, int32_t y,
                          int32_t* viewX, int32_t* viewY) {
  if (viewX != nullptr) *viewX = x;
  if (viewY != nullptr) *viewY = y;
  return InsideSize(viewWidth, viewHeight, x, y);
}

bool IdentityViewToClient(int32_t viewWidth, int32_t viewHeight, int32_t viewX, int32_t viewY,
                          int32_t* x, int32_t* y) {
  if (x != nullptr) *x = viewX;
  if (y != nullptr) *y = viewY;
  return InsideSize(viewWidth, viewHeight, viewX, viewY);
}

bool JumpCursor(IInputWindow& window, int32_t x, int32_t y) {
  platform::NativeWindow* native = window.GetNativeWindow();
  if (native == nullptr || window.IsMinimized()) return false;
  int32_t width = 0;
  int32_t height = 0;
  if (!platform::GetClientSize(native, width, height)) return false;
  if (!InsideSize(width, height, x, y)) return false;
  return platform::SetCursorClientPosition(native, x, y);
}

// ---- CInputDevice ----------------------------------------------------------

bool CInputDevice::IsKeyDown(int32_t code) {
  return InRange(code) && keys_[code] == 1;
}

bool CInputDevice::GetCursorPos(int32_t* x, int32_t* y) {
  if (x == nullptr || y == nullptr || !window_.IsActive()) return false;
  platform::NativeWindow* native = window_.GetNativeWindow();
  int32_t clientX = 0;
  int32_t clientY = 0;
  if (native == nullptr || !platform::GetCursorClientPosition(native, clientX, clientY))
    return false;
  return window_.ClientToView(clientX, clientY, x, y);
}

bool CInputDevice::SetCursorPos(int32_t x, int32_t y) {
  if (!window_.IsActive()) return false;
  int32_t targetX = 0;
  int32_t targetY = 0;
  if (!window_.ViewToClient(x, y, &targetX, &targetY)) return false;
  platform::NativeWindow* native = window_.GetNativeWindow();
  int32_t fromX = 0;
  int32_t fromY = 0;
  if (native == nullptr || !platform::GetCursorClientPosition(native, fromX, fromY)) return false;

  const int64_t dx = static_cast<int64_t>(targetX) - fromX;
  const int64_t dy = static_cast<int64_t>(targetY) - fromY;
  const float distance = std::sqrt(static_cast<float>(dx * dx + dy * dy));
  // A view without width has no glide speed: the cursor jumps.
  const int32_t viewWidth = window_.GetViewWidth();
  int64_t duration = 0;
  if (viewWidth > 0) {
    const float ms = static_cast<float>(glideSpeed_) * distance / (viewWidth / 2.5f);
    duration = std::clamp<int64_t>(ClampToInt32(ms), 0, INT32_MAX);
  }

  const uint32_t start = Now();
  // Each step sleeps a millisecond, so `duration` steps bound the loop even on a
  // clock that does not move.
  for (int64_t step = 0;; ++step) {
    const int64_t elapsed = static_cast<uint32_t>(Now() - start);
    if (elapsed >= duration || step >= duration) return JumpCursor(window_, targetX, targetY);
    const auto stepX = static_cast<int32_t>(fromX + dx * elapsed / duration);
    const auto stepY = static_cast<int32_t>(fromY + dy * elapsed / duration);
    if (!JumpCursor(window_, stepX, stepY)) return false;
    platform::SleepMs(1);
  }
}

void CInputDevice::Clear(int32_t code) {
  if (InRange(code)) keys_[code] = 0;
}

void CInputDevice::SetKey(int32_t code, bool down) {
  if (enabled_ && InRange(code)) keys_[code] = down ? 1 : 0;
}

uint32_t CInputDevice::Now() {
  return timer_ != nullptr ? timer_->GetTime() : common::GetTime();
}

// ---- small objects ---------------------------------------------------------

void CMouseWheel::AddDelta(int32_t delta) {
  accumulator_ += delta;
  while (accumulator_ >= kStep) {
    accumulator_ -= kStep;
    ++forward_;
  }
  while (accumulator_ <= -kStep) {
    accumulator_ += kStep;
    ++backward_;
  }
}

bool CKeyState::IsKeyDown(int32_t virtualKey) {
  if (!activeState_.IsWindowActive() || virtualKey < 0 || virtualKey > 255) return false;
  polled_ = true;
  Held& held = held_[static_cast<size_t>(virtualKey)];
  if (held.active) {
    const uint32_t now = Now();
    // Unsigned differences: right across the clock's wrap.
    const uint32_t limit = held.read ? kReadHoldMs : kUnreadHoldMs;
    if (now - held.stamp >= limit) {
      held = {};
    } else {
      if (!held.read) held = {true, true, 0, now};
      return true;
    }
  }
  return platform::IsKeyDownNow(static_cast<uint32_t>(virtualKey));
}

void CKeyState::NoteMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
  namespace wm = platform::wm;
  switch (message) {
    case wm::kKeyDown:
    case wm::kSysKeyDown:
      // A held key's repeats (previous state down) are no new press.
      if ((static_cast<uint64_t>(lParam) & (uint64_t{1} << 30)) == 0)
        Hold(static_cast<uint32_t>(wParam & 0xFF));
      break;
    case wm::kLButtonDown:
    case wm::kLButtonDoubleClick:
      Hold(1);
      break;
    case wm::kRButtonDown:
      Hold(2);
      break;
    case wm::kMButtonDown:
      Hold(4);
      break;
    default:
      break;
  }
}

void CKeyState::NextFrame() {
  for (Held& held : held_) {
    if (held.read || (polled_ && held.active && ++held.frames >= 2)) held = {};
  }
  polled_ = false;
}

void CKeyState::Hold(uint32_t virtualKey) {
  held_[virtualKey & 0xFF] = {true, false, 0, Now()};
}

uint32_t CKeyState::Now() {
  return timer_ != nullptr ? timer_->GetTime() : common::GetTime();
}

bool CMouseCursorPos::MoveTo(int32_t x, int32_t y) {
  if (!window_.IsActive()) return false;
  int32_t clientX = 0;
  int32_t clientY = 0;
  if (!window_.ViewToClient(x, y, &clientX, &clientY)) return false;
  return JumpCursor(window_, clientX, clientY);
}

CMouseCursorConfigProxy::~CMouseCursorConfigProxy() {
  common::SafeRelease(cursor_);
}

void CMouseCursorConfigProxy::SetMouseCursor(umbo::CMouseCursor* cursor) {
  common::ReplaceRef(cursor_, cursor);
}

bool CMouseCursorConfigProxy::Set(int32_t type, int32_t flag) {
  return cursor_ != nullptr && cursor_->SetConfig(type, flag);
}

bool CMouseCursorConfigProxy::Get(int32_t type, int32_t* value) {
  return cursor_ != nullptr && cursor_->GetConfig(type, value);
}

CHideMouseCursorByGameProxy::~CHideMouseCursorByGameProxy() {
  common::SafeRelease(cursor_);
}

void CHideMouseCursorByGameProxy::SetMouseCursor(umbo::CMouseCursor* cursor) {
  common::ReplaceRef(cursor_, cursor);
}

void CHideMouseCursorByGameProxy::SetHide(bool hide) {
  if (cursor_ != nullptr) cursor_->SetHideByGame(hide);
}

bool CHideMouseCursorByGameProxy::IsHide() {
  return cursor_ != nullptr && cursor_->IsHideByGame();
}

CDisableScreensaver::CDisableScreensaver() : stamp_(Now()) {}

void CDisableScreensaver::Set(bool disable) {
  requested_ = disable;
  if (disable) stamp_ = Now();
  Apply();
}

bool CDisableScreensaver::IsInEffect() {
  // Unsigned difference: right across the clock's wrap.
  return requested_ && Now() - stamp_ < kLastsMs;
}

void CDisableScreensaver::Apply() {
  platform::AllowScreensaver(!IsInEffect());
}

uint32_t CDisableScreensaver::Now() {
  return timer_ != nullptr ? timer_->GetTime() : common::GetTime();
}

// ---- CInputString ----------------------------------------------------------

std::string CInputString::CutFaceName(const char* face) {
  if (face == nullptr) return {};
  const size_t length = std::strlen(face);
  size_t kept = 0;
  while (kept < length) {
    const size_t width = platform::sjis::CharLength({face, length}, kept);
    if (kept + width > kMaxFaceBytes) break;
    kept += width;
  }
  return std::string(face, kept);
}

void CInputString::SetFont(int32_t size, const char* face, int32_t weight) {
  fontSize_ = size;
  face_ = CutFaceName(face);
  weight_ = weight;
  fontSet_ = true;
  ApplyFont();
}

void CInputString::SetPosition(int32_t x, int32_t y) {
  x_ = x;
  y_ = y;
  positionSet_ = true;
  ApplyPosition();
}

void CInputString::Begin() {
  active_ = true;
  ClearResult();
  if (platform::NativeWindow* native = Native()) platform::BeginTextInput(native);
}

void CInputString::End() {
  active_ = false;
  if (platform::NativeWindow* native = Native(); native != nullptr && !imeOpen_)
    platform::EndTextInput(native);
}

void CInputString::OpenIME() {
  imeOpen_ = true;
  if (platform::NativeWindow* native = Native()) platform::BeginTextInput(native);
  Reapply();
}

void CInputString::CloseIME() {
  imeOpen_ = false;
  platform::NativeWindow* native = Native();
  if (native == nullptr) return;
  platform::EndTextInput(native);
  if (active_) platform::BeginTextInput(native);
}

void CInputString::AddChar(uint8_t c) {
  if (!active_) return;
  if ((c & 0x80) != 0 || (c > 31 && c != 127)) result_.push_back(static_cast<char>(c));
}

bool CInputString::GetCandidateList() {
  candidates_.clear();
  return false;
}

void CInputString::UpdateTransform(int32_t offsetX, int32_t offsetY, float scaleX, float scaleY) {
  if (offsetX == offsetX_ && offsetY == offsetY_ && scaleX == scaleX_ && scaleY == scaleY_) return;
  offsetX_ = offsetX;
  offsetY_ = offsetY;
  scaleX_ = scaleX;
  scaleY_ = scaleY;
  Reapply();
}

void CInputString::Reapply() {
  if (fontSet_) ApplyFont();
  if (positionSet_) ApplyPosition();
}

void CInputString::SetWindow(common::WindowHandle window) {
  window_ = window;
  if (platform::NativeWindow* native = Native(); native != nullptr && !active_ && !imeOpen_)
    platform::EndTextInput(native);
}

void CInputString::Resume() {
  platform::NativeWindow* native = Native();
  if (native != nullptr && (active_ || imeOpen_)) platform::BeginTextInput(native);
  Reapply();
}

void CInputString::ApplyFont() {
  CompositionFont font;
  double height = -static_cast<double>(fontSize_);
  if (scaleX_ != 1.0f) height *= scaleX_;
  font.height = ClampToInt32(height);
  font.weight = weight_;
  std::memcpy(font.faceName.data(), face_.data(), std::min(face_.size(), kMaxFaceBytes));
  lastFont_ = font;
  ++fontApplyCount_;
  ApplyArea();
}

void CInputString::ApplyPosition() {
  lastClientX_ = ClampToInt32(int64_t{ClampToInt32(scaleX_ * static_cast<float>(x_))} + offsetX_);
  lastClientY_ = ClampToInt32(int64_t{ClampToInt32(scaleY_ * static_cast<float>(y_))} + offsetY_);
  ++positionApplyCount_;
  ApplyArea();
}

void CInputString::ApplyArea() {
  platform::TextInputArea area;
  if (positionSet_) {
    area.x = lastClientX_;
    area.y = lastClientY_;
  }
  if (fontSet_) {
    // The font height is negative (a character height), as the IME takes it.
    const int64_t cell = std::abs(int64_t{lastFont_.height});
    area.width = area.height = static_cast<int32_t>(std::clamp<int64_t>(cell, 1, INT32_MAX));
  }
  platform::SetTextInputArea(Native(), area);
}

platform::NativeWindow* CInputString::Native() const {
  return static_cast<platform::NativeWindow*>(window_);
}

}  // namespace trov0
