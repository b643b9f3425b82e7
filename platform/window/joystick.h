// Game controllers through SDL's joystick API. Values come in the engine's ranges:
// axes 0 to 65535 with the centre at 32768, buttons down or up. Headless runs list
// only virtual devices, so a test never sees the machine's own controllers.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

inline constexpr int kJoystickAxes = 4;  // X, Y, Z, Rz
inline constexpr int kJoystickButtons = 32;
inline constexpr int32_t kJoystickAxisCentre = 32768;

struct JoystickState {
  int32_t axes[kJoystickAxes] = {};
  bool buttons[kJoystickButtons] = {};
};

// The joystick subsystem is counted: every successful Start needs one Stop.
bool StartJoysticks();
void StopJoysticks();

// Device indices of the attached controllers, in enumeration order.
std::vector<int> ListJoysticks();

// Fetches new values from every device; reads see them afterwards.
void UpdateJoysticks();

// One opened controller; closed with the object.
class Joystick {
 public:
  // Null when the device cannot be opened.
  static Joystick* Open(int deviceIndex);
  ~Joystick();
  Joystick(const Joystick&) = delete;
  Joystick& operator=(const Joystick&) = delete;

  // False once the device is gone. An axis the device lacks reads as centred.
  bool Read(JoystickState& state);

 private:
  explicit Joystick(void* handle) : handle_(handle) {}
  void* handle_;
};

// A virtual controller that SDL lists like a real one (also headless); for tests.
// Values take effect at the next UpdateJoysticks.
class VirtualJoystick {
 public:
  VirtualJoystick(int axes, int buttons);
  ~VirtualJoystick();
  VirtualJoystick(const VirtualJoystick&) = delete;
  VirtualJoystick& operator=(const VirtualJoystick&) = delete;

  bool ok() const { return handle_ != nullptr; }
  bool SetAxis(int axis, int32_t value);  // 0 to 65535
  bool SetButton(int button, bool down);

 private:
  void* handle_ = nullptr;
  int32_t instance_ = -1;
  bool started_ = false;
};

}  // namespace platform
