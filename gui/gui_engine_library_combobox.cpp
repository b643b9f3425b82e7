/*
 * Serves the combo box's block of script function numbers by passing each to a shared helper bound
 * to CGUIComboBoxModel. The helpers look the model up anew from the GUI number in argument 0, so
 * no state is kept here between calls.
 */
#include <string>

#include "gui/gui_combobox_model.h"
#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 256 to 276.
bool CallComboBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUIComboBoxModel;
  // The subtraction gives CallPlacement its group offset: 258 becomes 2, the x getter.
  if (number >= 256 && number <= 264) return CallPlacement<M>(number - 256, args, result);
  switch (number) {
    case 265:  // SetComboBoxTextWidthMargin
      SetField(args, &M::textWidthMargin);
      break;
    case 266:  // SetComboBoxTextHeightMargin
      SetField(args, &M::textHeightMargin);
      break;
    case 267:  // GetComboBoxTextWidthMargin
      // A GUI number below 1 also answers 0, so the script cannot tell it from a zero margin.
      GetInt(args, result, &M::textWidthMargin);
      break;
    case 268:  // GetComboBoxTextHeightMargin
      GetInt(args, result, &M::textHeightMargin);
      break;
    case 269:  // SetComboBoxShow
      SetField(args, &M::show);
      break;
    case 270:  // IsComboBoxShow
      GetBool(args, result, &M::show);
      break;
    case 271:  // SetComboBoxCGName(number, string): no derived names
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 272:  // GetComboBoxCGName(number, written string)
      GetString(args, &M::cgName);
      break;
    case 273:  // SetComboBoxText(number, string): no length limit
      // Goes through the model's SetText, where the label's setter changes the field directly.
      SetString<M>(args, [](M& model, const std::string& text) { model.SetText(text); });
      break;
    case 274:  // GetComboBoxText(number, written string)
      GetString(args, &M::text);
      break;
    case 275:  // SetComboBoxFontProperty
      SetFont<M>(args);
      break;
    case 276:  // GetComboBoxFontProperty
      GetFont<M>(args);
      break;
    default:
      // Reached only by numbers outside 256 to 276; the result word stays untouched.
      return false;
  }
  // True means the number was recognised, even if a null string or absent model made the call do
  // nothing.
  return true;
}

}  // namespace guiengine::library
