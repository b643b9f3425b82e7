#include "libs/math_library.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "libs/builtin_libraries.h"
#include "platform/clock.h"
#include "vm/interfaces/vm_data_interfaces.h"
#include "vm/program/hll_arguments.h"

namespace libs {

namespace {

using namespace trov3vm::hll;

using trov3vm::HLLArgumentBlock;

// ORDER: the dispatcher numbers.
constexpr const char* kFunctionNames[] = {
    "Cos",
    "Sin",
    "Tan",
    "Sqrt",
    "Asin",
    "Acos",
    "Atan",
    "Atan2",
    "Abs",
    "AbsF",
    "Pow",
    "SetSeed",
    "SetSeedByCurrentTime",
    "Rand",
    "RandF",
    "Min",
    "MinF",
    "Max",
    "MaxF",
    "Swap",
    "SwapF",
    "Log",
    "Log10",
    "Ceil",
    "BezierCurve",
};

// The single-precision pi of the engine, as a double.
constexpr double kPi = 3.1415927410125732;

MathRandomState g_mathRandom = [] {
  MathRandomState state;
  SeedRandom521(0, state);
  return state;
}();

IVMArray2* ArrayArg(const HLLArgumentBlock* args, int at) {
  return reinterpret_cast<IVMArray2*>(args->words[at]);
}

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

// BezierCurve(array@int xs, array@int ys, int count, float t, ref int x, ref int y)
bool BezierCurve(const HLLArgumentBlock* args) {
  IVMArray2* xs = ArrayArg(args, 0);
  IVMArray2* ys = ArrayArg(args, 1);
  const int32_t count = IntArg(args, 2);
  const float t = FloatArg(args, 3);
  if (ElementCount(xs) < count || ElementCount(ys) < count) return false;
  const int32_t n = count - 1;
  float sx = 0.0f, sy = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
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

bool Dispatch(uint32_t number, HLLArgumentBlock* args, uintptr_t* result) {
  if (number >= std::size(kFunctionNames)) return false;
  if (args == nullptr || result == nullptr) return true;
  switch (number) {
    case 0:  // float Cos(float degrees)
      *result = FloatResult(std::cos(Radians(FloatArg(args, 0))));
      break;
    case 1:  // float Sin(float degrees)
      *result = FloatResult(std::sin(Radians(FloatArg(args, 0))));
      break;
    case 2:  // float Tan(float degrees)
      *result = FloatResult(std::tan(Radians(FloatArg(args, 0))));
      break;
    case 3:  // float Sqrt(float)
      *result = FloatResult(std::sqrt(static_cast<double>(FloatArg(args, 0))));
      break;
    case 4:  // float Asin(float)
      *result = FloatResult(std::asin(static_cast<double>(FloatArg(args, 0))));
      break;
    case 5:  // float Acos(float)
      *result = FloatResult(std::acos(static_cast<double>(FloatArg(args, 0))));
      break;
    case 6:  // float Atan(float)
      *result = FloatResult(std::atan(static_cast<double>(FloatArg(args, 0))));
      break;
    case 7:  // float Atan2(float y, float x)
      *result = FloatResult(std::atan2(static_cast<double>(FloatArg(args, 0)),
                                       static_cast<double>(FloatArg(args, 1))));
      break;
    case 8: {  // int Abs(int): the most negative int comes back unchanged
      const uint32_t value = static_cast<uint32_t>(IntArg(args, 0));
      *result = IntArg(args, 0) < 0 ? static_cast<uint32_t>(0u - value) : value;
      break;
    }
    case 9: {  // float AbsF(float)
      const float value = FloatArg(args, 0);
      *result = FloatResult(value < 0 ? -value : value);
      break;
    }
    case 10:  // float Pow(float x, float y)
      *result = FloatResult(
          std::pow(static_cast<double>(FloatArg(args, 0)), static_cast<double>(FloatArg(args, 1))));
      break;
    case 11:  // void SetSeed(int seed)
      SeedRandom521(static_cast<uint32_t>(IntArg(args, 0)), g_mathRandom);
      break;
    case 12:  // void SetSeedByCurrentTime()
      SetSeedByCurrentTime();
      break;
    case 13:  // int Rand(): 0 to 2147483647
      *result = NextRandom521(g_mathRandom) & 0x7FFFFFFFu;
      break;
    case 14:  // float RandF(): word * 2^-32, nearest single; words near 2^32 give 1.0
      *result = FloatResult(std::ldexp(static_cast<double>(NextRandom521(g_mathRandom)), -32));
      break;
    case 15: {  // int Min(int a, int b)
      const int32_t a = IntArg(args, 0), b = IntArg(args, 1);
      *result = IntResult(a < b ? a : b);
      break;
    }
    case 16: {  // float MinF(float a, float b): b when either is NaN
      const float a = FloatArg(args, 0), b = FloatArg(args, 1);
      *result = FloatResult(b > a ? a : b);
      break;
    }
    case 17: {  // int Max(int a, int b)
      const int32_t a = IntArg(args, 0), b = IntArg(args, 1);
      *result = IntResult(a > b ? a : b);
      break;
    }
    case 18: {  // float MaxF(float a, float b): b when either is NaN
      const float a = FloatArg(args, 0), b = FloatArg(args, 1);
      *result = FloatResult(b < a ? a : b);
      break;
    }
    case 19:  // void Swap(ref int a, ref int b)
    case 20:  // void SwapF(ref float a, ref float b): the same 32-bit words
      SwapWords(RefArg(args, 0), RefArg(args, 1));
      break;
    case 21:  // float Log(float)
      *result = FloatResult(std::log(static_cast<double>(FloatArg(args, 0))));
      break;
    case 22:  // float Log10(float)
      *result = FloatResult(std::log10(static_cast<double>(FloatArg(args, 0))));
      break;
    case 23:  // int Ceil(float)
      *result = IntResult(TruncateToInt(std::ceil(static_cast<double>(FloatArg(args, 0)))));
      break;
    case 24:  // bool BezierCurve(...)
      *result = BezierCurve(args) ? 1 : 0;
      break;
  }
  return true;
}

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

bool RegisterMathLibrary() {
  return RegisterBuiltinLibrary("Math", kFunctionNames, &Dispatch);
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
