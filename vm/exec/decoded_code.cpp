#include "vm/exec/decoded_code.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace trov3vm {
namespace {

constexpr uint16_t L = OP_PUSH_LOCALPAGE;

// Bytes of a plain instruction: the opcode and its operand words.
uint32_t InstructionLength(uint32_t opcode) {
  const int operands = GetOpcodeInfo(opcode).operands;
  return 2 + 4 * static_cast<uint32_t>(operands < 0 ? 0 : operands);
}

FusedForm MakeForm(uint16_t number, const char* name, std::initializer_list<uint16_t> opcodes) {
  FusedForm form;
  form.number = number;
  form.name = name;
  uint32_t length = 0;
  for (const uint16_t opcode : opcodes) {
    form.opcodes[form.count++] = opcode;
    length += InstructionLength(opcode);
  }
  form.length = static_cast<uint8_t>(length);
  return form;
}

std::vector<FusedForm> BuildForms() {
  std::vector<FusedForm> forms;
  const auto add = [&forms](uint16_t number, const char* name,
                            std::initializer_list<uint16_t> opcodes) {
    forms.push_back(MakeForm(number, name, opcodes));
  };
  add(FUSED_LOCAL_LOAD, "LOCAL_LOAD", {L, OP_PUSH, OP_REF});
  add(FUSED_LOCAL_REFPAIR, "LOCAL_REFPAIR", {L, OP_PUSH});
  add(FUSED_LOCAL_LOAD_PUSH, "LOCAL_LOAD_PUSH", {L, OP_PUSH, OP_REF, OP_PUSH});
  add(FUSED_LOCAL_MEMBER_LOAD, "LOCAL_MEMBER_LOAD", {L, OP_PUSH, OP_REF, OP_PUSH, OP_REF});
  add(FUSED_ASSIGN_POP, "ASSIGN_POP", {OP_ASSIGN, OP_POP});
#define COMPARE(name, fn)                                                         \
  add(FUSED_LOCAL_##name##_IMM_IFZ, "LOCAL_" #name "_IMM_IFZ",                    \
      {L, OP_PUSH, OP_REF, OP_PUSH, OP_##name, OP_IFZ});                          \
  add(FUSED_LOCAL_##name##_IMM_IFNZ, "LOCAL_" #name "_IMM_IFNZ",                  \
      {L, OP_PUSH, OP_REF, OP_PUSH, OP_##name, OP_IFNZ});                         \
  add(FUSED_##name##_IMM_IFZ, #name "_IMM_IFZ", {OP_PUSH, OP_##name, OP_IFZ});    \
  add(FUSED_##name##_IMM_IFNZ, #name "_IMM_IFNZ", {OP_PUSH, OP_##name, OP_IFNZ}); \
  add(FUSED_##name##_IFZ, #name "_IFZ", {OP_##name, OP_IFZ});                     \
  add(FUSED_##name##_IFNZ, #name "_IFNZ", {OP_##name, OP_IFNZ});
  ZORNA_FUSED_COMPARES(COMPARE)
#undef COMPARE
#define BINARY(name, fn)                                                                          \
  add(FUSED_LOCAL_##name##_IMM, "LOCAL_" #name "_IMM", {L, OP_PUSH, OP_REF, OP_PUSH, OP_##name}); \
  add(FUSED_##name##_IMM, #name "_IMM", {OP_PUSH, OP_##name});
  ZORNA_FUSED_BINARIES(BINARY)
#undef BINARY
#define ASSIGN(name, fn)                                                                          \
  add(FUSED_LOCAL_##name##_LOCAL, "LOCAL_" #name "_LOCAL",                                        \
      {L, OP_PUSH, L, OP_PUSH, OP_REF, OP_##name, OP_POP});                                       \
  add(FUSED_LOCAL_MEMBER_##name##_IMM, "LOCAL_MEMBER_" #name "_IMM",                              \
      {L, OP_PUSH, OP_REF, OP_PUSH, OP_PUSH, OP_##name, OP_POP});                                 \
  add(FUSED_LOCAL_##name##_IMM, "LOCAL_" #name "_IMM", {L, OP_PUSH, OP_PUSH, OP_##name, OP_POP}); \
  add(FUSED_##name##_POP, #name "_POP", {OP_##name, OP_POP});
  ZORNA_FUSED_ASSIGNS(ASSIGN)
#undef ASSIGN
  // Longest first: a sequence takes the biggest form that fits.
  std::stable_sort(forms.begin(), forms.end(),
                   [](const FusedForm& a, const FusedForm& b) { return a.count > b.count; });
  return forms;
}

const std::vector<FusedForm>& Forms() {
  static const std::vector<FusedForm> forms = BuildForms();
  return forms;
}

// Per leading opcode, the forms that start with it, longest first.
const std::array<std::vector<const FusedForm*>, kOpcodeCount>& FormsByLead() {
  static const auto byLead = [] {
    std::array<std::vector<const FusedForm*>, kOpcodeCount> table;
    for (const FusedForm& form : Forms()) table[form.opcodes[0]].push_back(&form);
    return table;
  }();
  return byLead;
}

uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t ReadOpcode(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

// Marks `target` as a place execution can arrive from elsewhere; false when it
// lies inside the code but not on an instruction start.
bool MarkTarget(int64_t target, uint32_t size, const std::vector<uint8_t>& starts,
                std::vector<uint8_t>& targets) {
  if (target < 0 || target >= size) return true;  // -1 "no target", or the code's end
  const size_t at = static_cast<size_t>(target);
  if (starts[at] == 0) return false;
  targets[at] = 1;
  return true;
}

}  // namespace

std::span<const FusedForm> FusedForms() {
  return Forms();
}

const FusedForm& GetFusedForm(uint32_t number) {
  static const auto byNumber = [] {
    std::array<const FusedForm*, kFusedEnd - kFirstFused> table{};
    for (const FusedForm& form : Forms()) table[form.number - kFirstFused] = &form;
    return table;
  }();
  return *byNumber[number - kFirstFused];
}

void DecodedCode::Build(const uint8_t* code, uint32_t size, uint32_t padding,
                        const CScriptProgram& program, bool fuse) {
  numbers_.assign(size_t{size} + padding, kDispatchAbove255);
  fusedCount_ = 0;
  // Every offset, aligned or not, dispatches as the plain VM would read it there.
  for (uint32_t at = 0; at + 1 < size + padding; ++at) {
    const uint32_t opcode = ReadOpcode(code + at);
    if (opcode < static_cast<uint32_t>(kOpcodeCount)) numbers_[at] = static_cast<uint16_t>(opcode);
  }

  templates_.assign(program.functions.size(), CallTemplate{});
  for (size_t f = 0; f < program.functions.size(); ++f) {
    const FunctionRecord& record = program.functions[f];
    CallTemplate& call = templates_[f];
    call.address = record.address;
    call.slots = static_cast<uint32_t>(record.variables.size());
    call.arguments = static_cast<uint32_t>(record.argumentCount);
    call.plain = record.argumentCount >= 0 && call.arguments <= call.slots &&
                 call.arguments <= 256 && static_cast<uint32_t>(record.address) <= size &&
                 record.number == static_cast<int32_t>(f) &&
                 std::all_of(record.variables.begin(), record.variables.end(), [](const auto& v) {
                   return v.type == VT_VOID || v.type == VT_INT || v.type == VT_FLOAT ||
                          v.type == VT_FUNCTYPE || v.type == VT_BOOL;
                 });
  }
  if (!fuse) return;

  // Instruction starts, decoding from the first byte to the code's end.
  std::vector<uint8_t> starts(size, 0);
  std::vector<uint8_t> targets(size, 0);
  for (uint32_t at = 0; at < size;) {
    const uint32_t opcode = at + 1 < size ? ReadOpcode(code + at) : 0xFFFF;
    if (opcode >= static_cast<uint32_t>(kOpcodeCount) || GetOpcodeInfo(opcode).operands < 0)
      return;  // does not decode: stays plain
    const uint32_t length = InstructionLength(opcode);
    if (length > size - at) return;
    starts[at] = 1;
    at += length;
  }
  // Every place a jump, a switch, a call or a return can arrive at.
  for (uint32_t at = 0; at < size;) {
    const uint32_t opcode = ReadOpcode(code + at);
    const OpcodeInfo& info = GetOpcodeInfo(opcode);
    for (size_t w = 0; w < info.kinds.size(); ++w) {
      if (info.kinds[w] != 'j') continue;
      const int32_t target = static_cast<int32_t>(ReadWord(code + at + 2 + 4 * w));
      if (!MarkTarget(target, size, starts, targets)) return;
    }
    at += InstructionLength(opcode);
  }
  for (const FunctionRecord& record : program.functions)
    if (!MarkTarget(record.address, size, starts, targets)) return;
  for (const SwitchTable& table : program.switchTables) {
    if (!MarkTarget(table.defaultTarget, size, starts, targets)) return;
    for (const auto& [key, target] : table.intCases)
      if (!MarkTarget(target, size, starts, targets)) return;
    for (const auto& [key, target] : table.stringCases)
      if (!MarkTarget(target, size, starts, targets)) return;
  }

  const auto& byLead = FormsByLead();
  for (uint32_t at = 0; at < size;) {
    const uint32_t opcode = ReadOpcode(code + at);
    for (const FusedForm* form : byLead[opcode]) {
      if (form->length > size - at) continue;
      bool matches = true;
      uint32_t offset = 0;
      for (uint32_t k = 0; k < form->count && matches; ++k) {
        const uint32_t inner = ReadOpcode(code + at + offset);
        matches = inner == form->opcodes[k] && (k == 0 || targets[at + offset] == 0);
        offset += InstructionLength(inner);
      }
      if (!matches) continue;
      numbers_[at] = form->number;
      ++fusedCount_;
      break;
    }
    // The next sequence may begin inside this one: a fused form reads the bytes in
    // place, so overlapping forms stay independent.
    at += InstructionLength(opcode);
  }
}

}  // namespace trov3vm
