// The typed view of each control type: one include and one case line per view.
#include "gui/gui_holders.h"

namespace guiengine {

IGUIView* MakeGUIView(int32_t type, const GUIViewContext& context) {
  (void)context;
  switch (type) {
    default:
      // The scroll bars, text boxes, list, combo and multi-line boxes (4 to 9) have
      // no view yet, like the controls whose view has not landed.
      return nullptr;
  }
}

}  // namespace guiengine
