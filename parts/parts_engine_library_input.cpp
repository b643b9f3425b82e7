// The input layers and the hit-area contents.
#include <string>

#include "parts/contents/detection_sprite.h"
#include "parts/parts_engine_library_internal.h"

namespace partsengine::library {

using namespace trov3vm::hll;
using trov3vm::HLLArgumentBlock;

namespace {

// The part is tested first because GetRectangleDetectionSprite takes it by reference. Null covers
// both a missing part and a refused state, and the rows answer false for either.
CRectangleDetectionSprite* Rectangle(int32_t part, int32_t state) {
  CParts* parts = Part(part);
  return parts != nullptr ? GetRectangleDetectionSprite(*parts, state) : nullptr;
}

CCGDetectionSprite* CGDetection(int32_t part, int32_t state) {
  CParts* parts = Part(part);
  return parts != nullptr ? GetCGDetectionSprite(*parts, state) : nullptr;
}

bool SetCGDetection(const HLLArgumentBlock& args) {
  CParts* part = Part(IntArg(args, 0));
  const IString* name = StringArg(args, 1);
  // The name is checked before the detection content is fetched, so a call without a string does
  // not touch the state.
  if (part == nullptr || name == nullptr) return false;
  const std::string text = name->Get();
  CCGDetectionSprite* detection = GetCGDetectionSprite(*part, IntArg(args, 2));
  return detection != nullptr && detection->SetCG(text);
}

// The layers find parts only through the list: nothing before Init.
GUIControllerStack* Stack() {
  return List() != nullptr ? &GetPartsEngine()->Controllers() : nullptr;
}

// The read-only view of the top layer for the queries. Null before Init, which they turn into 0.
const CGUIController* Top() {
  GUIControllerStack* stack = Stack();
  return stack != nullptr ? stack->EnsureTop() : nullptr;
}

}  // namespace

bool UpdateGUIController(const HLLArgumentBlock& args, uintptr_t*) {
  if (GUIControllerStack* stack = Stack()) stack->Update(IntArg(args, 0));
  return true;
}

bool SetPartsRectangleDetectionSize(const HLLArgumentBlock& args, uintptr_t* result) {
  // Width and height are at 1 and 2, so the state is at 3; in the area row below, four values move
  // it to 5.
  CRectangleDetectionSprite* rectangle = Rectangle(IntArg(args, 0), IntArg(args, 3));
  if (rectangle != nullptr) rectangle->SetSize(IntArg(args, 1), IntArg(args, 2));
  PutBool(result, rectangle != nullptr);
  return true;
}

bool SetPartsRectangleDetectionSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  CRectangleDetectionSprite* rectangle = Rectangle(IntArg(args, 0), IntArg(args, 5));
  if (rectangle != nullptr) {
    rectangle->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  }
  PutBool(result, rectangle != nullptr);
  return true;
}

bool SetPartsCGDetectionSize(const HLLArgumentBlock& args, uintptr_t* result) {
  // Despite the name, this row takes no numbers for a size: argument 1 is a CG name, and the
  // result is false when that CG cannot be set.
  PutBool(result, SetCGDetection(args));
  return true;
}

bool SetPartsCGDetectionSurfaceArea(const HLLArgumentBlock& args, uintptr_t* result) {
  // Setting an area does not load a CG: true means only that the detection content could be had.
  CCGDetectionSprite* detection = CGDetection(IntArg(args, 0), IntArg(args, 5));
  if (detection != nullptr) {
    detection->SetSurfaceArea(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
  }
  PutBool(result, detection != nullptr);
  return true;
}

bool BeginInput(const HLLArgumentBlock&, uintptr_t*) {
  if (GUIControllerStack* stack = Stack()) stack->BeginInput();
  return true;
}

bool EndInput(const HLLArgumentBlock&, uintptr_t*) {
  if (GUIControllerStack* stack = Stack()) stack->EndInput();
  return true;
}

bool GetClickPartsNumber(const HLLArgumentBlock&, uintptr_t* result) {
  const CGUIController* top = Top();
  // Part numbers start at 1, so 0 means no part, whether nothing was clicked or there is no layer
  // to ask.
  PutInt(result, top != nullptr ? top->ClickedPart() : 0);
  return true;
}

bool GetFocusPartsNumber(const HLLArgumentBlock&, uintptr_t* result) {
  const CGUIController* top = Top();
  // The same convention as for the click: 0 without a layer.
  PutInt(result, top != nullptr ? top->FocusPart() : 0);
  return true;
}

bool SetFocusPartsNumber(const HLLArgumentBlock& args, uintptr_t*) {
  GUIControllerStack* stack = Stack();
  // Top() is not used here because it returns a const layer and this call changes it. Before Init
  // the stack is null and the focus request is dropped without a report.
  if (CGUIController* top = stack != nullptr ? stack->EnsureTop() : nullptr) {
    top->SetFocusPartsNumber(IntArg(args, 0));
  }
  return true;
}

bool PushGUIController(const HLLArgumentBlock&, uintptr_t*) {
  if (GUIControllerStack* stack = Stack()) {
    stack->PushController();
    // The click-miss sound is kept by the engine, and a layer just pushed has not been given it
    // yet. Setting it must follow the push: done the other way round, the call would come before
    // the new layer is on the stack.
    stack->SetClickMissSoundNumber(GetPartsEngine()->ClickMissSoundNumber());
  }
  return true;
}

bool PopGUIController(const HLLArgumentBlock&, uintptr_t*) {
  // Nothing has to be restored after a pop, as the sound number stays in the engine and is handed
  // out again at the next push.
  if (GUIControllerStack* stack = Stack()) stack->PopController();
  return true;
}

}  // namespace partsengine::library
