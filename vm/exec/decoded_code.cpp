#include "vm/exec/decoded_code.h"

#include <algorithm>
#include <array>

namespace trov3vm {
namespace {

// Longest first: a sequence takes the biggest form that fits.
const std::vector<FusedForm>& Forms() {
  static const std::vector<FusedForm> forms = [] {
    std::vector<FusedForm> sorted(fused_detail::kForms.begin(), fused_detail::kForms.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FusedForm& a, const FusedForm& b) { return a.count > b.count; });
    return sorted;
  }();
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

// Bytes or instructions decoded between two asks of Build's stop.
constexpr uint32_t kStepsPerAsk = 1u << 16;

std::span<const FusedForm> FusedForms() {
  return Forms();
}

bool DecodedCode::Build(const uint8_t* code, uint32_t size, uint32_t padding,
                        const CScriptProgram& program, bool fuse,
                        const std::function<bool()>& stop) {
  // A code image of many megabytes takes seconds to decode.
  uint32_t steps = 0;
  const auto stopped = [&steps, &stop] { return ++steps % kStepsPerAsk == 0 && stop && stop(); };
  numbers_.assign(size_t{size} + padding, kDispatchAbove255);
  replaced_.clear();
  fusedCount_ = 0;
  // Every offset, aligned or not, dispatches as the plain VM would read it there.
  for (uint32_t at = 0; at + 1 < size + padding; ++at) {
    if (stopped()) return false;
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
  if (!fuse) return true;

  // Instruction starts, decoding from the first byte to the code's end.
  std::vector<uint8_t> starts(size, 0);
  std::vector<uint8_t> targets(size, 0);
  for (uint32_t at = 0; at < size;) {
    const uint32_t opcode = at + 1 < size ? ReadOpcode(code + at) : 0xFFFF;
    const uint32_t length = InstructionLength(opcode);
    if (length == 0 || length > size - at) return true;  // does not decode: stays plain
    if (stopped()) return false;
    starts[at] = 1;
    at += length;
  }
  // Every place a jump, a switch, a call or a return can arrive at.
  for (uint32_t at = 0; at < size;) {
    const uint32_t opcode = ReadOpcode(code + at);
    const OpcodeInfo& info = GetOpcodeInfo(opcode);
    if (stopped()) return false;
    for (size_t w = 0; w < info.kinds.size(); ++w) {
      if (info.kinds[w] != 'j') continue;
      const int32_t target = static_cast<int32_t>(ReadWord(code + at + 2 + 4 * w));
      if (!MarkTarget(target, size, starts, targets)) return true;
    }
    at += InstructionLength(opcode);
  }
  for (const FunctionRecord& record : program.functions)
    if (!MarkTarget(record.address, size, starts, targets)) return true;
  for (const SwitchTable& table : program.switchTables) {
    if (!MarkTarget(table.defaultTarget, size, starts, targets)) return true;
    for (const auto& [key, target] : table.intCases)
      if (!MarkTarget(target, size, starts, targets)) return true;
    for (const auto& [key, target] : table.stringCases)
      if (!MarkTarget(target, size, starts, targets)) return true;
  }

  const auto& byLead = FormsByLead();
  for (uint32_t at = 0; at < size;) {
    if (stopped()) return false;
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
  return true;
}

void DecodedCode::SetTraps(const uint8_t* code, uint32_t size, std::span<const uint32_t> offsets) {
  for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) numbers_[it->at] = it->number;
  replaced_.clear();
  const auto replace = [&](uint32_t at, uint16_t number) {
    replaced_.push_back({at, numbers_[at]});
    numbers_[at] = number;
  };
  for (const uint32_t offset : offsets) {
    if (offset >= size || numbers_[offset] == kDispatchTrap) continue;
    // A sequence that begins before the trap and runs over it is cut back to its
    // first instruction (every offset keeps the number the plain VM reads there).
    for (uint32_t back = 1; back < kMaxFusedLength && back <= offset; ++back) {
      const uint32_t at = offset - back;
      const uint16_t number = numbers_[at];
      if (number >= kFirstFused && number < kFusedEnd && GetFusedForm(number).length > back) {
        const uint32_t opcode = ReadOpcode(code + at);
        replace(at, opcode < static_cast<uint32_t>(kOpcodeCount) ? static_cast<uint16_t>(opcode)
                                                                 : uint16_t{kDispatchAbove255});
      }
    }
    replace(offset, kDispatchTrap);
  }
}

}  // namespace trov3vm
