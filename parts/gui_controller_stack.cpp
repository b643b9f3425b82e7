#include "parts/gui_controller_stack.h"

#include <new>

namespace partsengine {

bool GUIControllerStack::PushController() {
  if (Count() >= kLimit) return false;
  auto* controller = new (std::nothrow) CGUIController();
  if (controller == nullptr) return false;
  controllers_.push_back(controller);
  return true;
}

void GUIControllerStack::PopController() {
  if (!controllers_.empty()) {
    delete controllers_.back();
    controllers_.pop_back();
  }
  if (controllers_.empty()) PushController();
}

void GUIControllerStack::DestroyAll() {
  for (CGUIController* controller : controllers_) delete controller;
  controllers_.clear();
}

void GUIControllerStack::RegisterPart(int32_t number) {
  UnregisterPart(number);
  if (controllers_.empty() && !PushController()) return;
  controllers_.back()->parts.insert(number);
}

void GUIControllerStack::UnregisterPart(int32_t number) {
  for (CGUIController* controller : controllers_) controller->parts.erase(number);
}

}  // namespace partsengine
