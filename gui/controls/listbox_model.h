// The list box's settings: place and size, the line height and the text margins
// inside a line, the background CG, the item texts and the selected item, and its
// record in the GUI state image. Setters mark the model changed only on a real
// change, except that every item edit does. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"

namespace guiengine {

class CGUIListBoxModel final : public CGUIModelBase<kListBox> {
 public:
  explicit CGUIListBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);
  // The background's CG as given: no derived names.
  bool SetCGName(std::string_view name) { return Change(cgName, name); }

  int32_t ItemCount() const { return static_cast<int32_t>(items.size()); }
  // The empty text for an index out of range.
  const std::string& GetItem(int32_t index) const;
  // Always marks changed, equal and empty texts too.
  void AddItem(std::string_view text);
  // Within range only; marks changed even for the same text.
  bool SetItem(int32_t index, std::string_view text);
  // Within range only. The selected index stays, even past the end.
  bool EraseItem(int32_t index);
  void ClearItems();
  // min(index, count - 1), then -1 for anything below 0.
  bool SetSelectIndex(int32_t index);

  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first item that cannot be read (a negative item count too); what
  // was read stays. Sets the changed flag when the whole record was read.
  bool Load(common::FileImageCursor& cursor);

  std::string emptyText;
  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200;  // the scroll bar included
  int32_t lineHeight = 16;
  int32_t height = 150;
  int32_t widthMargin = 8, heightMargin = 2;  // of the text inside its line
  bool show = true;
  std::string cgName;
  // Kept, saved and answered; the view scrolls by its own scroll bar only.
  int32_t scrollPos = 0;
  TextFont font = BlackGUIFont();
  std::vector<std::string> items;
  int32_t selectIndex = -1;
};

}  // namespace guiengine
