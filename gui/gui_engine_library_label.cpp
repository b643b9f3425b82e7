#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 117 to 137 arrive with their control.
bool CallLabel(uint32_t, const HLLArgumentBlock&, uintptr_t*) {
  return true;
}

}  // namespace guiengine::library
