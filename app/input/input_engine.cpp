#include "app/input/input_engine.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <new>

#include "app/registry/component_registry.h"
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

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "app/input/input_engine.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "app/input/input_engine.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kFunctionNames) == kUmboInputEngineFunctionCount);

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

// ---- the handlers, in list order

bool Mouse_GetPos(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, MouseGetPos(RefArg(args, 0), RefArg(args, 1)));
  return true;
}
bool Mouse_MovePosImmediately(const HLLArgumentBlock& args, uintptr_t* result) {
  CInputEngine* engine = Bound();
  IMouseCursorPos* pos = engine != nullptr ? engine->CursorPos() : nullptr;
  PutBool(result, pos != nullptr && pos->MoveTo(IntArg(args, 0), IntArg(args, 1)));
  return true;
}
bool Mouse_HideCursorByGame(const HLLArgumentBlock& args, uintptr_t* result) {
  CInputEngine* engine = Bound();
  IHideMouseCursorByGame* hide = engine != nullptr ? engine->HideByGame() : nullptr;
  if (hide != nullptr) hide->SetHide(BoolArg(args, 0));
  PutBool(result, hide != nullptr);
  return true;
}
bool Mouse_IsHideCursorByGame(const HLLArgumentBlock&, uintptr_t* result) {
  CInputEngine* engine = Bound();
  IHideMouseCursorByGame* hide = engine != nullptr ? engine->HideByGame() : nullptr;
  PutBool(result, hide != nullptr && hide->IsHide());
  return true;
}
bool Mouse_HideByStepMessage(const HLLArgumentBlock&, uintptr_t*) {
  if (g_inputEngine != nullptr) {
    CMouseCursor* cursor = g_inputEngine->GetMouseCursor();
    if (cursor != nullptr) cursor->HideOnStepMessage();
  }
  return true;
}
bool MouseWheel_ClearCount(const HLLArgumentBlock&, uintptr_t*) {
  CInputEngine* engine = Bound();
  if (engine != nullptr && engine->Wheel() != nullptr) engine->Wheel()->ClearCount();
  return true;
}
bool MouseWheel_GetCount(const HLLArgumentBlock& args, uintptr_t*) {
  CInputEngine* engine = Bound();
  IMouseWheel* wheel = engine != nullptr ? engine->Wheel() : nullptr;
  WriteRef(args, 0, wheel != nullptr ? wheel->GetForwardCount() : 0);
  WriteRef(args, 1, wheel != nullptr ? wheel->GetBackwardCount() : 0);
  return true;
}
bool Key_IsDown(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, KeyIsDown(IntArg(args, 0)));
  return true;
}
bool Joystick_ClearCaptureFlag(const HLLArgumentBlock&, uintptr_t*) {
  if (g_inputEngine != nullptr) g_inputEngine->ClearJoystickCaptured();
  return true;
}
bool Joystick_GetNumofDevice(const HLLArgumentBlock&, uintptr_t* result) {
  CInputEngine* engine = Bound();
  IJoystick* joystick = engine != nullptr ? engine->Joystick() : nullptr;
  PutInt(result, joystick != nullptr ? joystick->GetNumofDevice() : 0);
  return true;
}
bool Joystick_IsKeyDown(const HLLArgumentBlock& args, uintptr_t* result) {
  IJoystick* joystick = CapturedJoystick();
  PutBool(result, joystick != nullptr && joystick->IsKeyDown(IntArg(args, 0), IntArg(args, 1)));
  return true;
}
bool Joystick_GetAxis(const HLLArgumentBlock& args, uintptr_t* result) {
  IJoystick* joystick = CapturedJoystick();
  PutFloat(result,
           joystick != nullptr ? joystick->GetAxis(IntArg(args, 0), IntArg(args, 1)) : 0.0f);
  return true;
}

constexpr Handler kHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "app/input/input_engine.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

std::span<const char* const> UmboInputEngineFunctionNames() {
  return kFunctionNames;
}

bool DispatchUmboInputEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  // A call without arguments or without a result word is answered and does nothing.
  if (args == nullptr || result == nullptr) return number < kUmboInputEngineFunctionCount;
  return DispatchTable<kHandlers>(number, args, result);
}

}  // namespace umbo
