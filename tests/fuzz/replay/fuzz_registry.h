// The fuzz targets built into one program, found by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace fuzzreg {

using Entry = int (*)(const uint8_t* data, size_t size);

// The target of that name, or null.
Entry Find(std::string_view name);
// Writes every target's name, one a line.
void List(std::FILE* out);

}  // namespace fuzzreg
