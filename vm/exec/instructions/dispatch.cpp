#include <cstdint>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"
#include "vm/message_texts.h"

namespace trov3vm {
namespace {

using namespace messages::vm;

void ExecUndefined(CTolvaVM& vm) {
  ReportUndefinedOpcode(vm, vm.CurrentOpcode());
}

// Generated from the list: an opcode without its Exec_<NAME> handler fails to link.
constexpr OpcodeTable BuildTable() {
  OpcodeTable table{};
  for (InstructionHandler& handler : table.handlers) handler = &ExecUndefined;
#define ZORNA_OPCODE(number, name, kinds, effect) table.handlers[number] = &Exec_##name;
#include "vm/program/opcode_list.inc"
  return table;
}

constexpr OpcodeTable kTable = BuildTable();

}  // namespace

void ReportUndefinedOpcode(CTolvaVM& vm, uint32_t opcode) {
  vm.ReportVMError(kUndefinedOpcode, static_cast<int>(opcode));
}

const OpcodeTable& GetOpcodeTable() {
  return kTable;
}

}  // namespace trov3vm
