// The label's settings as plain data with their defaults, and its record in the GUI
// state image. Setters mark the model changed only on a real change; views may read
// every field and write through Change. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"
#include "parts/base/text_font.h"

namespace guiengine {

class CGUILabelModel final : public CGUIModelBase<kLabel> {
 public:
  explicit CGUILabelModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);

  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first item that cannot be read; what was read stays. Sets the
  // changed flag when the whole record was read.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 30;
  int32_t alpha = 255;
  bool show = true, drag = false, clip = false;
  std::string text;
  TextFont font = WhiteGUIFont();
};

}  // namespace guiengine
