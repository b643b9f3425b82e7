/*
 * Builds the GUI's fonts on top of the parts engine's font record and reads saved fields from the
 * state image, stopping at the first failed read.
 */
#include "gui/base/model_fields.h"

namespace guiengine {

TextFont MakeGUIFont(int32_t type, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                     int32_t edgeR, int32_t edgeG, int32_t edgeB, float edge) {
  // The edge weight moves ahead of the edge colours here, so the two parameter lists must not be
  // matched by position.
  return partsengine::MakeTextFont(type, size, r, g, b, bold, edge, edgeR, edgeG, edgeB);
}

TextFont WhiteGUIFont() {
  return TextFont{};
}

TextFont BlackGUIFont() {
  TextFont font;
  // Only the text's red, green and blue change; the rest keeps TextFont's defaults.
  font.color[0] = font.color[1] = font.color[2] = 0;
  return font;
}

bool ReadGUIInts(common::FileImageCursor& cursor, std::initializer_list<int32_t*> fields) {
  for (int32_t* field : fields)
    if (!cursor.ReadInt32(*field)) return false;
  return true;
}

bool ReadGUIBools(common::FileImageCursor& cursor, std::initializer_list<bool*> fields) {
  for (bool* field : fields) {
    // Read into a local, so a failed read leaves the caller's bool as it was.
    uint8_t byte = 0;
    if (!cursor.ReadByte(byte)) return false;
    *field = byte != 0;
  }
  return true;
}

bool ReadGUIDelegateIndex(common::FileImageCursor& cursor, IGUIModel& model) {
  int32_t index = 0;
  if (!cursor.ReadInt32(index)) return false;
  model.SetDelegateIndex(index);
  return true;
}

}  // namespace guiengine
