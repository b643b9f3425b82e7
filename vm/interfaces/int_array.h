// Script int arrays as plain word lists: what the libraries that keep their state
// images or lists in the script's arrays read and write.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "vm/interfaces/vm_data_interfaces.h"

namespace trov3vm {

// Every element of an int array; a missing array, a null element or no elements
// (unless `emptyIsFine`) is false. `stop` (may be empty) is asked before each
// megabyte of elements: once it answers true the read gives up, false.
bool ReadIntArray(IVMArray* array, std::vector<int32_t>& values, bool emptyIsFine,
                  const std::function<bool()>& stop = {});
// Allocates one dimension of the values' count and stores them; an empty list
// frees the array.
bool WriteIntArray(IVMArray* array, std::span<const int32_t> values);

}  // namespace trov3vm
