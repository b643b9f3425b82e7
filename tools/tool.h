// zorna-tool: the developer and test tools, one sub-command each.
#pragma once

namespace tools {

// Each command gets its own arguments (argv[0] is the command name) and answers
// the process exit code.
int IniDump(int argc, char** argv);

}  // namespace tools
