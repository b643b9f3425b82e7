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
#include "gui/gui_model.h"
#include "gui/gui_text.h"
#include "parts/contents/text_font.h"

namespace guiengine {

using partsengine::TextFont;

class IAddConstructionPartsProcess;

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

// A fresh model of the type with its defaults; null for the types not built yet.
IGUIModel* MakeGUIModel(int32_t type, int32_t number);

}  // namespace guiengine
