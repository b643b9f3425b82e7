// The "UZOFactory" script library, on the archive slots of the global factory.
#pragma once

#include <cstdint>
#include <span>

#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace uzofactory {

// The library's functions by dispatcher number (app/uzo_factory_library.inc).
enum class UZOFactoryFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "app/uzo_factory_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kUZOFactoryFunctionCount = 9;

// The functions in dispatcher order, and the dispatcher: false past the last
// function; without an argument block or a result word nothing runs.
std::span<const char* const> UZOFactoryFunctionNames();
bool DispatchUZOFactory(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace uzofactory
