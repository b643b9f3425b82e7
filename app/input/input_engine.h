// The input component: the main system's input interfaces bound on first use, the
// mouse-cursor object, and the "UmboInputEngine" script library. The VM's peek
// system call, the parts engine and the GUI engine read g_inputEngine directly:
// Bind, then InputDevice() and KeyState(). Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "app/input/mouse_cursor.h"
#include "common/joystick.h"
#include "common/window_interfaces.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace umbo {

class CInputEngine {
 public:
  CInputEngine() = default;
  ~CInputEngine() { Clear(); }
  CInputEngine(const CInputEngine&) = delete;
  CInputEngine& operator=(const CInputEngine&) = delete;

  // Fetches the interfaces from the main system in the component registry; false
  // (nothing kept, tried again at the next call) without IInputDevice or IKeyState.
  bool Bind();
  // Drops the cursor object and every interface.
  void Clear();
  // Made on first request; the engine's reference goes with Clear.
  CMouseCursor* GetMouseCursor();

  // After a successful Bind. Each of the last four may be null.
  IInputDevice* InputDevice() const { return inputDevice_; }
  IKeyState* KeyState() const { return keyState_; }
  IJoystick* Joystick() const { return joystick_; }
  IMouseWheel* Wheel() const { return wheel_; }
  IMouseCursorPos* CursorPos() const { return cursorPos_; }
  IHideMouseCursorByGame* HideByGame() const { return hideByGame_; }

  // All joystick queries of one script frame read one poll: the script clears the
  // flag once per frame and the first query after that polls.
  void ClearJoystickCaptured() { joystickCaptured_ = false; }
  // Polls once since the flag was cleared; false when that poll failed.
  bool CaptureJoystickOnce();

 private:
  bool bound_ = false;
  IJoystick* joystick_ = nullptr;  // counted
  IInputDevice* inputDevice_ = nullptr;
  IMouseWheel* wheel_ = nullptr;
  IKeyState* keyState_ = nullptr;  // counted
  IMouseCursorPos* cursorPos_ = nullptr;
  IHideMouseCursorByGame* hideByGame_ = nullptr;
  CMouseCursor* mouseCursor_ = nullptr;  // counted
  bool joystickCaptured_ = false;
};

// Null before CreateUmboInputEngine and after DestroyUmboInputEngine.
extern CInputEngine* g_inputEngine;

// Component functions ("CreateUmboInputEngine"): Create first destroys a previous
// instance.
bool CreateUmboInputEngine();
void DestroyUmboInputEngine();

// The library's functions by dispatcher number (app/input/input_engine.inc).
enum class UmboInputEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "app/input/input_engine.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kUmboInputEngineFunctionCount = 12;

// The "UmboInputEngine" functions in dispatcher order, and its dispatcher: false
// past the last function; without an argument block or a result word nothing runs.
std::span<const char* const> UmboInputEngineFunctionNames();
bool DispatchUmboInputEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace umbo
