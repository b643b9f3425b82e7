#include "gui/gui_engine_library_internal.h"
#include "gui/gui_multitextbox_model.h"

namespace guiengine::library {

// Functions 277 to 301; the text is cut to the limit, the CG name derives three names.
bool CallMultiTextBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  return number >= 277 && CallTextBoxGroup<CGUIMultiTextBoxModel>(number - 277, args, result);
}

}  // namespace guiengine::library
