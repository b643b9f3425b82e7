// Float instructions: IEEE 754 singles held as raw 32-bit words.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/instructions/variable_ops.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

// FTOS prints into 256 bytes. The widest single is 39 integer digits; with a sign
// and the point, 200 decimals always fit, and more could not.
constexpr int kFtosBufferSize = 256;
constexpr int kFtosMaxDigits = 200;
static_assert(1 + 39 + 1 + kFtosMaxDigits < kFtosBufferSize);
constexpr int kFtosDefaultDigits = 6;  // what "%f" prints

float F(int32_t word) {
  return std::bit_cast<float>(word);
}
int32_t W(float value) {
  return std::bit_cast<int32_t>(value);
}

int32_t Plus(int32_t a, int32_t b) {
  return W(F(a) + F(b));
}
int32_t Minus(int32_t a, int32_t b) {
  return W(F(a) - F(b));
}
int32_t Mul(int32_t a, int32_t b) {
  return W(F(a) * F(b));
}
// A zero divisor of either sign gives +0.0; a NaN divisor divides.
int32_t Div(int32_t a, int32_t b) {
  return F(b) == 0.0f ? W(0.0f) : W(F(a) / F(b));
}
int32_t Assign(int32_t, int32_t b) {
  return b;
}

// C++ comparisons already give the IEEE answers: false with a NaN, except !=.
int32_t Less(int32_t a, int32_t b) {
  return F(a) < F(b) ? 1 : 0;
}
int32_t Greater(int32_t a, int32_t b) {
  return F(a) > F(b) ? 1 : 0;
}
int32_t LessEqual(int32_t a, int32_t b) {
  return F(a) <= F(b) ? 1 : 0;
}
int32_t GreaterEqual(int32_t a, int32_t b) {
  return F(a) >= F(b) ? 1 : 0;
}
int32_t NotEqual(int32_t a, int32_t b) {
  return F(a) != F(b) ? 1 : 0;
}
int32_t Equal(int32_t a, int32_t b) {
  return F(a) == F(b) ? 1 : 0;
}

// Truncation toward zero. A float-to-int conversion out of range is undefined,
// so NaN and everything whose truncation leaves the int range give INT_MIN.
int32_t FloatToInt(float value) {
  const double d = value;
  if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

template <int32_t (*Op)(int32_t, int32_t)>
void Binary(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  s[0] = Op(s[0], s[1]);
  vm.DropOperands(1);
}

// "%f" for -1; "%.<digits>f" otherwise. Printed with to_chars, which ignores the
// locale (a desktop toolkit may set one that writes a decimal comma). Other
// negative counts print like "%f"; counts too wide for the buffer are clamped.
std::string FormatFloat(float value, int32_t digits) {
  const int precision = digits < 0 ? kFtosDefaultDigits : std::min(digits, kFtosMaxDigits);
  char text[kFtosBufferSize];
  const std::to_chars_result result = std::to_chars(
      text, text + sizeof text, static_cast<double>(value), std::chars_format::fixed, precision);
  if (result.ec != std::errc()) return {};
  return std::string(text, result.ptr);
}

// The function the name names when it fits functype `functype`; 0, the null
// function, for any other name.
int32_t FunctionForName(const CScriptProgram& program, std::string_view name, int32_t functype) {
  int32_t number = 0;
  if (!program.FindFunction(name, number)) return 0;
  const FunctionRecord* function = program.GetFunction(static_cast<uint32_t>(number));
  if (function == nullptr || functype < 0 ||
      static_cast<size_t>(functype) >= program.functypes.size()) {
    return 0;
  }
  return FunctionSignatureEquals(program.functypes[static_cast<size_t>(functype)], *function)
             ? number
             : 0;
}

}  // namespace

void Exec_F_PUSH(CTolvaVM& vm) {
  vm.Push(vm.FetchOperand());
}

// Only the sign bit flips: +0.0 becomes -0.0.
void Exec_F_NEG(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(1);
  if (s != nullptr) s[0] = static_cast<int32_t>(static_cast<uint32_t>(s[0]) ^ 0x80000000u);
}

void Exec_FTOI(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(1);
  if (s != nullptr) s[0] = FloatToInt(F(s[0]));
}

// Rounds to nearest, ties to even (the default rounding mode).
void Exec_ITOF(CTolvaVM& vm) {
  int32_t* s = vm.StackOperands(1);
  if (s != nullptr) s[0] = W(static_cast<float>(s[0]));
}

void Exec_F_PLUS(CTolvaVM& vm) {
  Binary<Plus>(vm);
}
void Exec_F_MINUS(CTolvaVM& vm) {
  Binary<Minus>(vm);
}
void Exec_F_MUL(CTolvaVM& vm) {
  Binary<Mul>(vm);
}
void Exec_F_DIV(CTolvaVM& vm) {
  Binary<Div>(vm);
}

void Exec_F_LT(CTolvaVM& vm) {
  Binary<Less>(vm);
}
void Exec_F_GT(CTolvaVM& vm) {
  Binary<Greater>(vm);
}
void Exec_F_LTE(CTolvaVM& vm) {
  Binary<LessEqual>(vm);
}
void Exec_F_GTE(CTolvaVM& vm) {
  Binary<GreaterEqual>(vm);
}
void Exec_F_NE(CTolvaVM& vm) {
  Binary<NotEqual>(vm);
}
void Exec_F_EQ(CTolvaVM& vm) {
  Binary<Equal>(vm);
}

void Exec_F_ASSIGN(CTolvaVM& vm) {
  CompoundAssign(vm, "F_ASSIGN", Assign);
}
void Exec_F_PLUSA(CTolvaVM& vm) {
  CompoundAssign(vm, "F_PLUSA", Plus);
}
void Exec_F_MINUSA(CTolvaVM& vm) {
  CompoundAssign(vm, "F_MINUSA", Minus);
}
void Exec_F_MULA(CTolvaVM& vm) {
  CompoundAssign(vm, "F_MULA", Mul);
}
void Exec_F_DIVA(CTolvaVM& vm) {
  CompoundAssign(vm, "F_DIVA", Div);
}

// a, digits -> a new temporary string.
void Exec_FTOS(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(2);
  if (s == nullptr) return;
  const float value = F(s[0]);
  const int32_t digits = s[1];
  vm.DropOperands(2);
  const int32_t page = vm.Memory().NewStringPage(FormatFloat(value, digits));
  if (page < 0) {
    vm.ReportInstructionError("FTOS", kStringPageFailed);
    return;
  }
  vm.Push(page);
}

// page, slot, s, functype -> s: stores the function that s names, or 0. The string
// stays on the stack as the expression's value.
void Exec_FT_ASSIGNS(CTolvaVM& vm) {
  const int32_t* s = vm.StackOperands(4);
  if (s == nullptr) return;
  const int32_t page = s[0];
  const int32_t slot = s[1];
  const int32_t name = s[2];
  const int32_t functype = s[3];
  vm.DropOperands(4);
  const VMPage* namePage = vm.Memory().GetPage(name);
  if (namePage == nullptr) {
    vm.ReportVMError(kNamePageMissing, name);
    return;
  }
  const int32_t function = FunctionForName(vm.Program(), namePage->GetString(), functype);
  if (!vm.Memory().SetSlotValue(page, static_cast<uint32_t>(slot), function)) {
    vm.ReportInstructionError("FT_ASSIGNS", kObjectRangeError, page, slot);
    return;
  }
  vm.Push(name);
}

}  // namespace trov3vm
