// The "GUIEngine" dispatcher's control groups and the argument helpers and property
// families they share. Every per-control function takes the GUI number first; a
// number below 1 (or no manager) makes a setter do nothing and a getter answer its
// failure value: 0, false, the manager's empty text or its default font. Any other
// number gets a holder and, through typed access, a model of the function's type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "common/string_wrapper.h"
#include "gui/gui_engine.h"
#include "gui/gui_models.h"
#include "vm/program/hll_arguments.h"

namespace guiengine::library {

using trov3vm::HLLArgumentBlock;

inline int32_t Int(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::IntArg(&args, at);
}
inline bool Bool(const HLLArgumentBlock& args, int at) {
  return Int(args, at) != 0;
}
inline float Float(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::FloatArg(&args, at);
}
// A copy of a string argument's text; none for a null string object.
inline std::optional<std::string> Text(const HLLArgumentBlock& args, int at) {
  const IString* text = trov3vm::hll::StringArg(&args, at);
  if (text == nullptr) return std::nullopt;
  return std::string(text->Get());
}
// A written string argument (null when the script passed none).
inline IString* OutText(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::StringArg(&args, at);
}
inline void* Ref(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::RefArg(&args, at);
}
inline void PutInt(uintptr_t* result, int32_t value) {
  if (result != nullptr) *result = trov3vm::hll::IntResult(value);
}
inline void PutBool(uintptr_t* result, bool value) {
  if (result != nullptr) *result = trov3vm::hll::BoolResult(value);
}
inline void PutFloat(uintptr_t* result, float value) {
  if (result != nullptr) *result = trov3vm::hll::FloatResult(value);
}

// The typed model of the number (see the header comment); null for a number below 1
// or without a manager.
template <class Model>
Model* ModelOf(int32_t number) {
  CGUIEngine* engine = GetGUIEngine();
  return engine != nullptr ? engine->TypedModel<Model>(number) : nullptr;
}

// The property families: (number, value) setters that store and mark changed only
// on a real change, and (number) getters.
template <class Model, class T>
void SetField(const HLLArgumentBlock& args, T Model::*field) {
  if (Model* model = ModelOf<Model>(Int(args, 0))) {
    if constexpr (std::is_same_v<T, bool>)
      model->Change(model->*field, Bool(args, 1));
    else
      model->Change(model->*field, Int(args, 1));
  }
}
template <class Model>
void GetInt(const HLLArgumentBlock& args, uintptr_t* result, int32_t Model::*field) {
  Model* model = ModelOf<Model>(Int(args, 0));
  PutInt(result, model != nullptr ? model->*field : 0);
}
template <class Model>
void GetBool(const HLLArgumentBlock& args, uintptr_t* result, bool Model::*field) {
  Model* model = ModelOf<Model>(Int(args, 0));
  PutBool(result, model != nullptr && model->*field);
}
// (number, x, y): both stored when either differs.
template <class Model>
void SetPos(const HLLArgumentBlock& args) {
  if (Model* model = ModelOf<Model>(Int(args, 0))) model->SetPos(Int(args, 1), Int(args, 2));
}
// (number, string): nothing at all for a null string object; `set` stores the copy
// (a plain Change, or the model's SetCGName).
template <class Model, class Set>
void SetString(const HLLArgumentBlock& args, Set set) {
  std::optional<std::string> text = Text(args, 1);
  if (!text) return;
  if (Model* model = ModelOf<Model>(Int(args, 0))) set(*model, *text);
}
// (number, written string): nothing at all for a null string object.
template <class Model>
void GetString(const HLLArgumentBlock& args, std::string Model::*field) {
  IString* out = OutText(args, 1);
  if (out == nullptr) return;
  CGUIEngine* engine = GetGUIEngine();
  Model* model = ModelOf<Model>(Int(args, 0));
  if (model != nullptr)
    out->Set((model->*field).c_str());
  else
    out->Set(engine != nullptr ? engine->DefaultText().c_str() : "");
}
// (number, type, size, R, G, B, bold, edge R, edge G, edge B, edge weight): colours
// clamped to 0..255, alphas 255, the whole record compared.
template <class Model>
void SetFont(const HLLArgumentBlock& args) {
  if (Model* model = ModelOf<Model>(Int(args, 0)))
    model->SetFont(MakeGUIFont(Int(args, 1), Int(args, 2), Int(args, 3), Int(args, 4), Int(args, 5),
                               Float(args, 6), Int(args, 7), Int(args, 8), Int(args, 9),
                               Float(args, 10)));
}
// (number, ten refs in the setter's order); nothing at all unless all ten are there.
void WriteFont(const HLLArgumentBlock& args, const TextFont& font);
template <class Model>
void GetFont(const HLLArgumentBlock& args) {
  for (int at = 1; at <= 10; ++at)
    if (Ref(args, at) == nullptr) return;
  CGUIEngine* engine = GetGUIEngine();
  Model* model = ModelOf<Model>(Int(args, 0));
  if (model != nullptr)
    WriteFont(args, model->font);
  else if (engine != nullptr)
    WriteFont(args, engine->DefaultFont());
  else
    WriteFont(args, WhiteGUIFont());
}

// The functions most groups begin with, by `offset` from the group's first number:
// SetPos(number, x, y), SetZ, GetX, GetY, GetZ, SetWidth, SetHeight, GetWidth,
// GetHeight. False past them.
template <class M>
bool CallPlacement(uint32_t offset, const HLLArgumentBlock& args, uintptr_t* result) {
  switch (offset) {
    case 0:
      SetPos<M>(args);
      break;
    case 1:
      SetField(args, &M::z);
      break;
    case 2:
      GetInt(args, result, &M::x);
      break;
    case 3:
      GetInt(args, result, &M::y);
      break;
    case 4:
      GetInt(args, result, &M::z);
      break;
    case 5:
      SetField(args, &M::width);
      break;
    case 6:
      SetField(args, &M::height);
      break;
    case 7:
      GetInt(args, result, &M::width);
      break;
    case 8:
      GetInt(args, result, &M::height);
      break;
    default:
      return false;
  }
  return true;
}

// What the button's and the check box's groups end with, by `offset`: SetR, SetG,
// SetB, GetR, GetG, GetB, SetFontProperty, GetFontProperty, SetOnCursorSoundNumber,
// SetClickSoundNumber, GetOnCursorSoundNumber, GetClickSoundNumber, SetCGName (the
// state names follow), GetCGName (the base name), SetText, GetText.
template <class M>
bool CallLookAndText(uint32_t offset, const HLLArgumentBlock& args, uintptr_t* result) {
  switch (offset) {
    case 0:
      SetField(args, &M::r);
      break;
    case 1:
      SetField(args, &M::g);
      break;
    case 2:
      SetField(args, &M::b);
      break;
    case 3:
      GetInt(args, result, &M::r);
      break;
    case 4:
      GetInt(args, result, &M::g);
      break;
    case 5:
      GetInt(args, result, &M::b);
      break;
    case 6:
      SetFont<M>(args);
      break;
    case 7:
      GetFont<M>(args);
      break;
    case 8:
      SetField(args, &M::cursorSoundNumber);
      break;
    case 9:
      SetField(args, &M::clickSoundNumber);
      break;
    case 10:
      GetInt(args, result, &M::cursorSoundNumber);
      break;
    case 11:
      GetInt(args, result, &M::clickSoundNumber);
      break;
    case 12:
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 13:
      GetString(args, &M::cgName);
      break;
    case 14:
      SetString<M>(args, [](M& model, const std::string& text) { model.Change(model.text, text); });
      break;
    case 15:
      GetString(args, &M::text);
      break;
    default:
      return false;
  }
  return true;
}

// Both text boxes' groups, by `offset`: the placement, SetShow, IsShow,
// SetFontProperty, GetFontProperty, SetText (cut to the limit), GetText,
// SetMaxTextLength (the text is cut to the new limit), GetMaxTextLength, SetSelectR,
// G, B, GetSelectR, G, B, SetCGName (the model derives what names it needs),
// GetCGName.
template <class M>
bool CallTextBoxGroup(uint32_t offset, const HLLArgumentBlock& args, uintptr_t* result) {
  if (CallPlacement<M>(offset, args, result)) return true;
  switch (offset) {
    case 9:
      SetField(args, &M::show);
      break;
    case 10:
      GetBool(args, result, &M::show);
      break;
    case 11:
      SetFont<M>(args);
      break;
    case 12:
      GetFont<M>(args);
      break;
    case 13:
      SetString<M>(args, [](M& model, const std::string& text) { model.SetText(text); });
      break;
    case 14:
      GetString(args, &M::text);
      break;
    case 15:
      if (M* model = ModelOf<M>(Int(args, 0))) model->SetMaxTextLength(Int(args, 1));
      break;
    case 16:
      GetInt(args, result, &M::maxLength);
      break;
    case 17:
      SetField(args, &M::selectR);
      break;
    case 18:
      SetField(args, &M::selectG);
      break;
    case 19:
      SetField(args, &M::selectB);
      break;
    case 20:
      GetInt(args, result, &M::selectR);
      break;
    case 21:
      GetInt(args, result, &M::selectG);
      break;
    case 22:
      GetInt(args, result, &M::selectB);
      break;
    case 23:
      SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
      break;
    case 24:
      GetString(args, &M::cgName);
      break;
    default:
      return false;
  }
  return true;
}

// Functions 0 to 21.
bool CallCore(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 22 to 54.
bool CallButton(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 55 to 85.
bool CallCGBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 86 to 116.
bool CallCheckBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 117 to 137.
bool CallLabel(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 138 to 168.
bool CallVScrollbar(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 169 to 199.
bool CallHScrollbar(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 200 to 224.
bool CallTextBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 225 to 255.
bool CallListBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 256 to 276.
bool CallComboBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 277 to 301.
bool CallMultiTextBox(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);
// Functions 302 and 303.
bool CallSave(uint32_t number, const HLLArgumentBlock& args, uintptr_t* result);

}  // namespace guiengine::library
