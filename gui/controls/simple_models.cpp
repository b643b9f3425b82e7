/*
 * Moves the settings of the button, CG box, check box and label in and out of the GUI state image,
 * and makes models by control type. Each Save writes its fields one after another and the matching
 * Load reads them back in the same order, so a field added, dropped or moved on one side must
 * change on the other too. A Load writes straight into the model, stops at the first item it
 * cannot read and sets the changed flag itself after the last one. The button and the check box
 * share one record layout through templates and differ only in their list of flags.
 */
#include "gui/controls/simple_models.h"

#include <new>

#include "gui/controls/combobox_model.h"
#include "gui/controls/listbox_model.h"
#include "gui/controls/multitextbox_model.h"
#include "gui/controls/scrollbar_model.h"
#include "gui/controls/textbox_model.h"
#include "gui/message_texts.h"
#include "parts/contents/text_sprite.h"

namespace guiengine {
namespace {

namespace m = messages::gui;

// ORDER: the suffixes follow the models' look order.
constexpr const char* kButtonSuffixes[CGUIButtonModel::kLookCount] = {
    m::kSuffixNormal, m::kSuffixOnCursor, m::kSuffixPressed, m::kSuffixDisabled};
// The three checked looks follow the three unchecked ones in the same order, so a look's index
// plus 3 is its checked counterpart: kLookOnCursor is 1, kLookCheckedOnCursor 4. The array's size
// is fixed by kLookCount, so an entry left out would still compile and leave a null pointer for
// ChangeCGName to append.
constexpr const char* kCheckBoxSuffixes[CGUICheckBoxModel::kLookCount] = {
    m::kSuffixNormal,        m::kSuffixOnCursor,        m::kSuffixPressed,
    m::kSuffixCheckedNormal, m::kSuffixCheckedOnCursor, m::kSuffixCheckedPressed};

// N is deduced from the model's array and from the suffix table together, so a table of another
// size than the model's cgStates does not compile.
template <class Model, size_t N>
bool ChangeCGName(Model& model, std::string_view name, std::string (&states)[N],
                  const char* const (&suffixes)[N]) {
  // The state names are made only on a real change of the base name. A new model's name is empty,
  // so setting an empty name on it leaves its state names empty rather than bare suffixes.
  if (model.cgName == name) return false;
  model.cgName = name;
  for (size_t i = 0; i < N; ++i) states[i] = model.cgName + suffixes[i];
  model.SetChanged(true);
  return true;
}

// The button's and the check box's records: delegate index, x, y, Z, width, height,
// the model's own flags, the colour, the font, the two sound numbers, the CG name (its
// state names made again on loading) and the text.
template <class Model>
void SaveLabelledRecord(const Model& model, std::initializer_list<bool> flags,
                        fileimage::CFileImageMaker& maker) {
  // No field names or lengths are written here, so the order of these lines is the format that
  // LoadLabelledRecord depends on.
  maker.WriteInt32(model.GetDelegateIndex());
  for (int32_t value : {model.x, model.y, model.z, model.width, model.height})
    maker.WriteInt32(value);
  // The flags stand between the height and the colour, in the order the caller lists them.
  for (bool value : flags) maker.WriteBool(value);
  for (int32_t value : {model.r, model.g, model.b}) maker.WriteInt32(value);
  partsengine::WriteTextFontRecord(maker, model.font);
  maker.WriteInt32(model.cursorSoundNumber);
  maker.WriteInt32(model.clickSoundNumber);
  maker.WriteCString(model.cgName);
  maker.WriteCString(model.text);
}

// The flags come as pointers so that one template can fill a different set for each model; the
// list must name them in the order given to SaveLabelledRecord. The || chain runs left to right
// and stops at the first failure, which makes its order the reading order.
template <class Model>
bool LoadLabelledRecord(Model& model, std::initializer_list<bool*> flags,
                        common::FileImageCursor& cursor) {
  // The CG name is read into a local, not into model.cgName: SetCGName compares with the stored
  // name, and would find no change and leave the old state names in place.
  std::string name;
  if (!ReadGUIDelegateIndex(cursor, model) ||
      !ReadGUIInts(cursor, {&model.x, &model.y, &model.z, &model.width, &model.height}) ||
      !ReadGUIBools(cursor, flags) || !ReadGUIInts(cursor, {&model.r, &model.g, &model.b}) ||
      !partsengine::ReadTextFontRecord(cursor, model.font) ||
      !ReadGUIInts(cursor, {&model.cursorSoundNumber, &model.clickSoundNumber}) ||
      !cursor.ReadCString(name))
    return false;
  model.SetCGName(name);
  if (!cursor.ReadCString(model.text)) return false;
  // SetCGName sets the flag only for a different name; this covers a record that changes other
  // fields under the same name.
  model.SetChanged(true);
  return true;
}

}  // namespace

bool CGUIButtonModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUIButtonModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

bool CGUIButtonModel::SetCGName(std::string_view name) {
  return ChangeCGName(*this, name, cgStates, kButtonSuffixes);
}

void CGUIButtonModel::Save(fileimage::CFileImageMaker& maker) const {
  // The looks pointers and the state names are not saved; SetCGName makes the names again on
  // loading.
  SaveLabelledRecord(*this, {show, drag, enable, pixelDecide}, maker);
}

bool CGUIButtonModel::Load(common::FileImageCursor& cursor) {
  return LoadLabelledRecord(*this, {&show, &drag, &enable, &pixelDecide}, cursor);
}

bool CGUICGBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

void CGUICGBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  // Alpha and view mode go in with the geometry, ahead of the two flags.
  for (int32_t value : {x, y, z, width, height, alpha, viewMode}) maker.WriteInt32(value);
  maker.WriteBool(show);
  maker.WriteBool(drag);
  maker.WriteCString(cgName);
  for (int32_t value : {addR, addG, addB, mulR, mulG, mulB}) maker.WriteInt32(value);
}

