// The instruction handlers and the table that dispatch reads.
//
// One list: opcode_list.inc declares every handler here as Exec_<NAME>, and
// dispatch.cpp builds the table from the same list, so an opcode whose handler is
// missing fails to link. A group file (int_ops.cpp, float_ops.cpp, flow_ops.cpp,
// ...) defines the handlers of its opcodes; numbers the list leaves undefined
// report the undefined-opcode error.
#pragma once

#include <cstdint>

#include "vm/program/opcodes.h"

namespace trov3vm {

class CTolvaVM;

// A handler runs with IP just past its opcode; it reads its operand words with
// FetchOperand before it can fail.
using InstructionHandler = void (*)(CTolvaVM& vm);

struct OpcodeTable {
  InstructionHandler handlers[kOpcodeCount];
};

#define ZORNA_OPCODE(number, name, kinds, effect) void Exec_##name(CTolvaVM& vm);
#include "vm/program/opcode_list.inc"
#undef ZORNA_OPCODE
#undef ZORNA_UNDEFINED

// The table, built at compile time.
const OpcodeTable& GetOpcodeTable();
// The report of an opcode nobody handles (also used for opcodes above 255).
void ReportUndefinedOpcode(CTolvaVM& vm, uint32_t opcode);

}  // namespace trov3vm
