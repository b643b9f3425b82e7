// The "OutputLog" script library: named log tabs in the log viewer's store
// (debugger/log_store.h), addressed by index. It keeps no data; with no log store
// every function does nothing (Create answers -1, the others false).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace dplogviewer {

// A file name a script may save a tab under: relative, inside the log folder. No
// leading separator, drive letter, empty, "." or ".." component.
bool IsLogFileName(std::string_view name);

// The library's functions by dispatcher number (debugger/output_log_library.inc).
enum class OutputLogFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "debugger/output_log_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kOutputLogFunctionCount = 6;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> OutputLogFunctionNames();
bool DispatchOutputLog(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace dplogviewer
