// Processor features and the process's memory use.
#pragma once

#include <cstdint>

namespace platform {

// EDX of CPUID leaf 1; false on a processor (or build) without CPUID or leaf 1.
bool CpuidLeaf1Edx(uint32_t& edx);
// Resident set size of this process in bytes; false when it cannot be read.
bool WorkingSetBytes(uint64_t& bytes);

}  // namespace platform
