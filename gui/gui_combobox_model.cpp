/*
 * The combo box model's setters and its record in a state image. The setters mark the model
 * changed only when a value really differs. Save and Load go through the same fields in the same
 * order, so a field added to one needs the same place in the other.
 */
#include "gui/gui_combobox_model.h"

#include <initializer_list>

#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUIComboBoxModel::SetPos(int32_t newX, int32_t newY) {
  if (x == newX && y == newY) return false;
  x = newX;
  y = newY;
  SetChanged(true);
  return true;
}

bool CGUIComboBoxModel::SetFont(const TextFont& newFont) {
  if (partsengine::TextFontEquals(font, newFont)) return false;
  font = newFont;
  SetChanged(true);
  return true;
}

void CGUIComboBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, textWidthMargin, textHeightMargin})
    maker.WriteInt32(value);
  maker.WriteBool(show);
  maker.WriteCString(cgName);
  maker.WriteCString(text);
  partsengine::WriteTextFontRecord(maker, font);
}

// Fields are filled as they are read, so a false return partway leaves the earlier ones already
// overwritten.
bool CGUIComboBoxModel::Load(common::FileImageCursor& cursor) {
  int32_t index = 0;
  if (!cursor.ReadInt32(index)) return false;
  SetDelegateIndex(index);
  for (int32_t* field : {&x, &y, &z, &width, &height, &textWidthMargin, &textHeightMargin})
    if (!cursor.ReadInt32(*field)) return false;
  // Any nonzero byte counts as shown.
  uint8_t shown = 0;
  if (!cursor.ReadByte(shown)) return false;
  show = shown != 0;
  if (!cursor.ReadCString(cgName) || !cursor.ReadCString(text) ||
      !partsengine::ReadTextFontRecord(cursor, font))
    return false;
  SetChanged(true);
  return true;
}

}  // namespace guiengine
