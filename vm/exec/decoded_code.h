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

#include <cstdint>
#include <span>
#include <vector>

#include "vm/program/opcodes.h"
#include "vm/program/script_program.h"
#include "vm/program/value_types.h"

namespace trov3vm {

// The operators of the fused families, with the intops function that computes
// each (vm/exec/instructions/int_arith.h).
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

// Every fused form, as F(name). "L" below is PUSH_LOCALPAGE; a, b, p, m, k are
// PUSH operands and t a jump target:
//   LOCAL_LOAD                  L, PUSH a, REF                       → local[a]
//   LOCAL_REFPAIR               L, PUSH a                            → page, a
//   LOCAL_LOAD_PUSH             L, PUSH a, REF, PUSH k               → local[a], k
//   LOCAL_MEMBER_LOAD           L, PUSH p, REF, PUSH m, REF          → local[p].[m]
//   ASSIGN_POP                  ASSIGN, POP
//   LOCAL_<cmp>_IMM_IF[N]Z      L, PUSH a, REF, PUSH k, cmp, IFZ/IFNZ t
//   <cmp>_IMM_IF[N]Z            PUSH k, cmp, IFZ/IFNZ t
//   <cmp>_IF[N]Z                cmp, IFZ/IFNZ t
//   LOCAL_<op>_IMM              L, PUSH a, REF, PUSH k, op           → local[a] op k
//   <op>_IMM                    PUSH k, op
//   LOCAL_<opA>_LOCAL           L, PUSH a, L, PUSH b, REF, opA, POP  local[a] op= local[b]
//   LOCAL_MEMBER_<opA>_IMM      L, PUSH p, REF, PUSH m, PUSH k, opA, POP
//   LOCAL_<opA>_IMM             L, PUSH a, PUSH k, opA, POP          local[a] op= k
//   <opA>_POP                   opA, POP
#define ZORNA_FUSED_COMPARE_FORMS(name, fn) \
  F(LOCAL_##name##_IMM_IFZ)                 \
  F(LOCAL_##name##_IMM_IFNZ)                \
  F(name##_IMM_IFZ)                         \
  F(name##_IMM_IFNZ)                        \
  F(name##_IFZ)                             \
  F(name##_IFNZ)
#define ZORNA_FUSED_BINARY_FORMS(name, fn) \
  F(LOCAL_##name##_IMM)                    \
  F(name##_IMM)
#define ZORNA_FUSED_ASSIGN_FORMS(name, fn) \
  F(LOCAL_##name##_LOCAL)                  \
  F(LOCAL_MEMBER_##name##_IMM)             \
  F(LOCAL_##name##_IMM)                    \
  F(name##_POP)
#define ZORNA_FUSED_FORMS                         \
  F(LOCAL_LOAD)                                   \
  F(LOCAL_REFPAIR)                                \
  F(LOCAL_LOAD_PUSH)                              \
  F(LOCAL_MEMBER_LOAD)                            \
  F(ASSIGN_POP)                                   \
  ZORNA_FUSED_COMPARES(ZORNA_FUSED_COMPARE_FORMS) \
  ZORNA_FUSED_BINARIES(ZORNA_FUSED_BINARY_FORMS)  \
  ZORNA_FUSED_ASSIGNS(ZORNA_FUSED_ASSIGN_FORMS)

enum DispatchNumber : uint16_t {
  kFirstFused = kOpcodeCount,
#define F(name) FUSED_##name,
  kFusedBefore = kFirstFused - 1,
  ZORNA_FUSED_FORMS
#undef F
      kFusedEnd,
  // Opcodes above 255 (undefined, or the padding after the code): the table
  // path reports them.
  kDispatchAbove255 = kFusedEnd,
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

// Every fused form, longest first within each leading opcode.
std::span<const FusedForm> FusedForms();
const FusedForm& GetFusedForm(uint32_t number);  // number in [kFirstFused, kFusedEnd)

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
  // `code` is `size` bytes followed by `padding` bytes (0xFF).
  void Build(const uint8_t* code, uint32_t size, uint32_t padding, const CScriptProgram& program,
             bool fuse);
  const uint16_t* Numbers() const { return numbers_.data(); }
  void DropCallTemplates() { templates_.clear(); }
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
};

}  // namespace trov3vm
