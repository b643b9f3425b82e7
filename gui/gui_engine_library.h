// The "GUIEngine" script library: the names of its 304 functions and its
// dispatcher. Every function works on the one GUI manager (GetGUIEngine); without
// one a call does nothing and answers its failure value. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"

namespace guiengine {

inline constexpr uint32_t kLastGUIEngineNumber = 303;
inline constexpr size_t kGUIEngineNameCount = 304;

// All 304 names, in dispatcher order.
std::span<const char* const> GUIEngineFunctionNames();
// The number of the function of exactly this name (byte for byte), -1 for any other.
int32_t ResolveGUIEngineFunction(std::string_view name);
// False for a number above 303 (negative ones too). Otherwise runs the function, writes the result
// word of those that have one (bools as 0 or 1, the float as its bits) and answers true, whatever
// the function itself did.
bool DispatchGUIEngineFunction(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);
// Gives the built-in library "GUIEngine" its names and dispatcher.
bool RegisterGUIEngineLibrary();

}  // namespace guiengine
