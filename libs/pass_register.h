// The "PassRegister" script library: sets of numbers and texts a script marks as
// passed, each register bound to its own "PSR" file under the save folder. Every
// change is written at once; a register is read lazily, on its first use after its
// file name was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "common/main_system.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace passregister {

// Frees the previous table, if any, and makes an empty one. The main system gives
// the save folder (IZududPath) and the start-up file's SaveFolder (ITrov0Ini2); it
// must outlive the table. Without it no register has a path. A load or a change asks
// `stop` (empty: the script's VM, trov3vm::StopScriptCallIfEnding) every 65,536
// entries and every megabyte packed or unpacked: once it answers true a load gives up
// with the register not loaded, and a change with its file as it was and the change
// taken back (false).
bool CreatePassRegister(IMainSystem* mainSystem, std::function<bool()> stop = {});
// Frees every register; nothing is written.
void DestroyPassRegister();

// The library's functions by dispatcher number (libs/pass_register.inc).
enum class PassRegisterFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/pass_register.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kPassRegisterFunctionCount = 8;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> PassRegisterFunctionNames();
bool DispatchPassRegister(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

}  // namespace passregister
