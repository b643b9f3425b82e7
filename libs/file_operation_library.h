// The "FileOperation" script library: tests, copies, deletes and dates files,
// creates and deletes folders and lists a folder. It keeps no state. Every path is
// an engine name resolved by platform::Paths(): a name outside the game and save
// folders is refused (one log line) and the function answers false. Deletes remove
// the name asked for, never what a symbolic link there points to; writes go
// through a link only to a target inside those folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// The library's functions by dispatcher number (libs/file_operation_library.inc).
enum class FileOperationFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/file_operation_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kFileOperationFunctionCount = 12;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> FileOperationFunctionNames();
bool DispatchFileOperation(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace libs
