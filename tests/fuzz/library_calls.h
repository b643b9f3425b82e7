// Calling a built-in script library's dispatcher straight from a fuzz target, as
// CALLHLL would, with the argument words given in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "libs/builtin_libraries.h"
#include "vm/program/hll.h"

namespace fuzzcalls {

inline uintptr_t Word(int32_t value) {
  return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
inline uintptr_t Word(void* pointer) {
  return reinterpret_cast<uintptr_t>(pointer);
}

// The result word; a function number the library does not know is a fault.
inline uintptr_t Call(const libs::BuiltinLibrary* library, uint32_t number,
                      std::initializer_list<uintptr_t> words) {
  trov3vm::HLLArgumentBlock block;
  size_t i = 0;
  for (uintptr_t w : words) block.words[i++] = w;
  uintptr_t result = 0;
  if (!library->dispatcher(number, &block, &result)) __builtin_trap();
  return result;
}

}  // namespace fuzzcalls
