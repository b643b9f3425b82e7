/*
 * Lets scripts read and edit a list box's items. The functions take their arguments from the block
 * by position, the control's number first, find the model and leave range checks and change
 * marking to it. Except for AddListBoxItem, which returns what SetString gives, they return true
 * even when there is no such list box.
 */
#include "gui/controls/listbox_library.h"

#include <string>

#include "gui/base/library_arguments.h"
#include "gui/controls/listbox_model.h"

namespace guiengine::library {

using ListBox = CGUIListBoxModel;

// (number, string)
bool AddListBoxItem(const HLLArgumentBlock& args, uintptr_t*) {
  return SetString<ListBox>(args,
                            [](ListBox& model, const std::string& text) { model.AddItem(text); });
}

// (number, index, string)
bool SetListBoxItem(const HLLArgumentBlock& args, uintptr_t*) {
  // The text is fetched first; without it the item stays as it is.
  if (std::optional<std::string> text = Text(args, 2)) {
    if (ListBox* model = ModelOf<ListBox>(IntArg(args, 0))) model->SetItem(IntArg(args, 1), *text);
  }
  return true;
}

bool GetListBoxItemCount(const HLLArgumentBlock& args, uintptr_t* result) {
  ListBox* model = ModelOf<ListBox>(IntArg(args, 0));
  // No list box answers 0, just as an empty one does.
  PutInt(result, model != nullptr ? model->ItemCount() : 0);
  return true;
}

// (number, index, written string)
bool GetListBoxItem(const HLLArgumentBlock& args, uintptr_t*) {
  if (IString* out = StringArg(args, 2)) {
    ListBox* model = ModelOf<ListBox>(IntArg(args, 0));
    // An index out of range writes the model's empty text, a missing list box the default one.
    out->Set(model != nullptr ? model->GetItem(IntArg(args, 1)).c_str() : GUIDefaultText());
  }
  return true;
}

bool EraseListBoxItem(const HLLArgumentBlock& args, uintptr_t*) {
  if (ListBox* model = ModelOf<ListBox>(IntArg(args, 0))) model->EraseItem(IntArg(args, 1));
  return true;
}

bool ClearListBoxItem(const HLLArgumentBlock& args, uintptr_t*) {
  if (ListBox* model = ModelOf<ListBox>(IntArg(args, 0))) model->ClearItems();
  return true;
}

bool SetListBoxSelectIndex(const HLLArgumentBlock& args, uintptr_t*) {
  if (ListBox* model = ModelOf<ListBox>(IntArg(args, 0))) model->SetSelectIndex(IntArg(args, 1));
  return true;
}

}  // namespace guiengine::library
