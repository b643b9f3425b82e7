// zorna-tool ex pack: definition texts compiled into a binary definition file; and
// the binary side of ex dump.
#include "tools/ex_pack_tool.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_image.h"
#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "formats/definition/extf_file.h"
#include "platform/host_files.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

constexpr char kCommand[] = "ex";

int LoadText(const std::string& path, exfile::CEXStore& store) {
  std::string loadLog;
  switch (LoadDefinitionText(path, store, &loadLog)) {
    case TextLoad::kLoaded:
      return 0;
    case TextLoad::kNoSuchPath:
      return ReadFailure(kCommand, path);
    case TextLoad::kFailed:
      break;
  }
  return TextLoadFailure(path, loadLog);
}

int Pack(const std::string& source, const std::string& output) {
  exfile::CEXStore store;
  if (const int rc = LoadText(source, store); rc != 0) return rc;
  const std::vector<uint8_t> file = exfile::WriteBinaryFile(store);
  if (file.empty()) return Failure(kCommand, source, common::LastRefusal());
  if (!platform::WriteHostFileAtomic(output, file.data(), file.size()))
    return WriteFailure(kCommand, output);
  return 0;
}

}  // namespace

TextLoad LoadDefinitionText(const std::string& path, exfile::CEXStore& store,
                            std::string* loadLog) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  const bool folder = fs::is_directory(status);
  if (!folder && !fs::is_regular_file(status)) return TextLoad::kNoSuchPath;
  const fs::path host = fs::weakly_canonical(fs::absolute(path, ec), ec);
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder((folder ? host : host.parent_path()).string());
  const std::string name = platform::PathResolver::ToEngineForm(host.string());
  const bool loaded =
      folder ? store.ParseTextFolder(name, loadLog) : store.ParseTextFile(name, loadLog);
  return loaded ? TextLoad::kLoaded : TextLoad::kFailed;
}

int TextLoadFailure(const std::string& path, const std::string& loadLog) {
  // Line by line, so a line feed in the log stays a line feed and nothing else
  // from the data reaches the terminal raw.
  size_t start = 0;
  while (start < loadLog.size()) {
    size_t end = loadLog.find('\n', start);
    if (end == std::string::npos) end = loadLog.size();
    std::fprintf(stderr, "%s\n",
                 platform::TerminalText(loadLog.substr(start, end - start)).c_str());
    start = end + 1;
  }
  return Failure(kCommand, path, "the definitions did not load");
}

bool IsBinaryDefinitionPath(std::string_view path) {
  const fs::path p{std::string(path)};
  std::string extension = p.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".ex";
}

int ExDumpBinary(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure(kCommand, path);
  exfile::CEXStore store;
  const bool loaded = exfile::ReadBinaryFile(bytes, store);
  const std::string dump = exfile::DumpStore(store);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fflush(stdout);
  return loaded ? 0 : Failure(kCommand, path, "the binary definitions did not load");
}

int ExPack(int argc, char** argv) {
  std::string source;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (source.empty() && argv[i][0] != '-') {
      source = argv[i];
    } else {
      return BadArgument(kCommand, argv[i]);
    }
  }
  if (source.empty() || output.empty()) return UsageError(kCommand);
  return Pack(source, output);
}

}  // namespace tools
