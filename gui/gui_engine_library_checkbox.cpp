#include <string>

#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 86 to 116.
bool CallCheckBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUICheckBoxModel;
  switch (number) {
    case 86:  // SetCheckBoxPos(number, x, y)
      SetPos<M>(args);
      break;
    case 87:  // SetCheckBoxZ
      SetField(args, &M::z);
      break;
    case 88:  // GetCheckBoxX
      GetInt(args, result, &M::x);
      break;
    case 89:  // GetCheckBoxY
      GetInt(args, result, &M::y);
      break;
    case 90:  // GetCheckBoxZ
      GetInt(args, result, &M::z);
      break;
    case 91:  // SetCheckBoxWidth (of the box)
      SetField(args, &M::width);
      break;
    case 92:  // SetCheckBoxHeight
      SetField(args, &M::height);
      break;
    case 93:  // GetCheckBoxWidth
      GetInt(args, result, &M::width);
      break;
    case 94:  // GetCheckBoxHeight
      GetInt(args, result, &M::height);
      break;
    case 95:  // SetCheckBoxShow
      SetField(args, &M::show);
      break;
    case 96:  // IsCheckBoxShow
      GetBool(args, result, &M::show);
      break;
    case 97:  // SetCheckBoxDrag
      SetField(args, &M::drag);
      break;
    case 98:  // IsCheckBoxDrag
      GetBool(args, result, &M::drag);
      break;
    case 99:  // CheckBoxChecked(number, bool): the setter has no "Set"
      SetField(args, &M::checked);
      break;
    case 100:  // IsCheckBoxChecked
      GetBool(args, result, &M::checked);
      break;
    case 101:  // SetCheckBoxR: kept and saved, never drawn
      SetField(args, &M::r);
      break;
    case 102:  // SetCheckBoxG
      SetField(args, &M::g);
      break;
    case 103:  // SetCheckBoxB
      SetField(args, &M::b);
      break;
    case 104:  // GetCheckBoxR
      GetInt(args, result, &M::r);
      break;
    case 105:  // GetCheckBoxG
      GetInt(args, result, &M::g);
      break;
    case 106:  // GetCheckBoxB
      GetInt(args, result, &M::b);
      break;
    case 107:  // SetCheckBoxFontProperty(number, type, size, r, g, b, bold, edge r, g, b, edge)
      SetFont<M>(args);
      break;
    case 108:  // GetCheckBoxFontProperty(number, ten refs)
      GetFont<M>(args);
      break;
    case 109:  // SetCheckBoxOnCursorSoundNumber
      SetField(args, &M::cursorSoundNumber);
      break;
    case 110:  // SetCheckBoxClickSoundNumber
      SetField(args, &M::clickSoundNumber);
      break;
    case 111:  // GetCheckBoxOnCursorSoundNumber
      GetInt(args, result, &M::cursorSoundNumber);
      break;
    case 112:  // GetCheckBoxClickSoundNumber
      GetInt(args, result, &M::clickSoundNumber);
      break;
    case 113:  // SetCheckBoxCGName(number, string): the six state names follow
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 114:  // GetCheckBoxCGName(number, written string): the base name
      GetString(args, &M::cgName);
      break;
    case 115:  // SetCheckBoxText(number, string)
      SetString<M>(args, [](M& model, const std::string& text) { model.Change(model.text, text); });
      break;
    case 116:  // GetCheckBoxText(number, written string)
      GetString(args, &M::text);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
