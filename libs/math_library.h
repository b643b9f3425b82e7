// The "Math" script library: elementary functions, minimum, maximum, swapping, a
// Bezier point and random numbers from one process-wide 521-word generator.
#pragma once

#include <cstdint>
#include <span>

#include "libs/random521.h"
#include "vm/program/hll.h"
#include "vm/program/hll_library.h"

namespace libs {

// The component's create function: the library's generator starts again, seeded
// with 0. Always true.
bool CreateMathLibrary();
// Reseeds the library's generator from the process clock (platform::NowMs, cut to
// 32 bits as a tick count), once per start and reset.
void SetSeedByCurrentTime();
// The library's generator (tests read and compare it).
MathRandomState& MathRandom();
// The library's functions by dispatcher number (libs/math_library.inc).
enum class MathFunction : uint32_t {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_ENUM_ROW
#include "libs/math_library.inc"
#undef ZORNA_HLL_FUNCTION
};
inline constexpr size_t kMathFunctionCount = 25;

// The function names in dispatcher order, and the dispatcher.
std::span<const char* const> MathFunctionNames();
bool DispatchMath(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result);

// The Bezier weight C(n, i) * t^i * (1 - t)^(n - i). The binomial coefficient is
// formed in double, so it stays meaningful far above 13 control points.
float BernsteinWeight(int32_t n, int32_t i, float t);
// The float to int conversion of the engine's processor: NaN and values outside
// the int range give the most negative int.
int32_t TruncateToInt(double value);

}  // namespace libs
