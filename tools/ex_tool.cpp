// zorna-tool ex dump: what a definition text load builds, slot by slot.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "platform/path_resolver.h"
#include "tools/ex_pack_tool.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// The folder loaded (or the file's folder) stands for the game folder: names and
// includes resolve inside it and nowhere else.
int DumpDefinitions(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  const bool folder = fs::is_directory(status);
  if (!folder && !fs::is_regular_file(status)) return ReadFailure("ex", path);
  const fs::path host = fs::weakly_canonical(fs::absolute(path, ec), ec);
  const fs::path root = folder ? host : host.parent_path();
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder(root.string());
  const std::string name = platform::PathResolver::ToEngineForm(host.string());

  exfile::CEXStore store;
  std::string loadLog;
  const bool loaded =
      folder ? store.ParseTextFolder(name, &loadLog) : store.ParseTextFile(name, &loadLog);
  const std::string dump = exfile::DumpStore(store);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fflush(stdout);
  if (loaded) return 0;
  // Line by line, so a line feed in the log stays a line feed and nothing else
  // from the data reaches the terminal raw.
  size_t start = 0;
  while (start < loadLog.size()) {
    size_t end = loadLog.find('\n', start);
    if (end == std::string::npos) end = loadLog.size();
    std::fprintf(stderr, "%s\n", Printable(loadLog.substr(start, end - start)).c_str());
    start = end + 1;
  }
  return Failure("ex", path, "the definitions did not load");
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
