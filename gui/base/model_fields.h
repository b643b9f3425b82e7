// What every control's model shares beside its interface: the GUI's fonts, the
// setters that mark a model changed only on a real change, and the readers of the
// records in the GUI state image.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/text.h"
#include "parts/base/text_font.h"

namespace guiengine {

using partsengine::TextFont;

// Colours clamped to 0..255 and both alphas 255.
TextFont MakeGUIFont(int32_t type, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                     int32_t edgeR, int32_t edgeG, int32_t edgeB, float edge);
// White text, black edge: the manager's default and that of most controls.
TextFont WhiteGUIFont();
// The button's default: black text.
TextFont BlackGUIFont();

// The setters every model with these fields shares: each stores and marks the model
// changed only on a real change.
template <class Model>
bool ChangeGUIPos(Model& model, int32_t x, int32_t y) {
  if (model.x == x && model.y == y) return false;
  model.x = x;
  model.y = y;
  model.SetChanged(true);
  return true;
}
template <class Model>
bool ChangeGUIFont(Model& model, const TextFont& font) {
  if (partsengine::TextFontEquals(model.font, font)) return false;
  model.font = font;
  model.SetChanged(true);
  return true;
}
// The text boxes': the text is cut to the limit in characters.
template <class Model>
bool ChangeGUILimitedText(Model& model, std::string_view text) {
  if (model.text == text) return false;
  model.text = text;
  TruncateToMaxLength(model.text, model.maxLength);
  model.SetChanged(true);
  return true;
}
template <class Model>
bool ChangeGUIMaxTextLength(Model& model, int32_t length) {
  if (model.maxLength == length) return false;
  model.maxLength = length;
  TruncateToMaxLength(model.text, model.maxLength);
  model.SetChanged(true);
  return true;
}

// Reading the records: each is false at the first field that cannot be read, and
// what was read before stays.
bool ReadGUIInts(common::FileImageCursor& cursor, std::initializer_list<int32_t*> fields);
// A byte that is not 0 reads as true, as the saved bools are 0 or 1.
bool ReadGUIBools(common::FileImageCursor& cursor, std::initializer_list<bool*> fields);
bool ReadGUIDelegateIndex(common::FileImageCursor& cursor, IGUIModel& model);

}  // namespace guiengine
