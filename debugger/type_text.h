// Script type codes as the source debugger writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace debugger {

// "int", "array@float", "ref string", "ref array@" + a name...: `named` stands for
// a struct, and for a functype or a delegate too when `namesEveryKind`. Nothing for
// a code that names no type.
std::optional<std::string> TypeText(int32_t type, std::string_view named, bool namesEveryKind);

}  // namespace debugger
