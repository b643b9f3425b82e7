// The "Math" script library: elementary functions, minimum, maximum, swapping, a
// Bezier point and random numbers from one process-wide 521-word generator.
#pragma once

#include <cstdint>

#include "libs/random521.h"
#include "vm/program/hll.h"

namespace libs {

// The component's create function: the library's generator starts again, seeded
// with 0. Always true.
bool CreateMathLibrary();
// Reseeds the library's generator from the process clock (platform::NowMs, cut to
// 32 bits as a tick count), once per start and reset.
void SetSeedByCurrentTime();
// The library's generator (tests read and compare it).
MathRandomState& MathRandom();
// Registers the 25 function names and the dispatcher under "Math".
bool RegisterMathLibrary();

// The Bezier weight C(n, i) * t^i * (1 - t)^(n - i). The binomial coefficient is
// formed in double, so it stays meaningful far above 13 control points.
float BernsteinWeight(int32_t n, int32_t i, float t);
// The float to int conversion of the engine's processor: NaN and values outside
// the int range give the most negative int.
int32_t TruncateToInt(double value);

}  // namespace libs
