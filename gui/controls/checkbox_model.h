// The check box's settings as plain data with their defaults, and its record in the
// GUI state image. Setters mark the model changed only on a real change; views may
// read every field and write through Change. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model.h"
#include "gui/base/model_fields.h"
#include "parts/base/text_font.h"

namespace guiengine {

class CGUICheckBoxModel final : public CGUIModelBase<kCheckBox> {
 public:
  enum Look {
    kLookNormal,
    kLookOnCursor,
    kLookPressed,
    kLookCheckedNormal,
    kLookCheckedOnCursor,
    kLookCheckedPressed,
    kLookCount
  };

  explicit CGUICheckBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);
  // "／通常", "／オン", "／ダウン", then the same after "／チェック".
  bool SetCGName(std::string_view name);

  void Save(fileimage::CFileImageMaker& maker) const;
  // False at the first item that cannot be read; what was read stays. Sets the
  // changed flag when the whole record was read.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 12, height = 12;  // of the box
  bool show = true, drag = false, checked = false;
  int32_t r = 200, g = 200, b = 200;  // kept and saved, never drawn
  TextFont font = WhiteGUIFont();
  int32_t cursorSoundNumber = 0, clickSoundNumber = 0;
  std::string cgName;
  std::string cgStates[kLookCount];
  std::string text;
};

}  // namespace guiengine
