/*
 * Changes the multi-line text box's settings and writes and reads them as one record. Save and
 * Load go through the fields in the same order, so a field added to one must be added to the other
 * at the same place. Load fills the fields directly, then brings what depends on them into line.
 */
#include "gui/controls/multitextbox_model.h"

#include "gui/base/text.h"
#include "gui/message_texts.h"
#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUIMultiTextBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUIMultiTextBoxModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

bool CGUIMultiTextBoxModel::SetText(std::string_view newText) {
  return ChangeGUILimitedText(*this, newText);
}

bool CGUIMultiTextBoxModel::SetMaxTextLength(int32_t length) {
  return ChangeGUIMaxTextLength(*this, length);
}

bool CGUIMultiTextBoxModel::SetCGName(std::string_view name) {
  // An equal name stops here, before the derived names and the changed flag are touched.
  if (cgName == name) return false;
  namespace m = messages::gui;
  cgName = name;
  hScrollCGName = cgName + m::kSuffixHorizontalScroll;
  vScrollCGName = cgName + m::kSuffixVerticalScroll;
  backgroundCGName = cgName + m::kSuffixBackground;
  SetChanged(true);
  return true;
}

void CGUIMultiTextBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height}) maker.WriteInt32(value);
  maker.WriteBool(show);
  partsengine::WriteTextFontRecord(maker, font);
  maker.WriteCString(text);
  for (int32_t value : {maxLength, selectR, selectG, selectB}) maker.WriteInt32(value);
  maker.WriteCString(cgName);
}

bool CGUIMultiTextBoxModel::Load(common::FileImageCursor& cursor) {
  if (!ReadGUIDelegateIndex(cursor, *this) || !ReadGUIInts(cursor, {&x, &y, &z, &width, &height}))
    return false;
  if (!ReadGUIBools(cursor, {&show})) return false;
  if (!partsengine::ReadTextFontRecord(cursor, font) || !cursor.ReadCString(text)) return false;
  if (!ReadGUIInts(cursor, {&maxLength, &selectR, &selectG, &selectB})) return false;
  std::string name;
  if (!cursor.ReadCString(name)) return false;
  // The record holds only the base name; the three derived names are built from it again.
  SetCGName(name);
  // A record from elsewhere may hold more than its own limit allows.
  TruncateToMaxLength(text, maxLength);
  // SetCGName marks the model only for a different name, while the other fields were written
  // without any mark.
  SetChanged(true);
  return true;
}

void TruncateToMaxLength(CGUIMultiTextBoxModel& model, int32_t maxChars) {
  TruncateToMaxLength(model.text, maxChars);
}

}  // namespace guiengine
