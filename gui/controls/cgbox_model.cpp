#include "gui/controls/cgbox_model.h"

#include <initializer_list>

#include "gui/base/model_fields.h"

namespace guiengine {

bool CGUICGBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

void CGUICGBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, alpha, viewMode}) maker.WriteInt32(value);
  maker.WriteBool(show);
  maker.WriteBool(drag);
  maker.WriteCString(cgName);
  for (int32_t value : {addR, addG, addB, mulR, mulG, mulB}) maker.WriteInt32(value);
}

bool CGUICGBoxModel::Load(common::FileImageCursor& cursor) {
  // Unlike the other records the colours were once read unchecked; a record cut
  // among them is as broken as any other.
  if (!ReadGUIDelegateIndex(cursor, *this) ||
      !ReadGUIInts(cursor, {&x, &y, &z, &width, &height, &alpha, &viewMode}) ||
      !ReadGUIBools(cursor, {&show, &drag}) || !cursor.ReadCString(cgName) ||
      !ReadGUIInts(cursor, {&addR, &addG, &addB, &mulR, &mulG, &mulB}))
    return false;
  SetChanged(true);
  return true;
}

}  // namespace guiengine