bool CGUICGBoxModel::Load(common::FileImageCursor& cursor) {
  // Unlike the other records the colours were once read unchecked; a record cut
  // among them is as broken as any other.
  if (!ReadGUIDelegateIndex(cursor, *this) ||
      !ReadGUIInts(cursor, {&x, &y, &z, &width, &height, &alpha, &viewMode}) ||
      !ReadGUIBools(cursor, {&show, &drag}) || !cursor.ReadCString(cgName) ||
      !ReadGUIInts(cursor, {&addR, &addG, &addB, &mulR, &mulG, &mulB}))
    return false;
  SetChanged(true);
  return true;
}

bool CGUICheckBoxModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUICheckBoxModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

bool CGUICheckBoxModel::SetCGName(std::string_view name) {
  return ChangeCGName(*this, name, cgStates, kCheckBoxSuffixes);
}

void CGUICheckBoxModel::Save(fileimage::CFileImageMaker& maker) const {
  // The tick itself is part of the record, as the third flag, where the button has its enable
  // flag.
  SaveLabelledRecord(*this, {show, drag, checked}, maker);
}

bool CGUICheckBoxModel::Load(common::FileImageCursor& cursor) {
  return LoadLabelledRecord(*this, {&show, &drag, &checked}, cursor);
}

bool CGUILabelModel::SetPos(int32_t newX, int32_t newY) {
  return ChangeGUIPos(*this, newX, newY);
}

bool CGUILabelModel::SetFont(const TextFont& newFont) {
  return ChangeGUIFont(*this, newFont);
}

// Here the text comes before the font, the reverse of the button's and check box's order, so the
// shared record functions cannot serve the label.
void CGUILabelModel::Save(fileimage::CFileImageMaker& maker) const {
  maker.WriteInt32(GetDelegateIndex());
  for (int32_t value : {x, y, z, width, height, alpha}) maker.WriteInt32(value);
  for (bool value : {show, drag, clip}) maker.WriteBool(value);
  maker.WriteCString(text);
  partsengine::WriteTextFontRecord(maker, font);
}

bool CGUILabelModel::Load(common::FileImageCursor& cursor) {
  if (!ReadGUIDelegateIndex(cursor, *this) ||
      !ReadGUIInts(cursor, {&x, &y, &z, &width, &height, &alpha}) ||
      !ReadGUIBools(cursor, {&show, &drag, &clip}) || !cursor.ReadCString(text) ||
      !partsengine::ReadTextFontRecord(cursor, font))
    return false;
  SetChanged(true);
  return true;
}

// Null stands for two cases, a type not listed and no memory for the model, so a caller must test
// the result and cannot tell them apart.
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
