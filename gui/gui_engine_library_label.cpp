#include <string>

#include "gui/gui_engine_library_internal.h"

namespace guiengine::library {

// Functions 117 to 137.
bool CallLabel(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUILabelModel;
  if (number >= 117 && number <= 125) return CallPlacement<M>(number - 117, args, result);
  switch (number) {
    case 126:  // SetLabelAlpha: stored as given, the part keeps it within 0..255
      SetField(args, &M::alpha);
      break;
    case 127:  // GetLabelAlpha
      GetInt(args, result, &M::alpha);
      break;
    case 128:  // SetLabelShow
      SetField(args, &M::show);
      break;
    case 129:  // IsLabelShow
      GetBool(args, result, &M::show);
      break;
    case 130:  // SetLabelDrag
      SetField(args, &M::drag);
      break;
    case 131:  // IsLabelDrag
      GetBool(args, result, &M::drag);
      break;
    case 132:  // SetLabelClip
      SetField(args, &M::clip);
      break;
    case 133:  // IsLabelClip
      GetBool(args, result, &M::clip);
      break;
    case 134:  // SetLabelText(number, string)
      SetString<M>(args, [](M& model, const std::string& text) { model.Change(model.text, text); });
      break;
    case 135:  // GetLabelText(number, written string)
      GetString(args, &M::text);
      break;
    case 136:  // SetLabelFontProperty(number, type, size, r, g, b, bold, edge r, g, b, edge)
      SetFont<M>(args);
      break;
    case 137:  // GetLabelFontProperty(number, ten refs)
      GetFont<M>(args);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
