#include <string>

#include "gui/gui_engine_library_internal.h"
#include "gui/gui_listbox_model.h"

namespace guiengine::library {

// Functions 225 to 255.
bool CallListBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result) {
  using M = CGUIListBoxModel;
  // The height comes after the line height: only the position is the common one.
  if (number >= 225 && number <= 229) return CallPlacement<M>(number - 225, args, result);
  switch (number) {
    case 230:  // SetListBoxWidth
      SetField(args, &M::width);
      break;
    case 231:  // SetListBoxLineHeight
      SetField(args, &M::lineHeight);
      break;
    case 232:  // SetListBoxHeight
      SetField(args, &M::height);
      break;
    case 233:  // GetListBoxWidth
      GetInt(args, result, &M::width);
      break;
    case 234:  // GetListBoxLineHeight
      GetInt(args, result, &M::lineHeight);
      break;
    case 235:  // GetListBoxHeight
      GetInt(args, result, &M::height);
      break;
    case 236:  // SetListBoxWidthMargin
      SetField(args, &M::widthMargin);
      break;
    case 237:  // SetListBoxHeightMargin
      SetField(args, &M::heightMargin);
      break;
    case 238:  // GetListBoxWidthMargin
      GetInt(args, result, &M::widthMargin);
      break;
    case 239:  // GetListBoxHeightMargin
      GetInt(args, result, &M::heightMargin);
      break;
    case 240:  // SetListBoxShow
      SetField(args, &M::show);
      break;
    case 241:  // IsListBoxShow
      GetBool(args, result, &M::show);
      break;
    case 242:  // SetListBoxCGName(number, string): no derived names
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 243:  // GetListBoxCGName(number, written string)
      GetString(args, &M::cgName);
      break;
    case 244:  // SetListBoxScrollPos: stored unclamped
      SetField(args, &M::scrollPos);
      break;
    case 245:  // GetListBoxScrollPos
      GetInt(args, result, &M::scrollPos);
      break;
    case 246:  // AddListBoxItem(number, string)
      SetString<M>(args, [](M& model, const std::string& text) { model.AddItem(text); });
      break;
    case 247:  // SetListBoxItem(number, index, string)
      if (std::optional<std::string> text = Text(args, 2)) {
        if (M* model = ModelOf<M>(Int(args, 0))) model->SetItem(Int(args, 1), *text);
      }
      break;
    case 248:  // GetListBoxItemCount
      if (M* model = ModelOf<M>(Int(args, 0)))
        PutInt(result, model->ItemCount());
      else
        PutInt(result, 0);
      break;
    case 249:  // GetListBoxItem(number, index, written string): empty out of range
      if (IString* out = OutText(args, 2)) {
        CGUIEngine* engine = GetGUIEngine();
        out->Set(engine != nullptr ? engine->GetListBoxItem(Int(args, 0), Int(args, 1)).c_str()
                                   : "");
      }
      break;
    case 250:  // EraseListBoxItem(number, index): the selected index stays
      if (CGUIEngine* engine = GetGUIEngine()) engine->EraseListBoxItem(Int(args, 0), Int(args, 1));
      break;
    case 251:  // ClearListBoxItem(number)
      if (M* model = ModelOf<M>(Int(args, 0))) model->ClearItems();
      break;
    case 252:  // SetListBoxFontProperty
      SetFont<M>(args);
      break;
    case 253:  // GetListBoxFontProperty
      GetFont<M>(args);
      break;
    case 254:  // SetListBoxSelectIndex: kept within the items, -1 for none
      if (M* model = ModelOf<M>(Int(args, 0))) model->SetSelectIndex(Int(args, 1));
      break;
    case 255:  // GetListBoxSelectIndex
      GetInt(args, result, &M::selectIndex);
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace guiengine::library
