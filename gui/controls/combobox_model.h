// The combo box's settings: the closed face of a drop-down field (a background, the
// current text inset by its margins, a down-arrow button at the right edge), and its
// record in the GUI state image. It holds no list: the script opens one on the
// click. Setters mark the model changed only on a real change. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"

namespace guiengine {

class CGUIComboBoxModel final : public CGUIModelBase<kComboBox> {
 public:
  explicit CGUIComboBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);
  // The background's CG as given: no derived names.
  bool SetCGName(std::string_view name) { return Change(cgName, name); }
  // No length limit.
  bool SetText(std::string_view newText) { return Change(text, newText); }

  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first item that cannot be read; what was read stays. Sets the
  // changed flag when the whole record was read.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 16;  // the 16-pixel arrow button included
  int32_t textWidthMargin = 8, textHeightMargin = 2;
  bool show = true;
  std::string cgName;
  std::string text;
  TextFont font = BlackGUIFont();
};

}  // namespace guiengine
