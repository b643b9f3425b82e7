// The "MainEXFile" script library: 45 functions, one to one onto the game's
// definition object (formats/definition/main_ex_file.h), which the shell loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace mainex {

// The library's functions by dispatcher number (app/main_ex_file_library.inc).
enum class MainEXFileFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "app/main_ex_file_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kMainEXFileFunctionCount = 45;

// The function names in dispatcher order.
std::span<const char* const> MainEXFileFunctionNames();
// The function's number; -1 for a name the library does not have.
int32_t ResolveMainEXFileFunction(std::string_view name);
// False past the last function. Without the definition object every query
// answers its failure value (ReloadDebugEXFile still answers true).
bool DispatchMainEXFile(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace mainex
