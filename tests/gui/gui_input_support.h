// Scripted mouse, buttons and wheel for the GUI tests, read by the input layers and by
// the views alike: a main system that answers the input faces and hands every other
// question to the parts tests' one. A frame is the script's: the layers' update, then
// the views'.
#pragma once

#include <cstdint>
#include <set>

#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "gui/gui_engine.h"
#include "parts/base/parts_host.h"
#include "parts/parts_engine.h"
#include "tests/parts/parts_test_support.h"

namespace guiinput {

class ScriptedInput final : public IMainSystem,
                            public IInputDevice2,
                            public IKeyState,
                            public IMouseWheel {
 public:
  void* QueryInterface(const common::GUID* guid) override {
    const common::GUID& id = *guid;
    if (id == common::kInputDeviceGuid || id == common::kInputDevice2Guid)
      return static_cast<IInputDevice*>(this);
    if (id == common::kKeyStateGuid) return static_cast<IKeyState*>(this);
    if (id == common::kMouseWheelGuid) return static_cast<IMouseWheel*>(this);
    return partstest::g_services != nullptr ? partstest::g_services->QueryInterface(guid) : nullptr;
  }

  void ClearAll() override { keys.clear(); }
  bool IsKeyDown(int32_t code) override { return keys.contains(code); }
  bool GetCursorPos(int32_t* px, int32_t* py) override {
    if (px == nullptr || py == nullptr) return false;
    *px = x;
    *py = y;
    return true;
  }
  bool SetCursorPos(int32_t, int32_t) override { return false; }
  void Clear(int32_t code) override { keys.erase(code); }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  void ClearCount() override { forward = backward = 0; }
  int32_t GetForwardCount() override { return forward; }
  int32_t GetBackwardCount() override { return backward; }

  // The parts engine and the views find this main system until the parts tests'
  // tear-down.
  void Install() {
    g_input = this;
    partsengine::SetMainSystemFinder(&Find);
  }

  // One frame of a script: the input layers read the input, then the views update.
  static void Frame(int32_t ms = 16) {
    partsengine::GetPartsEngine()->Controllers().Update(ms);
    guiengine::GetGUIEngine()->UpdateView(ms);
  }
  void MoveTo(int32_t px, int32_t py) {
    x = px;
    y = py;
    Frame();
  }
  // Press and release of the left button over (px, py), a frame each.
  void Click(int32_t px, int32_t py) {
    MoveTo(px, py);
    keys.insert(1);
    Frame();
    keys.erase(1);
    Frame();
  }
  // Notches as the window counts them: never cleared by the script.
  void Wheel(int32_t notches) {
    (notches > 0 ? backward : forward) += notches > 0 ? notches : -notches;
    Frame();
  }

  int32_t x = 0, y = 0;
  std::set<int32_t> keys;
  int32_t forward = 0, backward = 0;

 private:
  static IMainSystem* Find() { return g_input; }
  static inline ScriptedInput* g_input = nullptr;
};

}  // namespace guiinput
