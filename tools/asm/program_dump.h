// A loaded program printed as assembly: every table as the directives that build
// it, then the code disassembled with labels. Assembling the output gives the same
// tables and code again (texts of libraries' parameter names and the chunk order
// are not kept by the loader, so they are not printed).
#pragma once

#include <string>

#include "vm/program/script_program.h"

namespace tools {

struct DumpOptions {
  // Each instruction line ends with a comment giving its code offset.
  bool offsets = true;
  // ... and, after the offset, the instruction's stack effect from the opcode list.
  bool effects = false;
};

std::string DumpProgram(const trov3vm::CScriptProgram& program, const DumpOptions& options = {});

// The instruction reference of docs/asm.md (markdown rows: number, name, operand
// kinds, stack effect) printed from the opcode list.
std::string FormatInstructionTable();

}  // namespace tools
