/*
 * Sets the combo box's position and font and writes and reads its saved record.
 */
#include "gui/controls/combobox_model.h"

#include <initializer_list>

#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUIComboBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUIComboBoxModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

// The record has no field names, so the order is the format: index, seven ints, show, two strings,
// font. Load must read exactly this sequence.
void CGUIComboBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, textWidthMargin, textHeightMargin})
    maker.WriteInt32(value);
  maker.WriteBool(show);
  maker.WriteCString(cgName);
  maker.WriteCString(text);
  partsengine::WriteTextFontRecord(maker, font);
}

bool CGUIComboBoxModel::Load(common::FileImageCursor& cursor) {
  if (!ReadGUIDelegateIndex(cursor, *this) ||
      !ReadGUIInts(cursor, {&x, &y, &z, &width, &height, &textWidthMargin, &textHeightMargin}))
    return false;
  if (!ReadGUIBools(cursor, {&show})) return false;
  if (!cursor.ReadCString(cgName) || !cursor.ReadCString(text) ||
      !partsengine::ReadTextFontRecord(cursor, font))
    return false;
  // Reached only after a complete read; a broken record does not raise the flag here.
  SetChanged(true);
  return true;
}

}  // namespace guiengine
