// The typed view of each control type: one include and one case line per view.
#include <new>

#include "gui/gui_button_view.h"
#include "gui/gui_cgbox_view.h"
#include "gui/gui_checkbox_view.h"
#include "gui/gui_combobox_view.h"
#include "gui/gui_holders.h"
#include "gui/gui_label_view.h"
#include "gui/gui_listbox_view.h"
#include "gui/gui_multitextbox_view.h"
#include "gui/gui_scrollbar_view.h"
#include "gui/gui_textbox_view.h"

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
