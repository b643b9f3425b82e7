// The "PartsEngine" script library: its function names and its dispatcher. Every
// function works on the one parts engine (GetPartsEngine); before its Init, and
// without an engine, a call does nothing and answers its failure value. Part numbers
// below 1 are reported once per call by the parts list; every other refusal reaches
// the script through the result alone. Main thread only.
#pragma once

#include <cstdint>
#include <span>

#include "vm/program/hll.h"

namespace partsengine {

// 173 numbered functions, then one bound by name only: a code image may declare it,
// but its calls answer false.
inline constexpr uint32_t kLastPartsEngineNumber = 172;
inline constexpr size_t kPartsEngineNameCount = 174;

// The library's functions, in dispatcher order (the binder's resolver).
std::span<const char* const> PartsEngineFunctionNames();
// False for a number above 172 (negative ones too) and for the functions not built
// yet. Otherwise runs the function, writes the result word of those that have one
// (bools as 0 or 1) and answers true, whatever the function itself reported.
bool DispatchPartsEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);
// What the binder calls by name index: DispatchPartsEngine, and for the name bound
// without a number (SetPartsFlatSurfaceArea) its handler.
bool DispatchPartsEngineBound(uint32_t index, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace partsengine
