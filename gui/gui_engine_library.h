// The "GUIEngine" script library: its 304 functions (gui/gui_engine_library.inc)
// and its dispatcher. Every function works on the one GUI manager (GetGUIEngine);
// without one a call does nothing and answers its failure value. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace guiengine {

// The library's functions by dispatcher number.
enum class GUIEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "gui/gui_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kGUIEngineFunctionCount = 304;

// All names, in dispatcher order.
std::span<const char* const> GUIEngineFunctionNames();
// The number of the function of exactly this name (byte for byte), -1 for any other.
int32_t ResolveGUIEngineFunction(std::string_view name);
// False past the last function and for a call without an argument block. Otherwise
// runs the function, writes the result word of those that have one (bools as 0 or
// 1, the float as its bits) and answers true, whatever the function itself did.
bool DispatchGUIEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace guiengine
