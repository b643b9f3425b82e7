#include <string>

#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 86 to 116.
bool CallCheckBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUICheckBoxModel;
  if (number >= 86 && number <= 94) return CallPlacement<M>(number - 86, args, result);
  // The colour (kept and saved, never drawn), font, sounds, CG name (the six state
  // names follow) and text.
  if (number >= 101) return CallLookAndText<M>(number - 101, args, result);
  switch (number) {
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
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
