// The "PirraSoundEngine" script library: music, sound effects, the global focus
// and the group numbers, by function number. Sound numbers 1000 to 1255 belong
// to the parts engine's sound pool; a script that uses them shares its slots.
#pragma once

#include <cstdint>
#include <span>

#include "vm/program/hll.h"

namespace pirra {

// The 39 names in dispatcher order.
std::span<const char* const> PirraSoundEngineFunctionNames();

// The number of a name, compared byte for byte; -1 for any other name.
int32_t ResolvePirraSoundEngineFunction(const char* name);

// False, calling nothing, for a number above 38; otherwise the function runs and
// its result (none for SetGlobalFocus) is written.
bool DispatchPirraSoundEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace pirra
