#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 86 to 116 arrive with their control.
bool CallCheckBox(uint32_t, const HLLArgumentBlock&, uintptr_t*) {
  return true;
}

}  // namespace guiengine::library
