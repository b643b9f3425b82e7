// The integer operations the instructions share with the interpreter loop's inline
// forms: two's-complement words whose results are the low 32 bits of the exact
// result, computed on uint32_t so wrapping is defined.
#pragma once

#include <cstdint>

namespace trov3vm::intops {

inline int32_t Wrap(uint32_t value) {
  return static_cast<int32_t>(value);
}
inline uint32_t U(int32_t value) {
  return static_cast<uint32_t>(value);
}

inline int32_t Plus(int32_t a, int32_t b) {
  return Wrap(U(a) + U(b));
}
inline int32_t Minus(int32_t a, int32_t b) {
  return Wrap(U(a) - U(b));
}
inline int32_t Mul(int32_t a, int32_t b) {
  return Wrap(U(a) * U(b));
}
// Truncating division; by 0 gives 0. INT_MIN / -1 overflows in C++ (and traps
// on x86), so it gives INT_MIN, the wrapped quotient.
inline int32_t Div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return Wrap(0u - U(a));
  return a / b;
}
// Remainder with the sign of a; by 0 gives 0, and INT_MIN % -1 gives 0.
inline int32_t Mod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}
inline int32_t And(int32_t a, int32_t b) {
  return a & b;
}
inline int32_t Or(int32_t a, int32_t b) {
  return a | b;
}
inline int32_t Xor(int32_t a, int32_t b) {
  return a ^ b;
}
inline int32_t ShiftLeft(int32_t a, int32_t b) {
  return Wrap(U(a) << (U(b) & 31u));
}
// C++20 defines >> of a negative value as arithmetic.
inline int32_t ShiftRight(int32_t a, int32_t b) {
  return a >> (U(b) & 31u);
}
inline int32_t Less(int32_t a, int32_t b) {
  return a < b ? 1 : 0;
}
inline int32_t Greater(int32_t a, int32_t b) {
  return a > b ? 1 : 0;
}
inline int32_t LessEqual(int32_t a, int32_t b) {
  return a <= b ? 1 : 0;
}
inline int32_t GreaterEqual(int32_t a, int32_t b) {
  return a >= b ? 1 : 0;
}
inline int32_t NotEqual(int32_t a, int32_t b) {
  return a != b ? 1 : 0;
}
inline int32_t Equal(int32_t a, int32_t b) {
  return a == b ? 1 : 0;
}

inline int32_t Negate(int32_t a) {
  return Wrap(0u - U(a));
}
inline int32_t LogicalNot(int32_t a) {
  return a == 0 ? 1 : 0;
}
inline int32_t BitNot(int32_t a) {
  return ~a;
}
inline int32_t ToBool(int32_t a) {
  return a != 0 ? 1 : 0;
}

}  // namespace trov3vm::intops
