// How a "HarroEngine" function's body meets the dispatcher. A body is a plain C++
// function of the script's parameters in declaration order:
//
//   script type        body parameter
//   int                int32_t
//   float              float
//   bool               bool (any non-zero word is true)
//   string             std::string (a copy; no string, or one without text, is empty)
//   ref int, ref float RefInt, RefFloat (nothing is stored unless Set is called)
//   ref string         RefString
//   ref array@...      IVMArray*
//
// and its return type is the script's result: bool, int32_t, float, or void (the
// result word is left as it was). A body lives in any file of engine3d/script/ and
// is declared in that file's header; the library's list names it in its row and
// BodyEntry<&Body> decodes the row's argument words for it. The body of a function
// that needs a plug-in starts with the plug-in lookup of plugin_lookup.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "common/string_wrapper.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace harroengine::script {

// A script variable's 32-bit word behind a reference argument.
template <class T>
class Ref {
 public:
  explicit Ref(void* slot) : slot_(slot) {}
  void Set(T value) const {
    if (slot_ != nullptr) std::memcpy(slot_, &value, sizeof value);
  }
  // False for a call without the variable.
  explicit operator bool() const { return slot_ != nullptr; }

 private:
  void* slot_;
};
using RefInt = Ref<int32_t>;
using RefFloat = Ref<float>;

class RefString {
 public:
  explicit RefString(IString* target) : target_(target) {}
  void Set(const std::string& text) const {
    if (target_ != nullptr) target_->Set(text.c_str());
  }

 private:
  IString* target_;
};

namespace body {

using trov3vm::HLLArgumentBlock;

template <class T>
T Read(const HLLArgumentBlock& args, int at);
template <>
inline int32_t Read<int32_t>(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::IntArg(args, at);
}
template <>
inline float Read<float>(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::FloatArg(args, at);
}
template <>
inline bool Read<bool>(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::BoolArg(args, at);
}
template <>
inline std::string Read<std::string>(const HLLArgumentBlock& args, int at) {
  const IString* text = trov3vm::hll::StringArg(args, at);
  const char* bytes = text != nullptr ? text->Get() : nullptr;
  return bytes != nullptr ? std::string(bytes) : std::string();
}
template <>
inline RefInt Read<RefInt>(const HLLArgumentBlock& args, int at) {
  return RefInt(trov3vm::hll::RefArg(args, at));
}
template <>
inline RefFloat Read<RefFloat>(const HLLArgumentBlock& args, int at) {
  return RefFloat(trov3vm::hll::RefArg(args, at));
}
template <>
inline RefString Read<RefString>(const HLLArgumentBlock& args, int at) {
  return RefString(trov3vm::hll::StringArg(args, at));
}
template <>
inline IVMArray* Read<IVMArray*>(const HLLArgumentBlock& args, int at) {
  return trov3vm::hll::ArrayArg<IVMArray>(args, at);
}

inline void Put(uintptr_t* result, bool value) {
  trov3vm::hll::PutBool(result, value);
}
inline void Put(uintptr_t* result, int32_t value) {
  trov3vm::hll::PutInt(result, value);
}
inline void Put(uintptr_t* result, float value) {
  trov3vm::hll::PutFloat(result, value);
}

template <auto Body, class R, class... A, size_t... I>
inline void Run(R (*)(A...), const HLLArgumentBlock& args, uintptr_t* result,
                std::index_sequence<I...>) {
  static_assert(sizeof...(A) <= trov3vm::kMaxLibraryArguments);
  if constexpr (std::is_void_v<R>) {
    Body(Read<std::decay_t<A>>(args, static_cast<int>(I))...);
  } else {
    Put(result, Body(Read<std::decay_t<A>>(args, static_cast<int>(I))...));
  }
}

template <class R, class... A>
constexpr size_t Arity(R (*)(A...)) {
  return sizeof...(A);
}

}  // namespace body

// The dispatcher's entry of one body: its words decoded, its result stored; the call
// is always answered.
template <auto Body>
bool BodyEntry(const trov3vm::HLLArgumentBlock& args, uintptr_t* result) {
  body::Run<Body>(Body, args, result, std::make_index_sequence<body::Arity(Body)>{});
  return true;
}

}  // namespace harroengine::script
