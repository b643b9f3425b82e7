// Functions 2 and 153 to 159: the input layers.
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;

bool IsInputFunction(uint32_t number) {
  return number == 2 || (number >= 153 && number <= 159);
}

bool CallInput(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsEngine* engine = GetPartsEngine();
  // The layers find parts only through the list: nothing before Init.
  GUIControllerStack* stack = List() != nullptr ? &engine->Controllers() : nullptr;
  switch (number) {
    case 2:  // UpdateGUIController(int elapsed)
      if (stack != nullptr) stack->Update(Int(args, 0));
      return true;
    case 153:  // BeginInput()
      if (stack != nullptr) stack->BeginInput();
      return true;
    case 154:  // EndInput()
      if (stack != nullptr) stack->EndInput();
      return true;
    case 155:    // GetClickPartsNumber()
    case 156: {  // GetFocusPartsNumber()
      const CGUIController* top = stack != nullptr ? stack->EnsureTop() : nullptr;
      const int32_t part =
          top == nullptr ? 0 : (number == 155 ? top->ClickedPart() : top->FocusPart());
      PutInt(result, part);
      return true;
    }
    case 157:  // SetFocusPartsNumber(int part)
      if (CGUIController* top = stack != nullptr ? stack->EnsureTop() : nullptr) {
        top->SetFocusPartsNumber(Int(args, 0));
      }
      return true;
    case 158:  // PushGUIController()
      if (stack != nullptr) {
        stack->PushController();
        stack->SetClickMissSoundNumber(engine->ClickMissSoundNumber());
      }
      return true;
    case 159:  // PopGUIController()
      if (stack != nullptr) stack->PopController();
      return true;
    default:
      return false;
  }
}

}  // namespace partsengine::library
