#include "gui/gui_models.h"

#include <new>

#include "gui/gui_combobox_model.h"
#include "gui/gui_listbox_model.h"
#include "gui/gui_multitextbox_model.h"
#include "gui/gui_scrollbar_model.h"
#include "gui/gui_textbox_model.h"
#include "gui/message_texts.h"
#include "parts/contents/text_sprite.h"

namespace guiengine {
namespace {

namespace m = messages::gui;

// ORDER: the suffixes follow the models' look order.
constexpr const char* kButtonSuffixes[CGUIButtonModel::kLookCount] = {
    m::kSuffixNormal, m::kSuffixOnCursor, m::kSuffixPressed, m::kSuffixDisabled};
constexpr const char* kCheckBoxSuffixes[CGUICheckBoxModel::kLookCount] = {
    m::kSuffixNormal,        m::kSuffixOnCursor,        m::kSuffixPressed,
    m::kSuffixCheckedNormal, m::kSuffixCheckedOnCursor, m::kSuffixCheckedPressed};

bool ReadInts(common::FileImageCursor& cursor, std::initializer_list<int32_t*> fields) {
  for (int32_t* field : fields)
    if (!cursor.ReadInt32(*field)) return false;
  return true;
}

// A byte that is not 0 reads as true, as the saved bools are 0 or 1.
bool ReadBools(common::FileImageCursor& cursor, std::initializer_list<bool*> fields) {
  for (bool* field : fields) {
    uint8_t byte = 0;
    if (!cursor.ReadByte(byte)) return false;
    *field = byte != 0;
  }
  return true;
}

template <class Model>
bool ReadDelegateIndex(common::FileImageCursor& cursor, Model& model) {
  int32_t index = 0;
  if (!cursor.ReadInt32(index)) return false;
  model.SetDelegateIndex(index);
  return true;
}

template <class Model, size_t N>
bool ChangeCGName(Model& model, std::string_view name, std::string (&states)[N],
                  const char* const (&suffixes)[N]) {
  if (model.cgName == name) return false;
  model.cgName = name;
  for (size_t i = 0; i < N; ++i) states[i] = model.cgName + suffixes[i];
  model.SetChanged(true);
  return true;
}

template <class Model>
bool ChangePos(Model& model, int32_t x, int32_t y) {
  if (model.x == x && model.y == y) return false;
  model.x = x;
  model.y = y;
  model.SetChanged(true);
  return true;
}

template <class Model>
bool ChangeFont(Model& model, const TextFont& font) {
  if (partsengine::TextFontEquals(model.font, font)) return false;
  model.font = font;
  model.SetChanged(true);
  return true;
}

}  // namespace

TextFont MakeGUIFont(int32_t type, int32_t size, int32_t r, int32_t g, int32_t b, float bold,
                     int32_t edgeR, int32_t edgeG, int32_t edgeB, float edge) {
  return partsengine::MakeTextFont(type, size, r, g, b, bold, edge, edgeR, edgeG, edgeB);
}

TextFont WhiteGUIFont() {
  return TextFont{};
}

TextFont BlackGUIFont() {
  TextFont font;
  font.color[0] = font.color[1] = font.color[2] = 0;
  return font;
}

bool CGUIButtonModel::SetPos(int32_t newX, int32_t newY) {
  return ChangePos(*this, newX, newY);
}

bool CGUIButtonModel::SetFont(const TextFont& newFont) {
  return ChangeFont(*this, newFont);
}

bool CGUIButtonModel::SetCGName(std::string_view name) {
  return ChangeCGName(*this, name, cgStates, kButtonSuffixes);
}

void CGUIButtonModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height}) maker.WriteInt32(value);
  for (bool value : {show, drag, enable, pixelDecide}) maker.WriteBool(value);
  for (int32_t value : {r, g, b}) maker.WriteInt32(value);
  partsengine::WriteTextFontRecord(maker, font);
  maker.WriteInt32(cursorSoundNumber);
  maker.WriteInt32(clickSoundNumber);
  maker.WriteCString(cgName);
  maker.WriteCString(text);
}

bool CGUIButtonModel::Load(common::FileImageCursor& cursor) {
  std::string name;
  if (!ReadDelegateIndex(cursor, *this) || !ReadInts(cursor, {&x, &y, &z, &width, &height}) ||
      !ReadBools(cursor, {&show, &drag, &enable, &pixelDecide}) ||
      !ReadInts(cursor, {&r, &g, &b}) || !partsengine::ReadTextFontRecord(cursor, font) ||
      !ReadInts(cursor, {&cursorSoundNumber, &clickSoundNumber}) || !cursor.ReadCString(name))
    return false;
  SetCGName(name);
  if (!cursor.ReadCString(text)) return false;
  SetChanged(true);
  return true;
}

