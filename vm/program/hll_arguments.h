// Reading a script library's argument words and writing its result word, the same
// way in every library: ints travel in the low 32 bits, floats as their bits, and
// strings, references and arrays as pointers to their wrappers or slots.
//
// Handlers read the block (IntArg(args, 0)) and write with the Put forms, which
// accept a null result word.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/string_wrapper.h"
#include "vm/program/hll.h"

namespace trov3vm::hll {

inline int32_t IntArg(const HLLArgumentBlock& args, int at) {
  return static_cast<int32_t>(static_cast<uint32_t>(args.words[at]));
}
inline bool BoolArg(const HLLArgumentBlock& args, int at) {
  return IntArg(args, at) != 0;
}
inline float FloatArg(const HLLArgumentBlock& args, int at) {
  return std::bit_cast<float>(static_cast<uint32_t>(args.words[at]));
}
// A ref argument's slot (null when the script passed none).
inline void* RefArg(const HLLArgumentBlock& args, int at) {
  return reinterpret_cast<void*>(args.words[at]);
}
inline IString* StringArg(const HLLArgumentBlock& args, int at) {
  return reinterpret_cast<IString*>(args.words[at]);
}
// The text of a string argument; empty without one.
inline const char* TextArg(const HLLArgumentBlock& args, int at) {
  const IString* text = StringArg(args, at);
  return text != nullptr ? text->Get() : "";
}
// An array argument's wrapper (null when the script passed none).
template <typename Array>
Array* ArrayArg(const HLLArgumentBlock& args, int at) {
  return reinterpret_cast<Array*>(args.words[at]);
}
inline int32_t ReadRef(const void* slot) {
  int32_t value = 0;
  if (slot != nullptr) std::memcpy(&value, slot, sizeof value);
  return value;
}
inline void WriteRef(void* slot, int32_t value) {
  if (slot != nullptr) std::memcpy(slot, &value, sizeof value);
}
// A ref int or ref bool argument's slot gets `value`.
inline void WriteRef(const HLLArgumentBlock& args, int at, int32_t value) {
  WriteRef(RefArg(args, at), value);
}

inline uintptr_t IntResult(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
inline uintptr_t FloatResult(float value) {
  return static_cast<uintptr_t>(std::bit_cast<uint32_t>(value));
}
inline uintptr_t BoolResult(bool value) {
  return value ? 1 : 0;
}

inline void PutInt(uintptr_t* result, int32_t value) {
  if (result != nullptr) *result = IntResult(value);
}
inline void PutFloat(uintptr_t* result, float value) {
  if (result != nullptr) *result = FloatResult(value);
}
inline void PutBool(uintptr_t* result, bool value) {
  if (result != nullptr) *result = BoolResult(value);
}
// A pointer-sized result (an interface or a wrapper the caller takes).
inline void PutWord(uintptr_t* result, uintptr_t value) {
  if (result != nullptr) *result = value;
}

}  // namespace trov3vm::hll
