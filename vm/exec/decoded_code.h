// The code as the interpreter loop reads it: one dispatch number per byte offset of
// the loaded code, made when the code image loads.
//
// Plain instructions keep their opcode. Common plain sequences become fused
// instructions: the number at the sequence's first byte names the fused form,
// and every other offset keeps its plain opcode. A fused instruction reads its
// operands from the plain sequence's own bytes and moves IP past the whole
// sequence, so offsets are the code's own: errors, GetIP, the step debugger,
// breakpoints and resume saves all see the original code, and IP may stop
// (single steps) or resume (saves) inside a sequence, which then runs plain.
//
// A fused sequence never spans a jump target, a switch target or a function
// entry. An image whose instructions do not decode end to end, or that jumps
// into the middle of an instruction, is left entirely plain.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "vm/program/opcodes.h"
#include "vm/program/script_program.h"
#include "vm/program/value_types.h"

namespace trov3vm {

// The forms themselves are the rows of fused_forms.inc. The interpreter writes
// one body per family, for these operators, with the intops function that
// computes each (vm/exec/instructions/int_arith.h); a row without its body, or a
// body without its row, does not compile.
#define ZORNA_FUSED_COMPARES(X) \
  X(LT, Less)                   \
  X(GT, Greater)                \
  X(LTE, LessEqual)             \
  X(GTE, GreaterEqual)          \
  X(NE, NotEqual)               \
  X(EQ, Equal)
#define ZORNA_FUSED_ARITHMETIC(X) \
  X(PLUS, Plus)                   \
  X(MINUS, Minus)                 \
  X(MUL, Mul)                     \
  X(DIV, Div)                     \
  X(MOD, Mod)                     \
  X(AND, And)                     \
  X(OR, Or)                       \
  X(XOR, Xor)                     \
  X(LSHIFT, ShiftLeft)            \
  X(RSHIFT, ShiftRight)
#define ZORNA_FUSED_BINARIES(X) ZORNA_FUSED_ARITHMETIC(X) ZORNA_FUSED_COMPARES(X)
// The operators whose forms also run on into a call (LOCAL_<op>_IMM_CALL) or a
// return (<op>_RETURN, LOCAL_<op>_LOCAL_RETURN): the arguments and results that
// recursion computes.
#define ZORNA_FUSED_CALL_OPERATORS(X) \
  X(PLUS, Plus)                       \
  X(MINUS, Minus)
#define ZORNA_FUSED_ASSIGNS(X) \
  X(PLUSA, Plus)               \
  X(MINUSA, Minus)             \
  X(MULA, Mul)                 \
  X(DIVA, Div)                 \
  X(MODA, Mod)                 \
  X(ANDA, And)                 \
  X(ORA, Or)                   \
  X(XORA, Xor)                 \
  X(LSHIFTA, ShiftLeft)        \
  X(RSHIFTA, ShiftRight)

enum DispatchNumber : uint16_t {
  kFirstFused = kOpcodeCount,
  kFusedBefore = kFirstFused - 1,
#define ZORNA_FUSED(name, length, ...) FUSED_##name,
#include "vm/exec/fused_forms.inc"
#undef ZORNA_FUSED
  kFusedEnd,
  // Opcodes above 255 (undefined, or the padding after the code): the table
  // path reports them.
  kDispatchAbove255 = kFusedEnd,
  // A breakpoint: the debugger is called, then the plain instruction runs.
  kDispatchTrap,
  kDispatchCount,
};

// A fused form and the plain sequence it stands for.
struct FusedForm {
  uint16_t number = 0;  // its DispatchNumber
  const char* name = "";
  uint8_t length = 0;        // bytes of the plain sequence
  uint8_t count = 0;         // its plain instructions
  uint16_t opcodes[8] = {};  // the plain opcodes, `count` of them
};

namespace fused_detail {
// The plain opcodes by their bare names, as the rows of fused_forms.inc write them.
namespace plain {
#define ZORNA_OPCODE(number, name, kinds, effect) inline constexpr uint16_t name = number;
#include "vm/program/opcode_list.inc"
}  // namespace plain

constexpr FusedForm MakeForm(uint16_t number, const char* name, uint8_t length,
                             std::initializer_list<uint16_t> opcodes) {
  FusedForm form{number, name, length, 0, {}};
  for (const uint16_t opcode : opcodes) form.opcodes[form.count++] = opcode;
  return form;
}

inline constexpr std::array<FusedForm, kFusedEnd - kFirstFused> kForms = [] {
  using namespace plain;
  return std::array<FusedForm, kFusedEnd - kFirstFused>{{
#define ZORNA_FUSED(name, length, ...) MakeForm(FUSED_##name, #name, length, {__VA_ARGS__}),
#include "vm/exec/fused_forms.inc"
#undef ZORNA_FUSED
  }};
}();

constexpr bool LengthsAreThePlainOnes() {
  for (const FusedForm& form : kForms) {
    uint32_t length = 0;
    for (uint32_t k = 0; k < form.count; ++k) length += InstructionLength(form.opcodes[k]);
    if (form.count < 2 || form.count > 8 || length != form.length) return false;
  }
  return true;
}
static_assert(LengthsAreThePlainOnes(),
              "a row of fused_forms.inc gives a length that is not its plain sequence's");
}  // namespace fused_detail

// Every fused form, longest first within each leading opcode.
std::span<const FusedForm> FusedForms();
// number in [kFirstFused, kFusedEnd)
constexpr const FusedForm& GetFusedForm(uint32_t number) {
  return fused_detail::kForms[number - kFirstFused];
}
// The longest fused sequence, in bytes.
inline constexpr uint32_t kMaxFusedLength = [] {
  uint32_t longest = 0;
  for (const FusedForm& form : fused_detail::kForms)
    longest = std::max<uint32_t>(longest, form.length);
  return longest;
}();

// Bytes of what a dispatch number runs: a plain instruction or a fused sequence.
constexpr uint32_t DispatchLength(uint32_t number) {
  return number < kFirstFused ? InstructionLength(number)
         : number < kFusedEnd ? GetFusedForm(number).length
                              : 0;
}

// What a call needs of a function, checked once at load: the cheap call path
// takes only functions whose slots all hold plain values.
struct CallTemplate {
  int32_t address = 0;
  uint32_t slots = 0;
  uint32_t arguments = 0;
  bool plain = false;
};

class DecodedCode {
 public:
  // `code` is `size` bytes followed by `padding` bytes (0xFF). `stop`, when given, is
  // asked every so many bytes of each pass: answering true gives the build up (false),
  // the code then not fit to run.
  bool Build(const uint8_t* code, uint32_t size, uint32_t padding, const CScriptProgram& program,
             bool fuse, const std::function<bool()>& stop = {});
  const uint16_t* Numbers() const { return numbers_.data(); }
  void DropCallTemplates() { templates_.clear(); }
  // Breakpoint traps: each offset inside the code dispatches as kDispatchTrap, and
  // a fused sequence that covers one runs plain, so it stops there too. The traps
  // set before are taken back first; an empty list leaves the code as built.
  void SetTraps(const uint8_t* code, uint32_t size, std::span<const uint32_t> offsets);
  // The fused sequences made, for tests and the dumper.
  uint32_t FusedCount() const { return fusedCount_; }
  // Null for a function number without a template.
  const CallTemplate* Template(int32_t function) const {
    return static_cast<uint32_t>(function) < templates_.size()
               ? &templates_[static_cast<size_t>(function)]
               : nullptr;
  }

 private:
  std::vector<uint16_t> numbers_;
  std::vector<CallTemplate> templates_;
  uint32_t fusedCount_ = 0;
  struct Replaced {
    uint32_t at = 0;
    uint16_t number = 0;  // as built
  };
  std::vector<Replaced> replaced_;  // by the traps, in the order made
};

}  // namespace trov3vm
