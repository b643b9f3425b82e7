// The 36 script libraries built into the runtime, by name. A code image binds a
// built-in library by function name: a declared function gets the dispatcher number
// of its name, so its declaration order does not matter.
#pragma once

#include <span>
#include <string_view>

#include "vm/program/hll.h"

namespace libs {

struct BuiltinLibrary {
  const char* name;
  std::span<const char* const> functionNames;  // in dispatcher order
  trov3vm::HLLDispatchFunction dispatcher;
};

inline constexpr size_t kBuiltinLibraryCount = 36;

// Every built-in library, in the order binding compares their names.
std::span<const BuiltinLibrary> BuiltinLibraries();

// The library of exactly this name (byte for byte); null when it is not built in.
const BuiltinLibrary* FindBuiltinLibrary(std::string_view name);

// Gives one of the built-in libraries its functions and dispatcher (the shell does
// this from its table before a code image is loaded). The names must outlive every
// binding. Refuses a name that is not built in, and functions or a dispatcher for one
// of the libraries accepted without functions. While a library has no dispatcher its
// functions do not bind: nothing could call them.
bool RegisterBuiltinLibrary(std::string_view name, std::span<const char* const> functionNames,
                            trov3vm::HLLDispatchFunction dispatcher);

}  // namespace libs
