// Writer of "PSR" pass-register files for fixtures and benchmarks: the tag, version 0,
// then the register list (the numbers, then the texts with their NULs) as one packed
// block deflated at level 9, as the PassRegister library writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The entries go in as given: order and duplicates are the caller's (the library
// writes its sets in order, each once). Empty when deflating fails.
std::vector<uint8_t> WritePassRegister(const std::vector<int32_t>& numbers,
                                       const std::vector<std::string>& texts);

}  // namespace tools
