// The joystick set the main window owns and hands out as IJoystick.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/joystick.h"
#include "platform/window/joystick.h"

namespace umbo {

class CMouseCursor;

class CJoystick final : public common::CRefCounted<IJoystick> {
 public:
  static constexpr int32_t kButtonCount = 37;
  // Stick directions from the raw axes: the lower and upper thirds.
  static constexpr int32_t kLowThird = 21845;
  static constexpr int32_t kHighThird = 43691;
  // Beyond this an axis counts as use of the joystick.
  static constexpr float kActivityDeadZone = 0.2f;

  CJoystick() = default;
  ~CJoystick() override;

  // Opens every attached controller (one that cannot be opened is skipped); true at
  // once while disabled. False leaves no device.
  bool Init();
  // The start-up file's UseJoypad, given before Init.
  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool IsEnabled() const { return enabled_; }
  // Told of joystick use; a reference is held until the next link (null unlinks).
  void LinkMouseCursor(CMouseCursor* cursor);

  bool Capture() override;
  int32_t GetNumofDevice() override;
  bool IsKeyDown(int32_t device, int32_t button) override;
  float GetAxis(int32_t device, int32_t axis) override;

 private:
  struct Device {
    std::unique_ptr<platform::Joystick> joystick;
    int32_t buttons[kButtonCount] = {};
    float axes[platform::kJoystickAxes] = {};  // X, Y, Z, Rz
  };

  // Answers whether the device was used.
  static bool Poll(Device& device);
  void ReleaseDevices();

  bool started_ = false;  // the platform's joystick subsystem
  bool enabled_ = true;
  std::vector<Device> devices_;
  CMouseCursor* mouseCursor_ = nullptr;  // counted
};

}  // namespace umbo
