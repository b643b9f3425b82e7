#include <string>

#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 55 to 85. Nothing is clamped here: the view clamps alpha and the colours
// when they reach the part.
bool CallCGBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUICGBoxModel;
  if (number >= 55 && number <= 63) return CallPlacement<M>(number - 55, args, result);
  switch (number) {
    case 64:  // SetCGBoxAlpha
      SetField(args, &M::alpha);
      break;
    case 65:  // GetCGBoxAlpha
      GetInt(args, result, &M::alpha);
      break;
    case 66:  // SetCGBoxViewMode
      SetField(args, &M::viewMode);
      break;
    case 67:  // GetCGBoxViewMode
      GetInt(args, result, &M::viewMode);
      break;
    case 68:  // SetCGBoxShow
      SetField(args, &M::show);
      break;
    case 69:  // IsCGBoxShow
      GetBool(args, result, &M::show);
      break;
    case 70:  // SetCGBoxDrag
      SetField(args, &M::drag);
      break;
    case 71:  // IsCGBoxDrag
      GetBool(args, result, &M::drag);
      break;
    case 72:  // SetCGBoxCGName(number, string): the name alone, no state names
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 73:  // GetCGBoxCGName(number, written string)
      GetString(args, &M::cgName);
      break;
    case 74:  // SetCGBoxAddR
      SetField(args, &M::addR);
      break;
    case 75:  // SetCGBoxAddG
      SetField(args, &M::addG);
      break;
    case 76:  // SetCGBoxAddB
      SetField(args, &M::addB);
      break;
    case 77:  // GetCGBoxAddR
      GetInt(args, result, &M::addR);
      break;
    case 78:  // GetCGBoxAddG
      GetInt(args, result, &M::addG);
      break;
    case 79:  // GetCGBoxAddB
      GetInt(args, result, &M::addB);
      break;
    case 80:  // SetCGBoxMulR
      SetField(args, &M::mulR);
      break;
    case 81:  // SetCGBoxMulG
      SetField(args, &M::mulG);
      break;
    case 82:  // SetCGBoxMulB
      SetField(args, &M::mulB);
      break;
    case 83:  // GetCGBoxMulR
      GetInt(args, result, &M::mulR);
      break;
    case 84:  // GetCGBoxMulG
      GetInt(args, result, &M::mulG);
      break;
    case 85:  // GetCGBoxMulB
      GetInt(args, result, &M::mulB);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
