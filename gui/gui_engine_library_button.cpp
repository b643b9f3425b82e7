#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 22 to 54 arrive with their control.
bool CallButton(uint32_t, const HLLArgumentBlock&, uintptr_t*) {
  return true;
}

}  // namespace guiengine::library
