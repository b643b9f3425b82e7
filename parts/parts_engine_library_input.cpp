// Functions 2, 43 to 46 and 153 to 159: the input layers and the hit-area
// contents.
#include <string>

#include "parts/contents/detection_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::StringArg;

namespace {

CRectangleDetectionSprite* Rectangle(int32_t part, int32_t state) {
  CParts* parts = Part(part);
  return parts != nullptr ? GetRectangleDetectionSprite(*parts, state) : nullptr;
}

CCGDetectionSprite* CGDetection(int32_t part, int32_t state) {
  CParts* parts = Part(part);
  return parts != nullptr ? GetCGDetectionSprite(*parts, state) : nullptr;
}

bool SetCGDetection(const HLLArgumentBlock& args) {
  CParts* part = Part(Int(args, 0));
  const IString* name = StringArg(&args, 1);
  if (part == nullptr || name == nullptr) return false;
  const std::string text = name->Get();
  CCGDetectionSprite* detection = GetCGDetectionSprite(*part, Int(args, 2));
  return detection != nullptr && detection->SetCG(text);
}

}  // namespace

bool IsInputFunction(uint32_t number) {
  return number == 2 || (number >= 43 && number <= 46) || (number >= 153 && number <= 159);
}

bool CallInput(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  CPartsEngine* engine = GetPartsEngine();
  // The layers find parts only through the list: nothing before Init.
  GUIControllerStack* stack = List() != nullptr ? &engine->Controllers() : nullptr;
  switch (number) {
    case 2:  // UpdateGUIController(int elapsed)
      if (stack != nullptr) stack->Update(Int(args, 0));
      return true;
    case 43: {  // SetPartsRectangleDetectionSize(int part, int w, int h, int
                // state)
      CRectangleDetectionSprite* rectangle = Rectangle(Int(args, 0), Int(args, 3));
      if (rectangle != nullptr) rectangle->SetSize(Int(args, 1), Int(args, 2));
      PutBool(result, rectangle != nullptr);
      return true;
    }
    case 44: {  // SetPartsRectangleDetectionSurfaceArea(int part, int x, int y,
                // int w, int h, int state)
      CRectangleDetectionSprite* rectangle = Rectangle(Int(args, 0), Int(args, 5));
      if (rectangle != nullptr) {
        rectangle->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
      }
      PutBool(result, rectangle != nullptr);
      return true;
    }
    case 45:  // SetPartsCGDetectionSize(int part, string name, int state)
      PutBool(result, SetCGDetection(args));
      return true;
    case 46: {  // SetPartsCGDetectionSurfaceArea(int part, int x, int y, int w,
                // int h, int state)
      CCGDetectionSprite* detection = CGDetection(Int(args, 0), Int(args, 5));
      if (detection != nullptr) {
        detection->SetSurfaceArea(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4));
      }
      PutBool(result, detection != nullptr);
      return true;
    }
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
