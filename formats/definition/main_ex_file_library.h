// The "MainEXFile" script library: 45 functions, one to one onto the game's
// definition object (main_ex_file.h). The shell registers the names and the
// dispatcher with the binder; this folder never knows the binding.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"

namespace mainex {

// In dispatcher order: a function's number is its position here.
std::span<const char* const> MainEXFileFunctionNames();
// The function's number; -1 for a name the library does not have.
int32_t ResolveMainEXFileFunction(std::string_view name);
// False for a number outside 0 to 44. Without the definition object every query
// answers its failure value (ReloadDebugEXFile still answers true).
bool DispatchMainEXFile(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace mainex
