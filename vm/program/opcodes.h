// Opcode numbers and the instruction table's facts (name, operand words, stack effect).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace trov3vm {

enum Opcode : uint16_t {
#define ZORNA_OPCODE(number, name, kinds, effect) OP_##name = number,
#include "vm/program/opcode_list.inc"
};

inline constexpr int kOpcodeCount = 256;

struct OpcodeInfo {
  std::string_view name;    // empty for an undefined opcode
  int operands;             // number of 32-bit operand words; -1 when undefined
  std::string_view kinds;   // one letter per operand word, see opcode_list.inc
  std::string_view effect;  // the stack effect, see opcode_list.inc
};

namespace opcode_detail {
inline constexpr std::array<uint8_t, kOpcodeCount> kLengths = [] {
  std::array<uint8_t, kOpcodeCount> lengths{};
#define ZORNA_OPCODE(number, name, kinds, effect) lengths[number] = 2 + 4 * (sizeof(kinds) - 1);
#include "vm/program/opcode_list.inc"
  return lengths;
}();
}  // namespace opcode_detail

// Bytes of an instruction: the opcode and its operand words; 0 for an undefined
// opcode (and one above 255).
constexpr uint32_t InstructionLength(uint32_t opcode) {
  return opcode < kOpcodeCount ? opcode_detail::kLengths[opcode] : 0;
}

// Facts about an opcode; undefined numbers (and numbers above 255) give an empty name.
const OpcodeInfo& GetOpcodeInfo(uint32_t opcode);
// The opcode of a name, exact and case-sensitive; -1 when none.
int FindOpcode(std::string_view name);

}  // namespace trov3vm
