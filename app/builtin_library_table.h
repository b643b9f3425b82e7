// The shell's one table of script libraries: every library built into the runtime,
// with its function names and dispatcher, in the order the binder compares the
// names (libs/builtin_libraries.h). The libraries accepted without functions have
// rows without them. zorna-tool reads the same table.
#pragma once

#include <span>

#include "libs/builtin_libraries.h"

namespace trov0 {

// The rows in the binder's order.
std::span<const libs::BuiltinLibrary> BuiltinLibraryTable();

// Gives every built-in library its row: before a code image is loaded, at each
// start and reset. False when a row is out of the binder's order or the binder
// refuses it.
bool RegisterBuiltinLibraries();

}  // namespace trov0
