// The one place that knows every control's model: the holders in base/ make their
// typed model through it.
#include <new>

#include "gui/base/holders.h"
#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/checkbox_model.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/label_model.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_model.h"

namespace guiengine {

// Makes a heap object of the class that belongs to `type` and hands the caller a bare pointer to
// it, with `number` passed to its constructor. The caller must expect null, in two cases: the
// nothrow form of new returns null rather than throwing when memory runs out, and a type outside
// this switch has no class.
IGUIModel* MakeGUIModel(int32_t type, int32_t number) {
  switch (type) {
    case kButton:
      return new (std::nothrow) CGUIButtonModel(number);
    case kCGBox:
      return new (std::nothrow) CGUICGBoxModel(number);
    case kCheckBox:
      return new (std::nothrow) CGUICheckBoxModel(number);
    case kLabel:
      return new (std::nothrow) CGUILabelModel(number);
    case kVScrollbar:
      return new (std::nothrow) CGUIVScrollbarModel(number);
    case kHScrollbar:
      return new (std::nothrow) CGUIHScrollbarModel(number);
    case kTextBox:
      return new (std::nothrow) CGUITextBoxModel(number);
    case kListBox:
      return new (std::nothrow) CGUIListBoxModel(number);
    case kComboBox:
      return new (std::nothrow) CGUIComboBoxModel(number);
    case kMultiTextBox:
      return new (std::nothrow) CGUIMultiTextBoxModel(number);
    default:
      // A control type added elsewhere ends up here until it gets its own case.
      return nullptr;
  }
}

}  // namespace guiengine
