/*
 * Reads controllers by polling and converts SDL's values to the engine's ranges. After
 * StartJoysticks, ListJoysticks supplies the indices that Joystick::Open takes; UpdateJoysticks
 * then refreshes SDL's values and Read copies them into a JoystickState. VirtualJoystick feeds the
 * same path from the other end and holds its own count on the subsystem.
 */
#include "platform/window/joystick.h"

#include <SDL.h>

#include <algorithm>

#include "platform/backend.h"

namespace platform {
namespace {

SDL_Joystick* Handle(void* handle) {
  return static_cast<SDL_Joystick*>(handle);
}

// SDL's range is signed; the engine's is the unsigned one DirectInput gave.
int32_t ToEngineAxis(Sint16 value) {
  // Shifts -32768, 0 and 32767 to 0, 32768 and 65535.
  return static_cast<int32_t>(value) + kJoystickAxisCentre;
}

}  // namespace

bool StartJoysticks() {
  // The engine polls whether or not the window has the focus.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return false;
  // Polled, never queued: the window's event loop does not see joystick events.
  SDL_JoystickEventState(SDL_IGNORE);
  return true;
}

void StopJoysticks() {
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

std::vector<int> ListJoysticks() {
  std::vector<int> devices;
  // Without the subsystem the list is empty, which callers see as no controllers.
  if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) return devices;
  const bool headless = IsHeadless();
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (headless && !SDL_JoystickIsVirtual(i)) continue;
    devices.push_back(i);
  }
  return devices;
}

void UpdateJoysticks() {
  if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0) SDL_JoystickUpdate();
}

Joystick* Joystick::Open(int deviceIndex) {
  SDL_Joystick* handle = SDL_JoystickOpen(deviceIndex);
  if (handle == nullptr) return nullptr;
  return new Joystick(handle);
}

Joystick::~Joystick() {
  SDL_JoystickClose(Handle(handle_));
}

bool Joystick::Read(JoystickState& state) {
  SDL_Joystick* joystick = Handle(handle_);
  // Checked before anything is written, so a lost device leaves `state` as it was.
  if (!SDL_JoystickGetAttached(joystick)) return false;
  const int axes = SDL_JoystickNumAxes(joystick);
  for (int i = 0; i < kJoystickAxes; ++i) {
    // A missing axis would read as full deflection and count as use forever.
    state.axes[i] = i < axes ? ToEngineAxis(SDL_JoystickGetAxis(joystick, i)) : kJoystickAxisCentre;
  }
  const int buttons = SDL_JoystickNumButtons(joystick);
  for (int i = 0; i < kJoystickButtons; ++i) {
    state.buttons[i] = i < buttons && SDL_JoystickGetButton(joystick, i) != 0;
  }
  return true;
}

VirtualJoystick::VirtualJoystick(int axes, int buttons) {
  started_ = StartJoysticks();
  if (!started_) return;
  const int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, 0);
  if (device < 0) return;
  // A device index can shift when other devices come or go; the instance ID stays, so the
  // destructor searches by it.
  instance_ = SDL_JoystickGetDeviceInstanceID(device);
  handle_ = SDL_JoystickOpen(device);
  // The destructor detaches only when handle_ is set, so a failed open must detach here.
  if (handle_ == nullptr) SDL_JoystickDetachVirtual(device);
}

VirtualJoystick::~VirtualJoystick() {
  if (handle_ != nullptr) {
    SDL_JoystickClose(Handle(handle_));
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == instance_) {
        SDL_JoystickDetachVirtual(i);
        // Detaching renumbers the devices, so the loop must not go on with the old count.
        break;
      }
    }
  }
  // Balances the constructor's start even when attaching or opening failed.
  if (started_) StopJoysticks();
}

bool VirtualJoystick::SetAxis(int axis, int32_t value) {
  if (handle_ == nullptr) return false;
  // Keeps the shifted value within Sint16: 70000 becomes 65535, then 32767.
  const int32_t clamped = std::clamp<int32_t>(value, 0, 65535);
  return SDL_JoystickSetVirtualAxis(Handle(handle_), axis,
                                    static_cast<Sint16>(clamped - kJoystickAxisCentre)) == 0;
}

bool VirtualJoystick::SetButton(int button, bool down) {
  if (handle_ == nullptr) return false;
  return SDL_JoystickSetVirtualButton(Handle(handle_), button, down ? 1 : 0) == 0;
}

}  // namespace platform
