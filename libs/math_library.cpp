#include "libs/math_library.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "platform/clock.h"
#include "vm/exec/vm_interfaces.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace libs {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

#define ZORNA_HLL_FUNCTION ZORNA_HLL_DECLARE_ROW
#include "libs/math_library.inc"
#undef ZORNA_HLL_FUNCTION

constexpr const char* kMathFunctionNames[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_NAME_ROW
#include "libs/math_library.inc"
#undef ZORNA_HLL_FUNCTION
};
static_assert(std::size(kMathFunctionNames) == kMathFunctionCount);

// The single-precision pi of the engine, as a double.
constexpr double kPi = 3.1415927410125732;

MathRandomState g_mathRandom = [] {
  MathRandomState state;
  SeedRandom521(0, state);
  return state;
}();

// Script variables are 32-bit words in their pages; they are read and written
// by copy, as the page gives no alignment promise.
int32_t LoadWord(const void* at) {
  int32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
void StoreWord(void* at, int32_t value) {
  std::memcpy(at, &value, sizeof value);
}

void SwapWords(void* a, void* b) {
  if (a == nullptr || b == nullptr) return;
  const int32_t first = LoadWord(a);
  StoreWord(a, LoadWord(b));
  StoreWord(b, first);
}

// Degrees to radians as the engine does: the product with its single pi is cut
// to single precision first, so Cos(90) is not exactly 0.
double Radians(float degrees) {
  return static_cast<double>(static_cast<float>(static_cast<double>(degrees) * kPi)) / 180.0;
}

// t^e by repeated squaring in single precision; e = 0 gives 1.
float PowerBySquaring(float base, int32_t e) {
  float result = 1.0f;
  for (; e > 0; e >>= 1) {
    if (e & 1) result *= base;
    base *= base;
  }
  return result;
}

int32_t ElementCount(IVMArray2* array) {
  return array != nullptr ? array->GetNumof() : 0;
}

// A curve asks whether the process is ending at its first point, then once in a stride
// of points that take about this many steps of their weights (a point's weight takes
// up to half the count): a stride of points alone would let a curve of millions hold
// the end, and an ask at every point cost a short curve more than the ask saves.
constexpr int64_t kCurveStepsPerEndAsk = int64_t{1} << 17;

// BezierCurve(array@int xs, array@int ys, int count, float t, ref int x, ref int y)
bool BezierPoint(const HLLArgumentBlock& args) {
  auto* xs = ArrayArg<IVMArray2>(args, 0);
  auto* ys = ArrayArg<IVMArray2>(args, 1);
  const int32_t count = IntArg(args, 2);
  const float t = FloatArg(args, 3);
  if (ElementCount(xs) < count || ElementCount(ys) < count) return false;
  const int32_t n = count - 1;
  float sx = 0.0f, sy = 0.0f;
  const auto stride = std::bit_floor(
      static_cast<uint32_t>(std::max<int64_t>(1, kCurveStepsPerEndAsk / std::max(count, 1))));
  const auto askMask = static_cast<int32_t>(stride - 1);
  for (int32_t i = 0; i < count; ++i) {
    if ((i & askMask) == 0 && trov3vm::StopScriptCallIfEnding()) return false;
    const void* px = xs->GetAt(i);
    const void* py = ys->GetAt(i);
    if (px == nullptr || py == nullptr) return false;
    const float w = BernsteinWeight(n, i, t);
    sx += static_cast<float>(LoadWord(px)) * w;
    sy += static_cast<float>(LoadWord(py)) * w;
  }
  void* x = RefArg(args, 4);
  void* y = RefArg(args, 5);
  if (x != nullptr) StoreWord(x, TruncateToInt(sx));
  if (y != nullptr) StoreWord(y, TruncateToInt(sy));
  return true;
}

float Degrees(const HLLArgumentBlock& args) {
  return FloatArg(args, 0);
}
double Real(const HLLArgumentBlock& args, int at) {
  return static_cast<double>(FloatArg(args, at));
}

bool Cos(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::cos(Radians(Degrees(args)))));
  return true;
}
bool Sin(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::sin(Radians(Degrees(args)))));
  return true;
}
bool Tan(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::tan(Radians(Degrees(args)))));
  return true;
}
bool Sqrt(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::sqrt(Real(args, 0))));
  return true;
}
bool Asin(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::asin(Real(args, 0))));
  return true;
}
bool Acos(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::acos(Real(args, 0))));
  return true;
}
bool Atan(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::atan(Real(args, 0))));
  return true;
}
bool Atan2(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::atan2(Real(args, 0), Real(args, 1))));
  return true;
}
// The most negative int comes back unchanged.
bool Abs(const HLLArgumentBlock& args, uintptr_t* result) {
  const int32_t value = IntArg(args, 0);
  const uint32_t bits = static_cast<uint32_t>(value);
  PutInt(result, static_cast<int32_t>(value < 0 ? 0u - bits : bits));
  return true;
}
bool AbsF(const HLLArgumentBlock& args, uintptr_t* result) {
  const float value = FloatArg(args, 0);
  PutFloat(result, value < 0 ? -value : value);
  return true;
}
bool Pow(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::pow(Real(args, 0), Real(args, 1))));
  return true;
}
bool SetSeed(const HLLArgumentBlock& args, uintptr_t*) {
  SeedRandom521(static_cast<uint32_t>(IntArg(args, 0)), g_mathRandom);
  return true;
}
bool SeedByClock(const HLLArgumentBlock&, uintptr_t*) {
  SetSeedByCurrentTime();
  return true;
}
// 0 to 2147483647.
bool Rand(const HLLArgumentBlock&, uintptr_t* result) {
  PutInt(result, static_cast<int32_t>(NextRandom521(g_mathRandom) & 0x7FFFFFFFu));
  return true;
}
// word * 2^-32, nearest single; words near 2^32 give 1.0.
bool RandF(const HLLArgumentBlock&, uintptr_t* result) {
  PutFloat(result,
           static_cast<float>(std::ldexp(static_cast<double>(NextRandom521(g_mathRandom)), -32)));
  return true;
}
bool Min(const HLLArgumentBlock& args, uintptr_t* result) {
  const int32_t a = IntArg(args, 0), b = IntArg(args, 1);
  PutInt(result, a < b ? a : b);
  return true;
}
// b when either is NaN.
bool MinF(const HLLArgumentBlock& args, uintptr_t* result) {
  const float a = FloatArg(args, 0), b = FloatArg(args, 1);
  PutFloat(result, b > a ? a : b);
  return true;
}
bool Max(const HLLArgumentBlock& args, uintptr_t* result) {
  const int32_t a = IntArg(args, 0), b = IntArg(args, 1);
  PutInt(result, a > b ? a : b);
  return true;
}
// b when either is NaN.
bool MaxF(const HLLArgumentBlock& args, uintptr_t* result) {
  const float a = FloatArg(args, 0), b = FloatArg(args, 1);
  PutFloat(result, b < a ? a : b);
  return true;
}
// Swap and SwapF exchange the same 32-bit words.
bool Swap(const HLLArgumentBlock& args, uintptr_t*) {
  SwapWords(RefArg(args, 0), RefArg(args, 1));
  return true;
}
bool Log(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::log(Real(args, 0))));
  return true;
}
bool Log10(const HLLArgumentBlock& args, uintptr_t* result) {
  PutFloat(result, static_cast<float>(std::log10(Real(args, 0))));
  return true;
}
bool Ceil(const HLLArgumentBlock& args, uintptr_t* result) {
  PutInt(result, TruncateToInt(std::ceil(Real(args, 0))));
  return true;
}
bool BezierCurve(const HLLArgumentBlock& args, uintptr_t* result) {
  PutBool(result, BezierPoint(args));
  return true;
}

