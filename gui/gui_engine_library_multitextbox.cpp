#include <string>

#include "gui/gui_engine_library_internal.h"
#include "gui/gui_multitextbox_model.h"

namespace guiengine::library {

// Functions 277 to 301.
bool CallMultiTextBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUIMultiTextBoxModel;
  switch (number) {
    case 277:  // SetMultiTextBoxPos(number, x, y)
      SetPos<M>(args);
      break;
    case 278:  // SetMultiTextBoxZ
      SetField(args, &M::z);
      break;
    case 279:  // GetMultiTextBoxX
      GetInt(args, result, &M::x);
      break;
    case 280:  // GetMultiTextBoxY
      GetInt(args, result, &M::y);
      break;
    case 281:  // GetMultiTextBoxZ
      GetInt(args, result, &M::z);
      break;
    case 282:  // SetMultiTextBoxWidth
      SetField(args, &M::width);
      break;
    case 283:  // SetMultiTextBoxHeight
      SetField(args, &M::height);
      break;
    case 284:  // GetMultiTextBoxWidth
      GetInt(args, result, &M::width);
      break;
    case 285:  // GetMultiTextBoxHeight
      GetInt(args, result, &M::height);
      break;
    case 286:  // SetMultiTextBoxShow
      SetField(args, &M::show);
      break;
    case 287:  // IsMultiTextBoxShow
      GetBool(args, result, &M::show);
      break;
    case 288:  // SetMultiTextBoxFontProperty(number, type, size, r, g, b, bold, edge r, g, b, edge)
      SetFont<M>(args);
      break;
    case 289:  // GetMultiTextBoxFontProperty(number, ten refs)
      GetFont<M>(args);
      break;
    case 290:  // SetMultiTextBoxText(number, string): cut to the limit
      SetString<M>(args, [](M& model, const std::string& text) { model.SetText(text); });
      break;
    case 291:  // GetMultiTextBoxText(number, written string)
      GetString(args, &M::text);
      break;
    case 292:  // SetMultiTextBoxMaxTextLength: the text is cut to the new limit
      if (M* model = ModelOf<M>(Int(args, 0))) model->SetMaxTextLength(Int(args, 1));
      break;
    case 293:  // GetMultiTextBoxMaxTextLength
      GetInt(args, result, &M::maxLength);
      break;
    case 294:  // SetMultiTextBoxSelectR
      SetField(args, &M::selectR);
      break;
    case 295:  // SetMultiTextBoxSelectG
      SetField(args, &M::selectG);
      break;
    case 296:  // SetMultiTextBoxSelectB
      SetField(args, &M::selectB);
      break;
    case 297:  // GetMultiTextBoxSelectR
      GetInt(args, result, &M::selectR);
      break;
    case 298:  // GetMultiTextBoxSelectG
      GetInt(args, result, &M::selectG);
      break;
    case 299:  // GetMultiTextBoxSelectB
      GetInt(args, result, &M::selectB);
      break;
    case 300:  // SetMultiTextBoxCGName(number, string): derives three names
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 301:  // GetMultiTextBoxCGName(number, written string)
      GetString(args, &M::cgName);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
