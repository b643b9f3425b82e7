#include <string>

#include "gui/gui_combobox_model.h"
#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 256 to 276.
bool CallComboBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUIComboBoxModel;
  switch (number) {
    case 256:  // SetComboBoxPos(number, x, y)
      SetPos<M>(args);
      break;
    case 257:  // SetComboBoxZ
      SetField(args, &M::z);
      break;
    case 258:  // GetComboBoxX
      GetInt(args, result, &M::x);
      break;
    case 259:  // GetComboBoxY
      GetInt(args, result, &M::y);
      break;
    case 260:  // GetComboBoxZ
      GetInt(args, result, &M::z);
      break;
    case 261:  // SetComboBoxWidth
      SetField(args, &M::width);
      break;
    case 262:  // SetComboBoxHeight
      SetField(args, &M::height);
      break;
    case 263:  // GetComboBoxWidth
      GetInt(args, result, &M::width);
      break;
    case 264:  // GetComboBoxHeight
      GetInt(args, result, &M::height);
      break;
    case 265:  // SetComboBoxTextWidthMargin
      SetField(args, &M::textWidthMargin);
      break;
    case 266:  // SetComboBoxTextHeightMargin
      SetField(args, &M::textHeightMargin);
      break;
    case 267:  // GetComboBoxTextWidthMargin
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
      return false;
  }
  return true;
}

}  // namespace guiengine::library
