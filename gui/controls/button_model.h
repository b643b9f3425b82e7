// The button's settings as plain data with their defaults, and its record in the GUI
// state image. Script setters go through Change (or the named setters below), which
// mark the model changed only on a real change; views may read every field and write
// through Change. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"
#include "parts/base/text_font.h"

namespace guiengine {

class IAddConstructionPartsProcess;

class CGUIButtonModel final : public CGUIModelBase<kButton> {
 public:
  enum Look { kLookNormal, kLookOnCursor, kLookPressed, kLookDisabled, kLookCount };

  explicit CGUIButtonModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);
  // The four state names follow the base name: "／通常", "／オン", "／ダウン", "／無効".
  bool SetCGName(std::string_view name);

  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first item that cannot be read; what was read stays. Sets the
  // changed flag when the whole record was read.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 30;
  bool show = true, drag = false, enable = true, pixelDecide = false;
  int32_t r = 200, g = 200, b = 200;
  TextFont font = BlackGUIFont();
  int32_t cursorSoundNumber = 0, clickSoundNumber = 0;
  std::string cgName;
  std::string cgStates[kLookCount];  // normal, on cursor, pressed, disabled
  std::string text;
  // Set only by composite controls; not owned.
  IAddConstructionPartsProcess* looks[kLookCount] = {};
};

}  // namespace guiengine
