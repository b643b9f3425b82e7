// Processor features, the process's memory use and its environment.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// EDX of CPUID leaf 1; false on a processor (or build) without CPUID or leaf 1.
bool CpuidLeaf1Edx(uint32_t& edx);
// Resident set size of this process in bytes; false when it cannot be read.
bool WorkingSetBytes(uint64_t& bytes);
// Physical memory of the machine in bytes; false when it cannot be read.
bool PhysicalMemoryBytes(uint64_t& bytes);
// The environment variable `name` as a decimal count; false when unset or not one.
bool EnvironmentCount(const char* name, uint64_t& value);
// The environment variable `name`; false when unset (an empty value is set).
bool EnvironmentText(const char* name, std::string& value);

}  // namespace platform
