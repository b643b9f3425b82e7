// What the button and the check box share beside the fields of every model: CG state
// names made from one base name, and one record layout in the GUI state image.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/file_image.h"
#include "gui/base/model_fields.h"
#include "parts/contents/text_sprite.h"

namespace guiengine {

template <class Model, size_t N>
bool ChangeGUICGStates(Model& model, std::string_view name, std::string (&states)[N],
                       const char* const (&suffixes)[N]) {
  if (model.cgName == name) return false;
  model.cgName = name;
  for (size_t i = 0; i < N; ++i) states[i] = model.cgName + suffixes[i];
  model.SetChanged(true);
  return true;
}

// The record: delegate index, x, y, Z, width, height, the model's own flags, the
// colour, the font, the two sound numbers, the CG name (its state names made again on
// loading) and the text.
template <class Model>
void SaveGUILabelledRecord(const Model& model, std::initializer_list<bool> flags,
                           fileimage::CFileImageMaker& maker) {
  maker.WriteInt32(model.GetDelegateIndex());
  for (int32_t value : {model.x, model.y, model.z, model.width, model.height})
    maker.WriteInt32(value);
  for (bool value : flags) maker.WriteBool(value);
  for (int32_t value : {model.r, model.g, model.b}) maker.WriteInt32(value);
  partsengine::WriteTextFontRecord(maker, model.font);
  maker.WriteInt32(model.cursorSoundNumber);
  maker.WriteInt32(model.clickSoundNumber);
  maker.WriteCString(model.cgName);
  maker.WriteCString(model.text);
}

template <class Model>
bool LoadGUILabelledRecord(Model& model, std::initializer_list<bool*> flags,
                           common::FileImageCursor& cursor) {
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
  model.SetChanged(true);
  return true;
}

}  // namespace guiengine
