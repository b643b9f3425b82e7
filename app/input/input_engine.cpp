#include "app/input/input_engine.h"

#include <bit>
#include <cstring>
#include <new>

#include "app/registry/component_registry.h"
#include "libs/builtin_libraries.h"
#include "vm/program/hll_arguments.h"

namespace umbo {

CInputEngine* g_inputEngine = nullptr;

bool CInputEngine::Bind() {
  if (bound_) return true;
  auto* mainSystem = static_cast<IMainSystem*>(trov0::FindComponent(common::kMainSystemGuid));
  if (mainSystem == nullptr) return false;
  auto ask = [mainSystem](const common::GUID& guid) { return mainSystem->QueryInterface(&guid); };
  inputDevice_ = static_cast<IInputDevice*>(ask(common::kInputDeviceGuid));
  if (inputDevice_ == nullptr) return false;
  joystick_ = static_cast<IJoystick*>(ask(common::kJoystickGuid));
  wheel_ = static_cast<IMouseWheel*>(ask(common::kMouseWheelGuid));
  keyState_ = static_cast<IKeyState*>(ask(common::kKeyStateGuid));
  if (keyState_ == nullptr) {
    // The joystick's reference would otherwise leak at every retry.
    Clear();
    return false;
  }
  cursorPos_ = static_cast<IMouseCursorPos*>(ask(common::kMouseCursorPosGuid));
  hideByGame_ = static_cast<IHideMouseCursorByGame*>(ask(common::kHideMouseCursorByGameGuid));
  joystickCaptured_ = false;
  bound_ = true;
  return true;
}

void CInputEngine::Clear() {
  common::SafeRelease(mouseCursor_);
  common::SafeRelease(keyState_);
  common::SafeRelease(joystick_);
  inputDevice_ = nullptr;
  wheel_ = nullptr;
  cursorPos_ = nullptr;
  hideByGame_ = nullptr;
  joystickCaptured_ = false;
  bound_ = false;
}

CMouseCursor* CInputEngine::GetMouseCursor() {
  if (mouseCursor_ == nullptr) mouseCursor_ = new (std::nothrow) CMouseCursor();
  return mouseCursor_;
}

bool CInputEngine::CaptureJoystickOnce() {
  if (joystick_ == nullptr) return false;
  if (joystickCaptured_) return true;
  if (!joystick_->Capture()) return false;
  joystickCaptured_ = true;
  return true;
}

bool CreateUmboInputEngine() {
  DestroyUmboInputEngine();
  g_inputEngine = new (std::nothrow) CInputEngine();
  return g_inputEngine != nullptr;
}

void DestroyUmboInputEngine() {
  CInputEngine* engine = g_inputEngine;
  g_inputEngine = nullptr;
  delete engine;
}

// ---- The "UmboInputEngine" script library ----

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "Mouse_GetPos",
    "Mouse_MovePosImmediately",
    "Mouse_HideCursorByGame",
    "Mouse_IsHideCursorByGame",
    "Mouse_HideByStepMessage",
    "MouseWheel_ClearCount",
    "MouseWheel_GetCount",
    "Key_IsDown",
    "Joystick_ClearCaptureFlag",
    "Joystick_GetNumofDevice",
    "Joystick_IsKeyDown",
    "Joystick_GetAxis",
};

// Virtual-key codes of the mouse buttons: down only while the cursor is in the view.
constexpr int32_t kLeftButton = 1;
constexpr int32_t kRightButton = 2;
constexpr int32_t kMiddleButton = 4;

// The engine once bound, else null.
CInputEngine* Bound() {
  return g_inputEngine != nullptr && g_inputEngine->Bind() ? g_inputEngine : nullptr;
}

bool MouseGetPos(void* xRef, void* yRef) {
  CInputEngine* engine = Bound();
  if (engine == nullptr) return false;
  int32_t x = ReadRef(xRef), y = ReadRef(yRef);
  const bool ok = engine->InputDevice()->GetCursorPos(&x, &y);
  WriteRef(xRef, x);
  WriteRef(yRef, y);
  return ok;
}

