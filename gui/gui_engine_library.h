// The "GUIEngine" script library: the names of its 304 functions and its
// dispatcher. Every function works on the one GUI manager (GetGUIEngine); without
// one a call does nothing and answers its failure value. The functions of the groups
// listed as built bind and run; the others keep their numbers but neither bind nor
// run yet. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vm/program/hll.h"

namespace guiengine {

inline constexpr uint32_t kLastGUIEngineNumber = 303;
inline constexpr size_t kGUIEngineNameCount = 304;
inline constexpr uint32_t kLastBuiltGUIEngineNumber = 137;

// The groups that run, by first and last number (the groups land out of order).
struct GUIEngineNumberRange {
  uint32_t first, last;
};
inline constexpr GUIEngineNumberRange kBuiltGUIEngineRanges[] = {
    {0, kLastBuiltGUIEngineNumber}, {138, 199}, {200, 224}, {225, 276}, {277, 301}, {302, 303}};
constexpr bool IsBuiltGUIEngineNumber(uint32_t number) {
  for (const GUIEngineNumberRange& range : kBuiltGUIEngineRanges)
    if (number >= range.first && number <= range.last) return true;
  return false;
}

// All 304 names, in dispatcher order.
std::span<const char* const> GUIEngineFunctionNames();
// The names the binder may bind, in dispatcher order: those of functions not built
// yet are left empty so that no declaration binds to them.
std::span<const char* const> GUIEngineBoundNames();
// The number of the function of exactly this name (byte for byte), -1 for any other.
int32_t ResolveGUIEngineFunction(std::string_view name);
// False for a number above 303 (negative ones too) and for the functions not built
// yet. Otherwise runs the function, writes the result word of those that have one
// (bools as 0 or 1, the float as its bits) and answers true, whatever the function
// itself did.
bool DispatchGUIEngineFunction(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);
// Gives the built-in library "GUIEngine" its names and dispatcher.
bool RegisterGUIEngineLibrary();

}  // namespace guiengine
