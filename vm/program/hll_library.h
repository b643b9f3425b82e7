// A script library as one list. Each library keeps its functions in a list file
// beside it ("<library>.inc"), one row per function in dispatcher order:
//
//   ZORNA_HLL_FUNCTION(Name, Handler)  // the script signature
//
// Name is the function's script name, spelled as the code image spells it, and
// the member of the library's enum of numbers; Handler is the C++ function that
// runs it. Two rows may share a handler (SwapF runs Swap). The library generates
// its enum, its handler declarations, its name table and its handler table from
// the list with the row shapes below, so a function is found by its name and never
// by counting, a row without a handler fails to link, and its count is asserted:
//
//   enum class MathFunction : uint32_t {
//   #define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
//   #include "libs/math_library.inc"
//   #undef ZORNA_HLL_FUNCTION
//   };
//
// and ZORNA_HLL_DECLARE_ROW, ZORNA_HLL_NAME_ROW, ZORNA_HLL_HANDLER_ROW the same way
// for the declarations and the two tables (libs/math_library.cpp shows all four).
#pragma once

#include <cstdint>
#include <iterator>
#include <span>

#include "vm/program/hll.h"

namespace trov3vm::hll {

// Runs one library function. Returns whether the call was answered (the
// dispatcher's answer); the result word is written through the hll_arguments.h
// writers, which accept a null result.
using Handler = bool (*)(const HLLArgumentBlock& args, uintptr_t* result);

// The library's dispatcher: the handler of row `number`; false past the last row.
// A call without an argument block reads zero words.
template <const auto& kHandlers>
bool DispatchTable(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kHandlers)) return false;
  static const HLLArgumentBlock kNoArguments{};
  return kHandlers[number](args != nullptr ? *args : kNoArguments, result);
}

}  // namespace trov3vm::hll

#define ZORNA_HLL_ENUM_ROW(Name, Handler) Name,
#define ZORNA_HLL_NAME_ROW(Name, Handler) #Name,
#define ZORNA_HLL_HANDLER_ROW(Name, Handler) &Handler,
#define ZORNA_HLL_DECLARE_ROW(Name, Handler) \
  bool Handler(const ::trov3vm::HLLArgumentBlock& args, uintptr_t* result);
