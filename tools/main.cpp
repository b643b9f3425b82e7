// zorna-tool COMMAND ...: dispatches to the command; --help anywhere asks for help.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/address_space.h"
#include "platform/backend.h"
#include "platform/debug_output.h"
#include "platform/gpu/driver_cache.h"
#include "platform/process/lazy_library.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/tool.h"

namespace {

bool IsHelp(std::string_view arg) {
  return arg == "--help" || arg == "-h";
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: what it sets is read when threads make their heaps.
  platform::FitAddressSpaceLimit();
  // Then: a game folder may become the current folder.
  platform::RestartWithAbsoluteLibrarySearchPath(argv);
  if (argc < 2) {
    tools::PrintUsage(stderr, tools::Commands());
    return tools::kUsageExitCode;
  }
  const std::string_view name = argv[1];
  if (IsHelp(name)) {
    tools::PrintUsage(stdout, tools::Commands());
    return 0;
  }
  const tools::Command* command = tools::FindCommand(tools::Commands(), name);
  if (command == nullptr) {
    const char* kind = name.size() > 1 && name[0] == '-' ? "option" : "command";
    std::fprintf(stderr, "zorna-tool: unknown %s '%s' (see zorna-tool --help)\n", kind,
                 platform::TerminalTextUtf8(name).c_str());
    return tools::kUsageExitCode;
  }
  for (int i = 2; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      tools::PrintCommandHelp(stdout, *command);
      return 0;
    }
  }
  // Tools never wait for a person, and report each failure in one line of their own:
  // the engine's log lines and message boxes stay off the terminal (a command whose
  // line names the engine's message takes it from the boxes).
  platform::SelectHeadless(true);
  platform::SetDebugOutputToStderr(false);
  platform::SetTranscriptToStderr(false);
  platform::gpu::PrepareDriverShaderCache();
  return command->run(argc - 1, argv + 1);
}