bool CGUICGBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangePos(*this, newX, newY);
}

void CGUICGBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, alpha, viewMode}) maker.WriteInt32(value);
  maker.WriteBool(show);
  maker.WriteBool(drag);
  maker.WriteCString(cgName);
  for (int32_t value : {addR, addG, addB, mulR, mulG, mulB}) maker.WriteInt32(value);
}

bool CGUICGBoxModel::Load(common::FileImageCursor& cursor) {
  // Unlike the other records the colours were once read unchecked; a record cut
  // among them is as broken as any other.
  if (!ReadDelegateIndex(cursor, *this) ||
      !ReadInts(cursor, {&x, &y, &z, &width, &height, &alpha, &viewMode}) ||
      !ReadBools(cursor, {&show, &drag}) || !cursor.ReadCString(cgName) ||
      !ReadInts(cursor, {&addR, &addG, &addB, &mulR, &mulG, &mulB}))
    return false;
  SetChanged(true);
  return true;
}

bool CGUICheckBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangePos(*this, newX, newY);
}

bool CGUICheckBoxModel::SetFont(const TextFont& newFont) {
  return ChangeFont(*this, newFont);
}

bool CGUICheckBoxModel::SetCGName(std::string_view name) {
  return ChangeCGName(*this, name, cgStates, kCheckBoxSuffixes);
}

void CGUICheckBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height}) maker.WriteInt32(value);
  for (bool value : {show, drag, checked}) maker.WriteBool(value);
  for (int32_t value : {r, g, b}) maker.WriteInt32(value);
  partsengine::WriteTextFontRecord(maker, font);
  maker.WriteInt32(cursorSoundNumber);
  maker.WriteInt32(clickSoundNumber);
  maker.WriteCString(cgName);
  maker.WriteCString(text);
}

bool CGUICheckBoxModel::Load(common::FileImageCursor& cursor) {
  std::string name;
  if (!ReadDelegateIndex(cursor, *this) || !ReadInts(cursor, {&x, &y, &z, &width, &height}) ||
      !ReadBools(cursor, {&show, &drag, &checked}) || !ReadInts(cursor, {&r, &g, &b}) ||
      !partsengine::ReadTextFontRecord(cursor, font) ||
      !ReadInts(cursor, {&cursorSoundNumber, &clickSoundNumber}) || !cursor.ReadCString(name))
    return false;
  SetCGName(name);
  if (!cursor.ReadCString(text)) return false;
  SetChanged(true);
  return true;
}

bool CGUILabelModel::SetPos(int32_t newX, int32_t newY) {
  return ChangePos(*this, newX, newY);
}

bool CGUILabelModel::SetFont(const TextFont& newFont) {
  return ChangeFont(*this, newFont);
}

void CGUILabelModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, alpha}) maker.WriteInt32(value);
  for (bool value : {show, drag, clip}) maker.WriteBool(value);
  maker.WriteCString(text);
  partsengine::WriteTextFontRecord(maker, font);
}

bool CGUILabelModel::Load(common::FileImageCursor& cursor) {
  if (!ReadDelegateIndex(cursor, *this) ||
      !ReadInts(cursor, {&x, &y, &z, &width, &height, &alpha}) ||
      !ReadBools(cursor, {&show, &drag, &clip}) || !cursor.ReadCString(text) ||
      !partsengine::ReadTextFontRecord(cursor, font))
    return false;
  SetChanged(true);
  return true;
}

IGUIModel* MakeGUIModel(int32_t type, int32_t number) {
  switch (type) {
    case kButton:
      return new (std::nothrow) CGUIButtonModel(number);
    case kCGBox:
      return new (std::nothrow) CGUICGBoxModel(number);
    case kCheckBox:
      return new (std::nothrow) CGUICheckBoxModel(number);
    case kLabel:
      return new (std::nothrow) CGUILabelModel(number);
    case kVScrollbar:
      return new (std::nothrow) CGUIVScrollbarModel(number);
    case kHScrollbar:
      return new (std::nothrow) CGUIHScrollbarModel(number);
    case kTextBox:
      return new (std::nothrow) CGUITextBoxModel(number);
    case kListBox:
      return new (std::nothrow) CGUIListBoxModel(number);
    case kComboBox:
      return new (std::nothrow) CGUIComboBoxModel(number);
    case kMultiTextBox:
      return new (std::nothrow) CGUIMultiTextBoxModel(number);
    default:
      // Typed access to the scroll bars, text boxes, list, combo and multi-line boxes
      // (4 to 9) arrives with their models.
      return nullptr;
  }
}

}  // namespace guiengine
