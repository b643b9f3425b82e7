#include "gui/gui_engine_library_internal.h"
#include "gui/gui_textbox_model.h"

namespace guiengine::library {

// Functions 200 to 224; the text is cut to the limit, the CG name is the base name only.
bool CallTextBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  return number >= 200 && CallTextBoxGroup<CGUITextBoxModel>(number - 200, args, result);
}

}  // namespace guiengine::library
