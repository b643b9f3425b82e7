// The "InputString" script library: the script drives the main system's IME text
// input (composition font and position, start and end of input, the result text).
// The text-input object belongs to the main system: it is borrowed, never released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/main_system.h"
#include "common/window_interfaces.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// The component registry's main system, or null while there is none.
using FindMainSystemFunction = IMainSystem* (*)();

// Frees the previous holder and makes an unbound one that finds the main system
// through `findMainSystem`.
bool CreateInputString(FindMainSystemFunction findMainSystem);
void DestroyInputString();

// True at once when bound. Otherwise finds the main system (kept once found) and asks
// it for the text-input object; while either is missing it answers false and the next
// call tries again.
bool GetInputStringInterface();
// The text-input object once bound (GetInputStringInterface), else null: what the
// library's functions drive, for engines that drive it from C++.
IInputString* BoundInputString();

// The library's functions by dispatcher number (libs/input_string_library.inc).
enum class InputStringFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/input_string_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kInputStringFunctionCount = 10;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> InputStringFunctionNames();
bool DispatchInputString(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace libs
