// The "HarroEngine" script library: its 299 functions (engine3d/script/
// harro_engine_library.inc) and its dispatcher. Every function finds its view through
// the one CApp's plug-in slots, read afresh on each call. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace harroengine {

// The library's functions by dispatcher number.
enum class HarroEngineFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "engine3d/script/harro_engine_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kHarroEngineFunctionCount = 299;

// All names, in dispatcher order.
std::span<const char* const> HarroEngineFunctionNames();
// The number of the function of exactly this name (byte for byte), -1 for any other.
int32_t ResolveHarroEngineFunction(std::string_view name);
// The entry the dispatcher runs for each number; names that share a behaviour share
// an entry.
std::span<const trov3vm::hll::Handler> HarroEngineEntries();
// False past the last function, the result word untouched. Otherwise runs the
// function (a call without an argument block reads zero words), writes the result
// word of those that have one (bools as 0 or 1, floats as their bits) and answers
// true, whatever the function itself answered.
bool DispatchHarroEngineFunction(uint32_t number, trov3vm::HLLArgumentBlock* args,
                                 uintptr_t* result);

}  // namespace harroengine
