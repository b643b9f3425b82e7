// How the parts engine reaches the main system: the shell hands it a finder for the
// component registry's main system (tests hand their own). Main thread only.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/main_system.h"

namespace partsengine {

using MainSystemFinder = IMainSystem* (*)();

// Null (the start) means no main system: every lookup below answers null or 0.
void SetMainSystemFinder(MainSystemFinder finder);
IMainSystem* FindMainSystem();

// The main system's face of the GUID, borrowed; null without one.
template <typename T>
T* QueryMainSystem(const common::GUID& guid) {
  IMainSystem* main = FindMainSystem();
  return main != nullptr ? static_cast<T*>(main->QueryInterface(&guid)) : nullptr;
}

struct ViewSize {
  int32_t width = 0;
  int32_t height = 0;
};
// The main window's view size; a window that reports no size yet gives the start-up
// file's view size instead (0 x 0 when neither is there).
ViewSize GetMainViewSize();

}  // namespace partsengine
