// The "PirraSoundEngine" script library: music, sound effects, the global focus
// and the group numbers, by function number. Sound numbers 1000 to 1255 belong
// to the parts engine's sound pool; a script that uses them shares its slots.
#pragma once

#include <cstdint>
#include <span>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace pirra {

// The library's functions by dispatcher number (sound/sound_engine_library.inc).
enum class PirraSoundEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "sound/sound_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kPirraSoundEngineFunctionCount = 39;

// The names in dispatcher order.
std::span<const char* const> PirraSoundEngineFunctionNames();

// The number of a name, compared byte for byte; -1 for any other name.
int32_t ResolvePirraSoundEngineFunction(const char* name);

// False, calling nothing, past the last function; otherwise the function runs and
// its result (none for SetGlobalFocus) is written. Without an argument block
// nothing runs.
bool DispatchPirraSoundEngine(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace pirra