bool KeyIsDown(int32_t key) {
  CInputEngine* engine = Bound();
  if (engine == nullptr || !engine->KeyState()->IsKeyDown(key)) return false;
  if (key == kLeftButton || key == kRightButton || key == kMiddleButton) {
    int32_t x = 0, y = 0;
    return engine->InputDevice()->GetCursorPos(&x, &y);
  }
  return true;
}

// The joystick once polled this frame, else null.
IJoystick* CapturedJoystick() {
  CInputEngine* engine = Bound();
  if (engine == nullptr || !engine->CaptureJoystickOnce()) return nullptr;
  return engine->Joystick();
}

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  switch (number) {
    case 0:  // Mouse_GetPos(ref int x, ref int y) -> bool
      *result = MouseGetPos(RefArg(args, 0), RefArg(args, 1)) ? 1 : 0;
      break;
    case 1: {  // Mouse_MovePosImmediately(int x, int y) -> bool
      CInputEngine* engine = Bound();
      IMouseCursorPos* pos = engine != nullptr ? engine->CursorPos() : nullptr;
      *result = pos != nullptr && pos->MoveTo(IntArg(args, 0), IntArg(args, 1)) ? 1 : 0;
      break;
    }
    case 2: {  // Mouse_HideCursorByGame(bool hide) -> bool
      CInputEngine* engine = Bound();
      IHideMouseCursorByGame* hide = engine != nullptr ? engine->HideByGame() : nullptr;
      if (hide != nullptr) hide->SetHide(args->words[0] != 0);
      *result = hide != nullptr ? 1 : 0;
      break;
    }
    case 3: {  // Mouse_IsHideCursorByGame() -> bool
      CInputEngine* engine = Bound();
      IHideMouseCursorByGame* hide = engine != nullptr ? engine->HideByGame() : nullptr;
      *result = hide != nullptr && hide->IsHide() ? 1 : 0;
      break;
    }
    case 4:  // Mouse_HideByStepMessage()
      if (g_inputEngine != nullptr) {
        CMouseCursor* cursor = g_inputEngine->GetMouseCursor();
        if (cursor != nullptr) cursor->HideOnStepMessage();
      }
      break;
    case 5: {  // MouseWheel_ClearCount()
      CInputEngine* engine = Bound();
      if (engine != nullptr && engine->Wheel() != nullptr) engine->Wheel()->ClearCount();
      break;
    }
    case 6: {  // MouseWheel_GetCount(ref int forward, ref int backward)
      CInputEngine* engine = Bound();
      IMouseWheel* wheel = engine != nullptr ? engine->Wheel() : nullptr;
      WriteRef(RefArg(args, 0), wheel != nullptr ? wheel->GetForwardCount() : 0);
      WriteRef(RefArg(args, 1), wheel != nullptr ? wheel->GetBackwardCount() : 0);
      break;
    }
    case 7:  // Key_IsDown(int key) -> bool
      *result = KeyIsDown(IntArg(args, 0)) ? 1 : 0;
      break;
    case 8:  // Joystick_ClearCaptureFlag()
      if (g_inputEngine != nullptr) g_inputEngine->ClearJoystickCaptured();
      break;
    case 9: {  // Joystick_GetNumofDevice() -> int
      CInputEngine* engine = Bound();
      IJoystick* joystick = engine != nullptr ? engine->Joystick() : nullptr;
      *result = IntResult(joystick != nullptr ? joystick->GetNumofDevice() : 0);
      break;
    }
    case 10: {  // Joystick_IsKeyDown(int device, int button) -> bool
      IJoystick* joystick = CapturedJoystick();
      *result =
          joystick != nullptr && joystick->IsKeyDown(IntArg(args, 0), IntArg(args, 1)) ? 1 : 0;
      break;
    }
    case 11: {  // Joystick_GetAxis(int device, int axis) -> float
      IJoystick* joystick = CapturedJoystick();
      *result = FloatResult(
          joystick != nullptr ? joystick->GetAxis(IntArg(args, 0), IntArg(args, 1)) : 0.0f);
      break;
    }
  }
  return true;
}

}  // namespace

bool RegisterUmboInputEngineLibrary() {
  return libs::RegisterBuiltinLibrary("UmboInputEngine", kFunctionNames, &Dispatch);
}

}  // namespace umbo
