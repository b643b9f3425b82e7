// The "PartsEngine" script library: its function names and its dispatcher. Every
// function works on the one parts engine (GetPartsEngine); before its Init, and
// without an engine, a call does nothing and answers its failure value. Part numbers
// below 1 are reported once per call by the parts list; every other refusal reaches
// the script through the result alone. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace partsengine {

// The library's functions by dispatcher number (parts/parts_engine_library.inc); the
// last one is bound by name only.
enum class PartsEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#define ZORNA_HLL_NAME_ONLY_FUNCTION ZORNA_HLL_ENUM_ROW
#include "parts/parts_engine_library.inc"
#undef ZORNA_HLL_NAME_ONLY_FUNCTION
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kPartsEngineFunctionCount = 174;

// The library's functions, in dispatcher order (the binder's resolver).
std::span<const char* const> PartsEngineFunctionNames();
// False for a number past the numbered functions (negative ones too, and the name
// bound without a number) and for a call without an argument block. Otherwise runs
// the function, writes the result word of those that have one (bools as 0 or 1) and
// answers true, whatever the function itself reported; the save functions answer
// false without the engine object.
bool DispatchPartsEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);
// What the binder calls by name index: DispatchPartsEngine, and for the name bound
// without a number (SetPartsFlatSurfaceArea) its handler.
bool DispatchPartsEngineBound(uint32_t index, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace partsengine
