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
