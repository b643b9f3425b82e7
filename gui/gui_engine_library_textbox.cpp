#include <string>

#include "gui/gui_engine_library_internal.h"
#include "gui/gui_textbox_model.h"

namespace guiengine::library {

// Functions 200 to 224.
bool CallTextBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUITextBoxModel;
  switch (number) {
    case 200:  // SetTextBoxPos(number, x, y)
      SetPos<M>(args);
      break;
    case 201:  // SetTextBoxZ
      SetField(args, &M::z);
      break;
    case 202:  // GetTextBoxX
      GetInt(args, result, &M::x);
      break;
    case 203:  // GetTextBoxY
      GetInt(args, result, &M::y);
      break;
    case 204:  // GetTextBoxZ
      GetInt(args, result, &M::z);
      break;
    case 205:  // SetTextBoxWidth
      SetField(args, &M::width);
      break;
    case 206:  // SetTextBoxHeight
      SetField(args, &M::height);
      break;
    case 207:  // GetTextBoxWidth
      GetInt(args, result, &M::width);
      break;
    case 208:  // GetTextBoxHeight
      GetInt(args, result, &M::height);
      break;
    case 209:  // SetTextBoxShow
      SetField(args, &M::show);
      break;
    case 210:  // IsTextBoxShow
      GetBool(args, result, &M::show);
      break;
    case 211:  // SetTextBoxFontProperty(number, type, size, r, g, b, bold, edge r, g, b, edge)
      SetFont<M>(args);
      break;
    case 212:  // GetTextBoxFontProperty(number, ten refs)
      GetFont<M>(args);
      break;
    case 213:  // SetTextBoxText(number, string): cut to the limit
      SetString<M>(args, [](M& model, const std::string& text) { model.SetText(text); });
      break;
    case 214:  // GetTextBoxText(number, written string)
      GetString(args, &M::text);
      break;
    case 215:  // SetTextBoxMaxTextLength: the text is cut to the new limit
      if (M* model = ModelOf<M>(Int(args, 0))) model->SetMaxTextLength(Int(args, 1));
      break;
    case 216:  // GetTextBoxMaxTextLength
      GetInt(args, result, &M::maxLength);
      break;
    case 217:  // SetTextBoxSelectR
      SetField(args, &M::selectR);
      break;
    case 218:  // SetTextBoxSelectG
      SetField(args, &M::selectG);
      break;
    case 219:  // SetTextBoxSelectB
      SetField(args, &M::selectB);
      break;
    case 220:  // GetTextBoxSelectR
      GetInt(args, result, &M::selectR);
      break;
    case 221:  // GetTextBoxSelectG
      GetInt(args, result, &M::selectG);
      break;
    case 222:  // GetTextBoxSelectB
      GetInt(args, result, &M::selectB);
      break;
    case 223:  // SetTextBoxCGName(number, string): the base name only
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 224:  // GetTextBoxCGName(number, written string)
      GetString(args, &M::cgName);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
