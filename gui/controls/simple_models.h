// The settings of the four simple controls (button, CG box, check box, label) as
// plain data with their defaults, and their records in the GUI state image. Script
// setters go through Change (or the named setters below), which mark the model
// changed only on a real change; views may read every field and write through Change.
#pragma once

#include <cstdint>
#include <initializer_list>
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

class CGUICGBoxModel final : public CGUIModelBase<kCGBox> {
 public:
  explicit CGUICGBoxModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  // Stored as given: no state names.
  bool SetCGName(std::string_view name) { return Change(cgName, name); }

  void Save(fileimage::CFileImageMaker& maker) const;
  // A record that ends anywhere, among the colours too, fails.
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 200;
  int32_t alpha = 255;
  int32_t viewMode = 0;  // 0 cut, 1 fit keeping proportions, 2 stretch
  bool show = true, drag = false;
  std::string cgName;
  int32_t addR = 0, addG = 0, addB = 0;
  int32_t mulR = 255, mulG = 255, mulB = 255;
};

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

class CGUILabelModel final : public CGUIModelBase<kLabel> {
 public:
  explicit CGUILabelModel(int32_t number) : CGUIModelBase(number) {}

  bool SetPos(int32_t newX, int32_t newY);
  bool SetFont(const TextFont& newFont);

  void Save(fileimage::CFileImageMaker& maker) const;
  bool Load(common::FileImageCursor& cursor);

  int32_t x = 0, y = 0, z = 0;
  int32_t width = 200, height = 30;
  int32_t alpha = 255;
  bool show = true, drag = false, clip = false;
  std::string text;
  TextFont font = WhiteGUIFont();
};

}  // namespace guiengine
