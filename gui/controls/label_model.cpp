/*
 * Changes, writes and reads the label's settings. SetPos and SetFont go through the shared change
 * helpers, while Save and Load walk the same fields in the same order, delegate index first, so a
 * field added to one needs the same place in the other.
 */
#include "gui/controls/label_model.h"

#include <initializer_list>

#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUILabelModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUILabelModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

void CGUILabelModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, alpha}) maker.WriteInt32(value);
  for (bool value : {show, drag, clip}) maker.WriteBool(value);
  maker.WriteCString(text);
  partsengine::WriteTextFontRecord(maker, font);
}

bool CGUILabelModel::Load(common::FileImageCursor& cursor) {
  // The chain stops at the first failed read, so the fields after it keep their old values.
  if (!ReadGUIDelegateIndex(cursor, *this) ||
      !ReadGUIInts(cursor, {&x, &y, &z, &width, &height, &alpha}) ||
      !ReadGUIBools(cursor, {&show, &drag, &clip}) || !cursor.ReadCString(text) ||
      !partsengine::ReadTextFontRecord(cursor, font))
    return false;
  SetChanged(true);
  return true;
}

}  // namespace guiengine
