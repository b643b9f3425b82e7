#include <string>

#include "gui/gui_engine_library_internal.h"
#include "gui/gui_scrollbar_model.h"

namespace guiengine::library {
namespace {

// Both bars' functions stand in the same order, 31 apart; `offset` is the number
// less the group's first one.
template <class M>
bool CallScrollbar(uint32_t offset, const HLLArgumentBlock& args, uintptr_t* result) {
  // The size functions come later: only the position is the common one.
  if (offset <= 4) return CallPlacement<M>(offset, args, result);
  switch (offset) {
    case 5:  // SetShow
      SetField(args, &M::show);
      break;
    case 6:  // IsShow
      GetBool(args, result, &M::show);
      break;
    case 7:  // SetOnCursorSoundNumber
      SetField(args, &M::cursorSoundNumber);
      break;
    case 8:  // SetClickSoundNumber
      SetField(args, &M::clickSoundNumber);
      break;
    case 9:  // GetOnCursorSoundNumber
      GetInt(args, result, &M::cursorSoundNumber);
      break;
    case 10:  // GetClickSoundNumber
      GetInt(args, result, &M::clickSoundNumber);
      break;
    case 11:  // SetWidth
      SetField(args, &M::width);
      break;
    case 12:  // SetHeight
      SetField(args, &M::height);
      break;
    case 13:  // SetUpHeight / SetLeftWidth
      SetField(args, &M::firstButtonSize);
      break;
    case 14:  // SetDownHeight / SetRightWidth
      SetField(args, &M::secondButtonSize);
      break;
    case 15:  // GetWidth
      GetInt(args, result, &M::width);
      break;
    case 16:  // GetHeight
      GetInt(args, result, &M::height);
      break;
    case 17:  // GetUpHeight / GetLeftWidth
      GetInt(args, result, &M::firstButtonSize);
      break;
    case 18:  // GetDownHeight / GetRightWidth
      GetInt(args, result, &M::secondButtonSize);
      break;
    case 19:  // SetTotalSize: the ratio stays, so the units read back scale
      SetField(args, &M::totalSize);
      break;
    case 20:  // SetViewSize
      SetField(args, &M::viewSize);
      break;
    case 21:  // SetScrollPos(number, units): posts no message 19
      if (M* model = ModelOf<M>(Int(args, 0))) model->SetScrollPosUnits(Int(args, 1));
      break;
    case 22:  // SetMoveSizeByButton
      SetField(args, &M::moveSizeByButton);
      break;
    case 23:  // SetMoveSizeByClick
      SetField(args, &M::moveSizeByClick);
      break;
    case 24:  // GetTotalSize
      GetInt(args, result, &M::totalSize);
      break;
    case 25:  // GetViewSize
      GetInt(args, result, &M::viewSize);
      break;
    case 26: {  // GetScrollPos: in units
      M* model = ModelOf<M>(Int(args, 0));
      PutInt(result, model != nullptr ? model->GetScrollPosUnits() : 0);
      break;
    }
    case 27:  // GetMoveSizeByButton
      GetInt(args, result, &M::moveSizeByButton);
      break;
    case 28:  // GetMoveSizeByClick
      GetInt(args, result, &M::moveSizeByClick);
      break;
    case 29:  // SetCGName(number, string): the four child names follow
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 30:  // GetCGName(number, written string): the base name
      GetString(args, &M::cgName);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

// Functions 138 to 168.
bool CallVScrollbar(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  return number >= 138 && CallScrollbar<CGUIVScrollbarModel>(number - 138, args, result);
}

// Functions 169 to 199.
bool CallHScrollbar(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  return number >= 169 && CallScrollbar<CGUIHScrollbarModel>(number - 169, args, result);
}

}  // namespace guiengine::library
