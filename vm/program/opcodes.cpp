#include "vm/program/opcodes.h"

#include <array>

namespace trov3vm {
namespace {

constexpr std::array<OpcodeInfo, kOpcodeCount> BuildTable() {
  std::array<OpcodeInfo, kOpcodeCount> table{};
  for (auto& e : table) e = OpcodeInfo{{}, -1, {}, {}};
#define ZORNA_OPCODE(number, name, kinds, effect) \
  table[number] =                                 \
      OpcodeInfo{#name, static_cast<int>(std::string_view(kinds).size()), kinds, effect};
#include "vm/program/opcode_list.inc"
  return table;
}

constexpr auto kTable = BuildTable();

// The list must stay dense and in order: a gap or a duplicate breaks the build.
constexpr bool ListIsOrdered() {
  int expected = 0;
  bool ok = true;
#define ZORNA_OPCODE(number, name, kinds, effect) ok = ok && (number == expected++);
#define ZORNA_UNDEFINED(number) ok = ok && (number == expected++);
#include "vm/program/opcode_list.inc"
  return ok && expected == kOpcodeCount;
}
static_assert(ListIsOrdered(), "opcode_list.inc must list 0..255 in order");

const OpcodeInfo kUndefined{{}, -1, {}, {}};

}  // namespace

const OpcodeInfo& GetOpcodeInfo(uint32_t opcode) {
  return opcode < kOpcodeCount ? kTable[opcode] : kUndefined;
}

int FindOpcode(std::string_view name) {
  if (name.empty()) return -1;
  for (int i = 0; i < kOpcodeCount; ++i)
    if (kTable[i].name == name) return i;
  return -1;
}

}  // namespace trov3vm
