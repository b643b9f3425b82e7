#include <string>

#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 22 to 54.
bool CallButton(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUIButtonModel;
  switch (number) {
    case 22:  // SetButtonPos(number, x, y)
      SetPos<M>(args);
      break;
    case 23:  // SetButtonZ
      SetField(args, &M::z);
      break;
    case 24:  // GetButtonX
      GetInt(args, result, &M::x);
      break;
    case 25:  // GetButtonY
      GetInt(args, result, &M::y);
      break;
    case 26:  // GetButtonZ
      GetInt(args, result, &M::z);
      break;
    case 27:  // SetButtonWidth
      SetField(args, &M::width);
      break;
    case 28:  // SetButtonHeight
      SetField(args, &M::height);
      break;
    case 29:  // GetButtonWidth
      GetInt(args, result, &M::width);
      break;
    case 30:  // GetButtonHeight
      GetInt(args, result, &M::height);
      break;
    case 31:  // SetButtonShow
      SetField(args, &M::show);
      break;
    case 32:  // IsButtonShow
      GetBool(args, result, &M::show);
      break;
    case 33:  // SetButtonDrag
      SetField(args, &M::drag);
      break;
    case 34:  // IsButtonDrag
      GetBool(args, result, &M::drag);
      break;
    case 35:  // SetButtonEnable
      SetField(args, &M::enable);
      break;
    case 36:  // IsButtonEnable
      GetBool(args, result, &M::enable);
      break;
    case 37:  // SetButtonPixelDecide
      SetField(args, &M::pixelDecide);
      break;
    case 38:  // IsButtonPixelDecide
      GetBool(args, result, &M::pixelDecide);
      break;
    case 39:  // SetButtonR
      SetField(args, &M::r);
      break;
    case 40:  // SetButtonG
      SetField(args, &M::g);
      break;
    case 41:  // SetButtonB
      SetField(args, &M::b);
      break;
    case 42:  // GetButtonR
      GetInt(args, result, &M::r);
      break;
    case 43:  // GetButtonG
      GetInt(args, result, &M::g);
      break;
    case 44:  // GetButtonB
      GetInt(args, result, &M::b);
      break;
    case 45:  // SetButtonFontProperty(number, type, size, r, g, b, bold, edge r, g, b, edge)
      SetFont<M>(args);
      break;
    case 46:  // GetButtonFontProperty(number, ten refs)
      GetFont<M>(args);
      break;
    case 47:  // SetButtonOnCursorSoundNumber
      SetField(args, &M::cursorSoundNumber);
      break;
    case 48:  // SetButtonClickSoundNumber
      SetField(args, &M::clickSoundNumber);
      break;
    case 49:  // GetButtonOnCursorSoundNumber
      GetInt(args, result, &M::cursorSoundNumber);
      break;
    case 50:  // GetButtonClickSoundNumber
      GetInt(args, result, &M::clickSoundNumber);
      break;
    case 51:  // SetButtonCGName(number, string): the four state names follow
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 52:  // GetButtonCGName(number, written string): the base name
      GetString(args, &M::cgName);
      break;
    case 53:  // SetButtonText(number, string)
      SetString<M>(args, [](M& model, const std::string& text) { model.Change(model.text, text); });
      break;
    case 54:  // GetButtonText(number, written string)
      GetString(args, &M::text);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
