// zorna-tool: the developer and test tools, one sub-command each.
#pragma once

namespace tools {

// Each command gets its own arguments (argv[0] is the command name) and answers
// the process exit code.
int IniDump(int argc, char** argv);
// asm FILE.zasm [-o CODE.tvb] [--debug-key N] [--debuga]; errors "FILE:LINE: message".
int Asm(int argc, char** argv);
// dump CODE.tvb [--plain]: every table and the disassembled code, as assembly.
int Dump(int argc, char** argv);
// cg info|topng|toqnt FILE [-o OUT]: decode an image as the runtime does; show or convert it.
int Cg(int argc, char** argv);

}  // namespace tools
