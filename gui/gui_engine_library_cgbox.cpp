#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 55 to 85 arrive with their control.
bool CallCGBox(uint32_t, const HLLArgumentBlock&, uintptr_t*) {
  return true;
}

}  // namespace guiengine::library
