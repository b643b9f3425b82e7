// Processor features (for the pixel paths) and the process's memory use.
#pragma once

#include <cstdint>

namespace common {

// Each answers false when the processor has no CPUID leaf 1. Not cached.
bool HasMMX();
bool HasSSE();
bool HasSSE2();

// The resident set in whole MiB (rounded down); 0 when it cannot be read.
int32_t GetWorkingSetMiB();
int32_t WorkingSetBytesToMiB(uint64_t bytes);

}  // namespace common
