/*
 * Edits the list box's items and selection and moves its settings to and from the state image.
 * Item edits check the index against the current count and mark the model changed themselves, and
 * the views pick the result up from there. Save and Load must keep the same field order.
 */
#include "gui/controls/listbox_model.h"

#include <algorithm>
#include <initializer_list>

#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUIListBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUIListBoxModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

const std::string& CGUIListBoxModel::GetItem(int32_t index) const {
  // The reference points into the model: use or copy it before the next item edit, which may move
  // or destroy the string.
  return index >= 0 && index < ItemCount() ? items[static_cast<size_t>(index)] : emptyText;
}

void CGUIListBoxModel::AddItem(std::string_view text) {
  items.emplace_back(text);
  SetChanged(true);
}

bool CGUIListBoxModel::SetItem(int32_t index, std::string_view text) {
  if (index < 0 || index >= ItemCount()) return false;
  items[static_cast<size_t>(index)] = text;
  SetChanged(true);
  return true;
}

bool CGUIListBoxModel::EraseItem(int32_t index) {
  if (index < 0 || index >= ItemCount()) return false;
  items.erase(items.begin() + index);
  SetChanged(true);
  return true;
}

void CGUIListBoxModel::ClearItems() {
  items.clear();
  SetChanged(true);
}

bool CGUIListBoxModel::SetSelectIndex(int32_t index) {
  // With 3 items, 7 becomes 2 and -5 becomes -1; with no items the upper limit is already -1, so
  // nothing can be selected.
  int32_t value = std::min(index, ItemCount() - 1);
  if (value <= -1) value = -1;
  return Change(selectIndex, value);
}

void CGUIListBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, lineHeight, height, widthMargin, heightMargin})
    maker.WriteInt32(value);
  maker.WriteBool(show);
  maker.WriteCString(cgName);
  maker.WriteInt32(scrollPos);
  partsengine::WriteTextFontRecord(maker, font);
  // The count goes before the texts because Load has to know how many to read.
  maker.WriteInt32(ItemCount());
  for (const std::string& item : items) maker.WriteCString(item);
  maker.WriteInt32(selectIndex);
}

bool CGUIListBoxModel::Load(common::FileImageCursor& cursor) {
  if (!ReadGUIDelegateIndex(cursor, *this) ||
      !ReadGUIInts(cursor, {&x, &y, &z, &width, &lineHeight, &height, &widthMargin, &heightMargin}))
    return false;
  int32_t count = 0;
  if (!ReadGUIBools(cursor, {&show})) return false;
  if (!cursor.ReadCString(cgName) || !cursor.ReadInt32(scrollPos) ||
      !partsengine::ReadTextFontRecord(cursor, font) || !cursor.ReadInt32(count) || count < 0)
    return false;
  // The old items go only once everything before them was read and the count is not negative; an
  // earlier failure leaves them in place.
  items.clear();
  // Each item takes one byte at least, so the count never reserves past the record.
  items.reserve(std::min<size_t>(static_cast<size_t>(count), cursor.Remaining()));
  for (int32_t i = 0; i < count; ++i) {
    std::string item;
    if (!cursor.ReadCString(item)) return false;
    items.push_back(std::move(item));
  }
  if (!cursor.ReadInt32(selectIndex)) return false;
  SetChanged(true);
  return true;
}

}  // namespace guiengine
