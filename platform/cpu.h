// Processor features, the process's memory use and its environment.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// EDX of CPUID leaf 1; false on a processor (or build) without CPUID or leaf 1.
bool CpuidLeaf1Edx(uint32_t& edx);

// The one switch of the vector fast paths: which instruction set they run on.
// kAvx2 also stands for POPCNT and BMI1, which every AVX2 processor has; kAvx512
// for AVX-512 F, BW and VBMI with GFNI, VPOPCNTDQ and BMI2 (every AVX-512
// processor since Ice Lake and Zen 4); kSse2 is the x86-64 base (other processors take the
// plain loops under that name). Each level includes the ones below it.
enum class SimdLevel { kSse2, kAvx2, kAvx512 };
// The best this processor and its system offer (AVX state saved by the kernel).
SimdLevel BestSimdLevel();
// The level every fast path takes now: the best, unless UseSimdLevel chose another.
SimdLevel ActiveSimdLevel();
// Makes `level` the process's level, never above the best; answers the level taken.
// For comparing paths (tests, benchmarks); meant before the paths run, though a
// path that reads the old level still answers the same.
SimdLevel UseSimdLevel(SimdLevel level);
// Resident set size of this process in bytes; false when it cannot be read.
bool WorkingSetBytes(uint64_t& bytes);
// Physical memory of the machine in bytes; false when it cannot be read.
bool PhysicalMemoryBytes(uint64_t& bytes);
// The environment variable `name` as a decimal count; false when unset or not one.
bool EnvironmentCount(const char* name, uint64_t& value);
// The environment variable `name`; false when unset (an empty value is set).
bool EnvironmentText(const char* name, std::string& value);

}  // namespace platform
