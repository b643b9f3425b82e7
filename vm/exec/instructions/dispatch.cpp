#include <cstdint>

#include "vm/exec/instructions/handlers.h"
#include "vm/exec/vm.h"

namespace trov3vm {
namespace {

// 未定義命令コード【 %d 】が現れました\nZornaRun.exeが最新かどうか確認してください
constexpr char kUndefinedOpcode[] =
    "\x96\xA2\x92\xE8\x8B`\x96\xBD\x97\xDF\x83R\x81[\x83h\x81y %d "
    "\x81z\x82\xAA\x8C\xBB\x82\xEA\x82\xDC\x82\xB5\x82\xBD\nZornaRun."
    "exe\x82\xAA\x8D\xC5\x90V\x82\xA9"
    "\x82\xC7\x82\xA4\x82\xA9\x8Am\x94"
    "F\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2";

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
