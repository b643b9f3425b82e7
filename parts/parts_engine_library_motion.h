// Functions 130 to 152 of the "PartsEngine" library: motions, their clock and the
// sounds of part states.
#pragma once

#include <cstdint>

#include "vm/program/hll_arguments.h"

namespace partsengine::library {

// False for a number outside 130 to 152.
bool CallMotion(uint32_t number, const trov3vm::HLLArgumentBlock& args, uintptr_t* result);

}  // namespace partsengine::library
