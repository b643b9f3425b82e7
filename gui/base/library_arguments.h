// The "GUIEngine" library's handler families, which most of its rows name.
// Every per-control function takes the GUI number first; a number below 1 (or no
// manager) makes a setter do nothing and a getter answer its failure value: 0,
// false, the manager's empty text or its default font. Any other number gets a
// holder and, through typed access, a model of the function's type. Every handler
// answers true.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "common/string_wrapper.h"
#include "gui/base/holders.h"
#include "gui/base/model_fields.h"
#include "vm/program/hll_arguments.h"

namespace guiengine::library {

using trov3vm::HLLArgumentBlock;
using trov3vm::hll::BoolArg;
using trov3vm::hll::FloatArg;
using trov3vm::hll::IntArg;
using trov3vm::hll::PutBool;
using trov3vm::hll::PutFloat;
using trov3vm::hll::PutInt;
using trov3vm::hll::RefArg;
using trov3vm::hll::StringArg;

// What the families need of the one GUI manager; defined with it. The holder of
// the number, made when missing: null for a number below 1 or without a manager.
CGUIModel* FindGUIModel(int32_t number);
// The manager's default text ("" without one) and font (the white one without one).
const char* GUIDefaultText();
TextFont GUIDefaultFont();

// A copy of a string argument's text; none for a null string object.
inline std::optional<std::string> Text(const HLLArgumentBlock& args, int at) {
  const IString* text = StringArg(args, at);
  if (text == nullptr) return std::nullopt;
  return std::string(text->Get());
}

// The typed model of the number (see the header comment); null for a number below 1
// or without a manager.
template <class Model>
Model* ModelOf(int32_t number) {
  CGUIModel* holder = FindGUIModel(number);
  return holder != nullptr ? holder->Get<Model>() : nullptr;
}

// The model and value type of a field, so that a row names only the field.
template <class>
struct FieldOf;
template <class M, class T>
struct FieldOf<T M::*> {
  using Model = M;
  using Value = T;
};

// (number, value): stored, and the model marked changed, only on a real change.
template <auto Field>
bool Set(const HLLArgumentBlock& args, uintptr_t*) {
  using M = typename FieldOf<decltype(Field)>::Model;
  if (M* model = ModelOf<M>(IntArg(args, 0))) {
    if constexpr (std::is_same_v<typename FieldOf<decltype(Field)>::Value, bool>)
      model->Change(model->*Field, BoolArg(args, 1));
    else
      model->Change(model->*Field, IntArg(args, 1));
  }
  return true;
}
// (number): an int field, or a bool one as 0 or 1.
template <auto Field>
bool Get(const HLLArgumentBlock& args, uintptr_t* result) {
  using M = typename FieldOf<decltype(Field)>::Model;
  M* model = ModelOf<M>(IntArg(args, 0));
  if constexpr (std::is_same_v<typename FieldOf<decltype(Field)>::Value, bool>)
    PutBool(result, model != nullptr && model->*Field);
  else
    PutInt(result, model != nullptr ? model->*Field : 0);
  return true;
}
// (number, x, y): both stored when either differs.
template <class M>
bool SetPos(const HLLArgumentBlock& args, uintptr_t*) {
  if (M* model = ModelOf<M>(IntArg(args, 0))) model->SetPos(IntArg(args, 1), IntArg(args, 2));
  return true;
}

// (number, string): nothing at all for a null string object; `set` stores the copy.
template <class M, class Store>
bool SetString(const HLLArgumentBlock& args, Store store) {
  std::optional<std::string> text = Text(args, 1);
  if (!text) return true;
  if (M* model = ModelOf<M>(IntArg(args, 0))) store(*model, *text);
  return true;
}
// A plain Change of the field.
template <auto Field>
bool SetText(const HLLArgumentBlock& args, uintptr_t*) {
  using M = typename FieldOf<decltype(Field)>::Model;
  return SetString<M>(args,
                      [](M& model, const std::string& text) { model.Change(model.*Field, text); });
}
// The model's own SetText (the text boxes cut it to the limit).
template <class M>
bool SetModelText(const HLLArgumentBlock& args, uintptr_t*) {
  return SetString<M>(args, [](M& model, const std::string& text) { model.SetText(text); });
}
// The model's SetCGName, which derives the names its looks need.
template <class M>
bool SetCGName(const HLLArgumentBlock& args, uintptr_t*) {
  return SetString<M>(args, [](M& model, const std::string& name) { model.SetCGName(name); });
}
// (number, written string): nothing at all for a null string object.
template <auto Field>
bool GetText(const HLLArgumentBlock& args, uintptr_t*) {
  using M = typename FieldOf<decltype(Field)>::Model;
  IString* out = StringArg(args, 1);
  if (out == nullptr) return true;
  M* model = ModelOf<M>(IntArg(args, 0));
  out->Set(model != nullptr ? (model->*Field).c_str() : GUIDefaultText());
  return true;
}

// (number, font): colours clamped to 0..255, alphas 255, the whole record compared.
template <class M>
bool SetFont(const HLLArgumentBlock& args, uintptr_t*) {
  if (M* model = ModelOf<M>(IntArg(args, 0)))
    model->SetFont(MakeGUIFont(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4),
                               IntArg(args, 5), FloatArg(args, 6), IntArg(args, 7), IntArg(args, 8),
                               IntArg(args, 9), FloatArg(args, 10)));
  return true;
}
// (number, ten refs in the setter's order); nothing at all unless all ten are there.
void WriteFont(const HLLArgumentBlock& args, const TextFont& font);
template <class M>
bool GetFont(const HLLArgumentBlock& args, uintptr_t*) {
  for (int at = 1; at <= 10; ++at)
    if (RefArg(args, at) == nullptr) return true;
  M* model = ModelOf<M>(IntArg(args, 0));
  WriteFont(args, model != nullptr ? model->font : GUIDefaultFont());
  return true;
}

// (number, length): the text is cut to the new limit.
template <class M>
bool SetMaxTextLength(const HLLArgumentBlock& args, uintptr_t*) {
  if (M* model = ModelOf<M>(IntArg(args, 0))) model->SetMaxTextLength(IntArg(args, 1));
  return true;
}

// The scroll bars' position in units.
template <class M>
bool SetScrollPos(const HLLArgumentBlock& args, uintptr_t*) {
  if (M* model = ModelOf<M>(IntArg(args, 0))) model->SetScrollPosUnits(IntArg(args, 1));
  return true;
}
template <class M>
bool GetScrollPos(const HLLArgumentBlock& args, uintptr_t* result) {
  M* model = ModelOf<M>(IntArg(args, 0));
  PutInt(result, model != nullptr ? model->GetScrollPosUnits() : 0);
  return true;
}

}  // namespace guiengine::library
