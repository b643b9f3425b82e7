// zorna-tool ex dump: what a definition text load builds, slot by slot.
#include <cstdio>
#include <string>

#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "tools/ex_pack_tool.h"
#include "tools/tool.h"

namespace tools {

namespace {

// The dump comes whatever the load gave, before a failed load's log.
int DumpDefinitions(const std::string& path) {
  exfile::CEXStore store;
  std::string loadLog;
  const TextLoad load = LoadDefinitionText(path, store, &loadLog);
  if (load == TextLoad::kNoSuchPath) return ReadFailure("ex", path);
  const std::string dump = exfile::DumpStore(store);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fflush(stdout);
  if (load == TextLoad::kLoaded) return 0;
  return TextLoadFailure(path, loadLog);
}

}  // namespace

int Ex(int argc, char** argv) {
  if (argc < 2) return UsageError("ex");
  if (std::string(argv[1]) == "pack") return ExPack(argc - 1, argv + 1);
  if (std::string(argv[1]) != "dump") return UsageError("ex");
  if (argc < 3) return UsageError("ex");
  if (argc > 3) return BadArgument("ex", argv[3]);
  if (IsBinaryDefinitionPath(argv[2])) return ExDumpBinary(argv[2]);
  return DumpDefinitions(argv[2]);
}

}  // namespace tools
