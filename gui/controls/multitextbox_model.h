// The multi-line text box's settings (control type 9) with their defaults, and its
// record in the GUI state image. The text is Shift-JIS with "\n" line breaks and is
// never longer than the maximum length in characters. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"

namespace guiengine {

class CGUIMultiTextBoxModel final : public CGUIModelBase<kMultiTextBox> {
 public:
  explicit CGUIMultiTextBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);
  // Stores a different text cut to maxLength characters.
  bool SetText(std::string_view newText);
  // Stores a different limit and cuts the text to it.
  bool SetMaxTextLength(int32_t length);
  // Derives the scroll bars' and the background's names: "／横スクロール",
  // "／縦スクロール", "／背景"; from an empty name too.
  bool SetCGName(std::string_view name);

  // Delegate index, x, y, Z, width, height, the show byte, the font (type, size,
  // colour B, G, R, bold, edge weight, edge colour B, G, R), the text with its 0
  // byte, the maximum length, the selection colour R, G, B, the CG name with its 0
  // byte.
  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first field that cannot be read (what was read stays). Otherwise the
  // font's colours come back clamped with alphas 255, the text is cut to the limit,
  // the CG name goes through SetCGName and the model is marked changed.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 30;  // the scroll bars included
  bool show = true;
  TextFont font = BlackGUIFont();
  std::string text;
  int32_t maxLength = 2000;                             // in characters
  int32_t selectR = 200, selectG = 200, selectB = 200;  // not clamped
  std::string cgName;
  std::string hScrollCGName, vScrollCGName, backgroundCGName;
};

// The model's text cut to `maxChars` characters; the changed flag is left alone.
void TruncateToMaxLength(CGUIMultiTextBoxModel& model, int32_t maxChars);

}  // namespace guiengine
