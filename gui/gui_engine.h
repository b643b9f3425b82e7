// The GUI manager: per GUI number a model holder, per joined control a view holder,
// the message queue, the pool of free numbers from 100000000, the joined numbers in
// call order, and the default font and text the getters answer when there is no
// model to read. Every "GUIEngine" script function works on the one manager; this
// header brings every control's model. Numbers below 1 are never stored: every
// operation ignores them. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "gui/base/holders.h"
#include "gui/base/message_queue.h"
#include "gui/base/wheel.h"
#include "gui/controls/button_model.h"
#include "gui/controls/cgbox_model.h"
#include "gui/controls/checkbox_model.h"
#include "gui/controls/combobox_model.h"
#include "gui/controls/label_model.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_model.h"

namespace guiengine {

class CGUIEngine {
 public:
  static constexpr int32_t kBaseNumber = 100000000;

  CGUIEngine();
  // Clears everything as Init does first, so every view leaves its parts.
  ~CGUIEngine();
  CGUIEngine(const CGUIEngine&) = delete;
  CGUIEngine& operator=(const CGUIEngine&) = delete;

  // Releases every holder and view and empties the queue, the pool and the joined
  // numbers; the default font and text stay.
  void Init();
  // Leave, then drops the holder (none is made) and frees a pool number.
  void Release(int32_t number);
  void SetDelegateIndex(int32_t number, int32_t index);
  // -1 for a number below 1 and for one never given an index.
  int32_t GetDelegateIndex(int32_t number);
  // The lowest free pool number; makes no holder.
  int32_t GetFreeGUINumber();
  // The number is listed again on every call; one view holder per holder.
  void Join(int32_t number);
  // Drops the view holder and the first listing of the number.
  void Leave(int32_t number);
  void UpdateModel();
  // Every joined control, in ascending number, makes or replaces its typed view for
  // its model's type and updates it with `elapsed`.
  void UpdateView(int32_t elapsed);
  void SetFocus(int32_t number);
  bool IsFocus(int32_t number);
  // The state image (gui_state_image.h): only reads; always true.
  bool SaveState(fileimage::CFileImageMaker& maker) const;
  // Reads the whole image into a state of its own; only when everything read cleanly
  // does it clear the GUI as Init does, put that state in place and join the joined
  // numbers again. False, GUI unchanged, otherwise. Bytes after the image are ignored.
  bool LoadState(common::FileImageCursor& cursor);

  // Null for a number below 1; otherwise the holder, made (delegate index -1, no
  // typed model) when missing. Getters make holders too.
  CGUIModel* FindModel(int32_t number);
  // Null for a number below 1; otherwise FindModel and the holder's typed access, so
  // a model of another type is replaced by a fresh one of this type.
  template <class Model>
  Model* TypedModel(int32_t number) {
    CGUIModel* holder = FindModel(number);
    return holder != nullptr ? holder->Get<Model>() : nullptr;
  }
  // The holder without making one.
  CGUIModel* PeekModel(int32_t number) const;

  // The list box's and combo box's property helpers: nothing (or the default text and
  // font) for a number below 1; otherwise through the typed access of their type.
  // The item at `index`, the list's empty text out of range.
  const std::string& GetListBoxItem(int32_t number, int32_t index);
  // Within range only; the selected index stays.
  void EraseListBoxItem(int32_t number, int32_t index);
  // Stored and marked changed only when it differs; no derived names, no length limit.
  void SetListBoxCGName(int32_t number, std::string_view name);
  void SetComboBoxCGName(int32_t number, std::string_view name);
  void SetComboBoxText(int32_t number, std::string_view text);
  const TextFont& GetListBoxFont(int32_t number);
  const TextFont& GetComboBoxFont(int32_t number);

  GUIMessageQueue& Messages() { return queue_; }
  const TextFont& DefaultFont() const { return defaultFont_; }
  const std::string& DefaultText() const { return defaultText_; }
  const std::vector<int32_t>& JoinedNumbers() const { return joined_; }
  const std::vector<int32_t>& UsedNumbers() const { return used_; }
  const std::map<int32_t, CGUIModel*>& Models() const { return models_; }
  ModelViewMap& Views() { return views_; }

 private:
  std::map<int32_t, CGUIModel*> models_;  // one reference each
  GUIMessageQueue queue_;
  GUIWheel wheel_;
  ModelViewMap views_;
  TextFont defaultFont_;
  std::string defaultText_;
  std::vector<int32_t> used_;  // flag i stands for kBaseNumber + i
  std::vector<int32_t> joined_;
};

// Destroys the previous manager and makes a new one; false when it cannot be made
// (the pointer then stays null).
bool CreateGUIEngine();
void DestroyGUIEngine();
// Borrowed; null while none exists.
CGUIEngine* GetGUIEngine();

}  // namespace guiengine
