// The typed view of each control type: one include and one case line per view.
#include <new>

#include "gui/base/holders.h"
#include "gui/controls/button_view.h"
#include "gui/controls/cgbox_view.h"
#include "gui/controls/checkbox_view.h"
#include "gui/controls/combobox_view.h"
#include "gui/controls/label_view.h"
#include "gui/controls/listbox_view.h"
#include "gui/controls/multitextbox_view.h"
#include "gui/controls/scrollbar_view.h"
#include "gui/controls/textbox_view.h"

namespace guiengine {

IGUIView* MakeGUIView(int32_t type, const GUIViewContext& context) {
  switch (type) {
    case kButton:
      return new (std::nothrow) CGUIButtonView(context);
    case kCGBox:
      return new (std::nothrow) CGUICGBoxView(context);
    case kCheckBox:
      return new (std::nothrow) CGUICheckBoxView(context);
    case kLabel:
      return new (std::nothrow) CGUILabelView(context);
    case kListBox:
      return new (std::nothrow) CGUIListBoxView(context);
    case kComboBox:
      return new (std::nothrow) CGUIComboBoxView(context);
    case kTextBox:
      return new (std::nothrow) CGUITextBoxView(context);
    case kVScrollbar:
      return new (std::nothrow) CGUIVScrollbarView(context);
    case kHScrollbar:
      return new (std::nothrow) CGUIHScrollbarView(context);
    case kMultiTextBox:
      return new (std::nothrow) CGUIMultiTextBoxView(context);
    default:
      // The scroll bars, text boxes, list, combo and multi-line boxes (4 to 9) have
      // no view yet, like the controls whose view has not landed.
      return nullptr;
  }
}

}  // namespace guiengine
