#include <string>

#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 22 to 54.
bool CallButton(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUIButtonModel;
  if (number >= 22 && number <= 30) return CallPlacement<M>(number - 22, args, result);
  // The colour, font, sounds, CG name (the four state names follow) and text.
  if (number >= 39) return CallLookAndText<M>(number - 39, args, result);
  switch (number) {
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
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
