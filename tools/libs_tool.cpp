// zorna-tool libs [NAME]: the built-in script libraries as the shell registers them,
// in the binder's order, and one library's functions by dispatcher number.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/builtin_library_table.h"
#include "libs/builtin_libraries.h"
#include "tools/tool.h"

namespace tools {

int Libs(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] != '\0') return BadArgument("libs", argv[i]);
  if (argc > 2) return UsageError("libs");
  // What the binder holds once the shell has registered its table.
  if (!trov0::RegisterBuiltinLibraries())
    return Failure("libs", "", "the shell's library table does not register");
  if (argc == 1) {
    for (const libs::BuiltinLibrary& library : libs::BuiltinLibraries())
      std::printf("%s %zu\n", library.name, library.functionNames.size());
    return 0;
  }
  const std::string_view name = argv[1];
  const libs::BuiltinLibrary* library = libs::FindBuiltinLibrary(name);
  if (library == nullptr)
    return Failure("libs", "", "no built-in library '" + std::string(name) + "'");
  for (size_t number = 0; number < library->functionNames.size(); ++number)
    std::printf("%zu %s\n", number, library->functionNames[number]);
  return 0;
}

}  // namespace tools
