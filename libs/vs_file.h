// The "VSFile" script library: one sequential binary "VSF" file at a time, written
// whole at Close or read whole at open, each value behind a one-byte type tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace vsfile {

// Frees the previous state, if any (writing a file still open for writing), and
// makes a closed one.
bool CreateVSFile();
// Closes (writing a file still open for writing) and frees the state.
void DestroyVSFile();

// The library's functions by dispatcher number (libs/vs_file.inc).
enum class VSFileFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/vs_file.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kVSFileFunctionCount = 11;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> VSFileFunctionNames();
bool DispatchVSFile(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace vsfile
