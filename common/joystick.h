// The joystick set the main window owns, as other components see it (the main
// system answers common::kJoystickGuid with an added reference). Keep the slot
// order: callers use the slots.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/main_system.h"

// Button 0 is never down; 1 to 4 are the stick's left, right, up and down; 5 to 36
// the device's buttons 0 to 31. Axes: 0 X, 1 Y, 2 Z, 5 Rz, from -1.0 to under 1.0.
class IJoystick : public IInterface {
 public:
  // Polls every device; the queries below read that poll.
  virtual bool Capture() = 0;
  virtual int32_t GetNumofDevice() = 0;
  virtual bool IsKeyDown(int32_t device, int32_t button) = 0;
  virtual float GetAxis(int32_t device, int32_t axis) = 0;

 protected:
  ~IJoystick() = default;
};