constexpr trov3vm::hll::Handler kMathHandlers[] = {
#define ZORNA_HLL_FUNCTION ZORNA_HLL_HANDLER_ROW
#include "libs/math_library.inc"
#undef ZORNA_HLL_FUNCTION
};

}  // namespace

bool CreateMathLibrary() {
  g_mathRandom = MathRandomState{};
  SeedRandom521(0, g_mathRandom);
  return true;
}

void SetSeedByCurrentTime() {
  // A tick count: the low 32 bits of the millisecond clock.
  SeedRandom521(static_cast<uint32_t>(platform::NowMs()), g_mathRandom);
}

MathRandomState& MathRandom() {
  return g_mathRandom;
}

std::span<const char* const> MathFunctionNames() {
  return kMathFunctionNames;
}

bool DispatchMath(uint32_t number, trov3vm::HLLArgumentBlock* args, uintptr_t* result) {
  return trov3vm::hll::DispatchTable<kMathHandlers>(number, args, result);
}

float BernsteinWeight(int32_t n, int32_t i, float t) {
  if (i < 0 || i > n) return 0.0f;
  // C(n, i) as a running product: exact while it fits a double's mantissa and
  // finite up to about a thousand points, where 32-bit factorials overflowed at 13.
  const int32_t k = i < n - i ? i : n - i;
  double binomial = 1.0;
  for (int32_t j = 1; j <= k; ++j) binomial = binomial * (n - k + j) / j;
  const float ti = PowerBySquaring(t, i);
  const float rest = PowerBySquaring(1.0f - t, n - i);
  const double weight = static_cast<double>(rest) * (binomial * static_cast<double>(ti));
  // A weight that is not a number (an infinite coefficient times a vanished
  // power) adds nothing.
  return std::isnan(weight) ? 0.0f : static_cast<float>(weight);
}

int32_t TruncateToInt(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace libs
