#include "gui/gui_multitextbox_model.h"

#include "gui/gui_text.h"
#include "gui/message_texts.h"
#include "parts/contents/text_sprite.h"

namespace guiengine {

bool CGUIMultiTextBoxModel::SetPos(int32_t newX, int32_t newY) {
  if (x == newX && y == newY) return false;
  x = newX;
  y = newY;
  SetChanged(true);
  return true;
}

bool CGUIMultiTextBoxModel::SetFont(const TextFont& newFont) {
  if (partsengine::TextFontEquals(font, newFont)) return false;
  font = newFont;
  SetChanged(true);
  return true;
}

bool CGUIMultiTextBoxModel::SetText(std::string_view newText) {
  if (text == newText) return false;
  text = newText;
  TruncateToMaxLength(text, maxLength);
  SetChanged(true);
  return true;
}

bool CGUIMultiTextBoxModel::SetMaxTextLength(int32_t length) {
  if (maxLength == length) return false;
  maxLength = length;
  TruncateToMaxLength(text, maxLength);
  SetChanged(true);
  return true;
}

bool CGUIMultiTextBoxModel::SetCGName(std::string_view name) {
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
  int32_t index = 0;
  if (!cursor.ReadInt32(index)) return false;
  SetDelegateIndex(index);
  for (int32_t* field : {&x, &y, &z, &width, &height})
    if (!cursor.ReadInt32(*field)) return false;
  uint8_t shown = 0;
  if (!cursor.ReadByte(shown)) return false;
  show = shown != 0;
  if (!partsengine::ReadTextFontRecord(cursor, font) || !cursor.ReadCString(text)) return false;
  for (int32_t* field : {&maxLength, &selectR, &selectG, &selectB})
    if (!cursor.ReadInt32(*field)) return false;
  std::string name;
  if (!cursor.ReadCString(name)) return false;
  SetCGName(name);
  // A record from elsewhere may hold more than its own limit allows.
  TruncateToMaxLength(text, maxLength);
  SetChanged(true);
  return true;
}

void TruncateToMaxLength(CGUIMultiTextBoxModel& model, int32_t maxChars) {
  TruncateToMaxLength(model.text, maxChars);
}

}  // namespace guiengine
