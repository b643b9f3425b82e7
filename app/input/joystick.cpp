#include "app/input/joystick.h"

#include <algorithm>

#include "app/input/mouse_cursor.h"

namespace umbo {
namespace {

// Two buttons for one axis: `low` below the lower third, `high` from the upper.
void SetDirection(int32_t raw, int32_t& low, int32_t& high) {
  low = raw < CJoystick::kLowThird ? 1 : 0;
  high = raw >= CJoystick::kHighThird ? 1 : 0;
}

}  // namespace

CJoystick::~CJoystick() {
  ReleaseDevices();
  common::SafeRelease(mouseCursor_);
}

void CJoystick::LinkMouseCursor(CMouseCursor* cursor) {
  common::ReplaceRef(mouseCursor_, cursor);
}

void CJoystick::ReleaseDevices() {
  devices_.clear();
  if (started_) platform::StopJoysticks();
  started_ = false;
}

bool CJoystick::Init() {
  if (!enabled_) return true;
  ReleaseDevices();
  if (!platform::StartJoysticks()) return false;
  started_ = true;
  for (int index : platform::ListJoysticks()) {
    platform::Joystick* joystick = platform::Joystick::Open(index);
    if (joystick == nullptr) continue;
    Device& device = devices_.emplace_back();
    device.joystick.reset(joystick);
  }
  return true;
}

bool CJoystick::Poll(Device& device) {
  platform::JoystickState state;
  if (!device.joystick->Read(state)) {
    std::fill(std::begin(device.buttons), std::end(device.buttons), 0);
    return false;
  }
  int32_t* b = device.buttons;
  b[0] = 0;
  SetDirection(state.axes[0], b[1], b[2]);
  SetDirection(state.axes[1], b[3], b[4]);
  for (int i = 0; i < platform::kJoystickButtons; ++i) b[5 + i] = state.buttons[i] ? 1 : 0;
  bool used = std::any_of(std::begin(device.buttons), std::end(device.buttons),
                          [](int32_t down) { return down == 1; });
  for (int i = 0; i < platform::kJoystickAxes; ++i) {
    const float value =
        static_cast<float>(state.axes[i] - platform::kJoystickAxisCentre) * (1.0f / 32768.0f);
    device.axes[i] = value;
    if (value < -kActivityDeadZone || value > kActivityDeadZone) used = true;
  }
  return used;
}

bool CJoystick::Capture() {
  if (!enabled_) return true;
  platform::UpdateJoysticks();
  bool used = false;
  for (Device& device : devices_) used = Poll(device) || used;
  if (used && mouseCursor_ != nullptr) mouseCursor_->HideOnKey();
  return true;
}

int32_t CJoystick::GetNumofDevice() {
  return static_cast<int32_t>(devices_.size());
}

bool CJoystick::IsKeyDown(int32_t device, int32_t button) {
  if (device < 0 || device >= GetNumofDevice()) return false;
  if (button < 0 || button >= kButtonCount) return false;
  return devices_[static_cast<size_t>(device)].buttons[button] == 1;
}

float CJoystick::GetAxis(int32_t device, int32_t axis) {
  if (device < 0 || device >= GetNumofDevice()) return 0.0f;
  const float* axes = devices_[static_cast<size_t>(device)].axes;
  switch (axis) {
    case 0:
      return axes[0];  // X
    case 1:
      return axes[1];  // Y
    case 2:
      return axes[2];  // Z
    case 5:
      return axes[3];  // Rz
    default:
      return 0.0f;
  }
}

}  // namespace umbo
