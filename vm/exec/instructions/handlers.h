// The instruction handlers and the table that dispatch reads.
//
// One list: opcode_list.inc declares every handler here as Exec_<NAME>. A group
// file (int_ops.cpp, float_ops.cpp, flow_ops.cpp, ...) defines its handlers and one
// registration function that puts them into the table with ZORNA_REGISTER, which
// only compiles for a name of the list. dispatch.cpp starts from a table of the
// undefined-opcode report and calls every registration function listed below, so
// an opcode whose group has not been written yet reports like an undefined one.
// A group of a later issue adds its registration function to this list and to
// the call in dispatch.cpp.
#pragma once

#include <cstdint>

#include "vm/exec/instructions/opcodes.h"

namespace trov3vm {

class CTolvaVM;

// A handler runs with IP just past its opcode; it reads its operand words with
// FetchOperand before it can fail.
using InstructionHandler = void (*)(CTolvaVM& vm);

struct OpcodeTable {
  InstructionHandler handlers[kOpcodeCount];
  void Set(Opcode opcode, InstructionHandler handler) { handlers[opcode] = handler; }
};

#define ZORNA_OPCODE(number, name, kinds) void Exec_##name(CTolvaVM& vm);
#include "vm/exec/instructions/opcode_list.inc"
#undef ZORNA_OPCODE
#undef ZORNA_UNDEFINED

#define ZORNA_REGISTER(table, name) (table).Set(OP_##name, &Exec_##name)

// Registration, one function per group.
void RegisterIntegerOps(OpcodeTable& table);      // int_ops.cpp: stack, variables, integers
void RegisterFloatOps(OpcodeTable& table);        // float_ops.cpp
void RegisterFlowOps(OpcodeTable& table);         // flow_ops.cpp: calls, returns, jumps, switches
void RegisterErrorOps(OpcodeTable& table);        // error_ops.cpp: ASSERT
void RegisterSystemCallOps(OpcodeTable& table);   // syscall_ops.cpp: CALLSYS
void RegisterStringOps(OpcodeTable& table);       // string_ops.cpp: strings and formatting
void RegisterStructOps(OpcodeTable& table);       // struct_ops.cpp: structs and references
void RegisterArrayOps(OpcodeTable& table);        // array_ops.cpp: arrays, sorts and finds
void RegisterObjectOps(OpcodeTable& table);       // object_ops.cpp: objects and delegates
void RegisterShortHandOps(OpcodeTable& table);    // shorthand_ops.cpp: fused instructions
void RegisterLibraryCallOps(OpcodeTable& table);  // hll_ops.cpp: CALLHLL

// The table, filled once.
const OpcodeTable& GetOpcodeTable();
// The report of an opcode nobody handles (also used for opcodes above 255).
void ReportUndefinedOpcode(CTolvaVM& vm, uint32_t opcode);

}  // namespace trov3vm
