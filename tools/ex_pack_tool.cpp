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
#include "common/messages.h"
#include "formats/definition/ex_dump.h"
#include "formats/definition/ex_store.h"
#include "formats/definition/extf_file.h"
#include "formats/message_texts.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "platform/ui/message_box.h"
#include "tools/tool.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// Compiles definition texts, one file or a folder of them, into a binary definition file, and
// dumps such a binary file as text. For packing, ExPack reads the arguments, LoadDefinitionText
// fills a CEXStore, and Pack serialises that store and writes it out. ExDumpBinary goes the other
// way, from bytes to a store to text. Loading texts resets the process-wide path resolver and
// points it at the definitions' folder, replacing any base folder set earlier.
constexpr char kCommand[] = "ex";

// Turns the load result into an exit code: 0 when loaded, otherwise the code of a failure that is
// already reported.
int LoadText(const std::string& path, exfile::CEXStore& store) {
  std::string engineLines;
  switch (LoadDefinitionText(path, store, &engineLines)) {
    case TextLoad::kLoaded:
      return 0;
    case TextLoad::kNoSuchPath:
      return ReadFailure(kCommand, path);
    case TextLoad::kFailed:
      break;
  }
  return TextLoadFailure(path, engineLines);
}

int Pack(const std::string& source, const std::string& output) {
  exfile::CEXStore store;
  if (const int rc = LoadText(source, store); rc != 0) return rc;
  const std::vector<uint8_t> file = exfile::WriteBinaryFile(store);
  // An empty result is the writer's failure signal, and the output file has not been touched at
  // this point.
  if (file.empty()) return Failure(kCommand, source, common::LastRefusal());
  if (!platform::WriteHostFileAtomic(output, file.data(), file.size()))
    return WriteFailure(kCommand, output);
  return 0;
}

}  // namespace

TextLoad LoadDefinitionText(const std::string& path, exfile::CEXStore& store,
                            std::string* engineLines) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  const bool folder = fs::is_directory(status);
  // A path that can't be examined also ends here, because its status is neither a folder nor a
  // regular file.
  if (!folder && !fs::is_regular_file(status)) return TextLoad::kNoSuchPath;
  // Made absolute so that both the base folder and the engine name derive from one full path. For
  // defs/a.txt the base is the full path of defs; for the folder defs it is defs itself.
  const fs::path host = fs::weakly_canonical(fs::absolute(path, ec), ec);
  platform::Paths().Reset();
  platform::Paths().SetBaseFolder((folder ? host : host.parent_path()).string());
  const std::string name = platform::PathResolver::ToEngineForm(host.string());
  // Declared before the parse and alive until the return, so it is in place for the whole load.
  const EngineLineCapture capture(engineLines);
  std::string loadLog;
  const bool loaded =
      folder ? store.ParseTextFolder(name, &loadLog) : store.ParseTextFile(name, &loadLog);
  return loaded ? TextLoad::kLoaded : TextLoad::kFailed;
}

int TextLoadFailure(const std::string& path, const std::string& engineLines) {
  PrintEngineLines(engineLines);
  return Failure(kCommand, path, "the definitions did not load");
}

bool IsBinaryDefinitionPath(std::string_view path) {
  const fs::path p{std::string(path)};
  std::string extension = p.extension().string();
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes of a non-ASCII name can be. "A.EX" and "a.ex" both match; the file itself is not opened.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".ex";
}

int ExDumpBinary(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(path, bytes)) return ReadFailure(kCommand, path);
  exfile::CEXStore store;
  platform::TakeTranscript();
  const bool loaded = exfile::ReadBinaryFile(bytes, store);
  // The store is dumped even when the read failed, so whatever it holds by then is still printed.
  // The flush puts the dump out before any messages that follow.
  const std::string dump = exfile::DumpStore(store);
  std::fwrite(dump.data(), 1, dump.size(), stdout);
  std::fflush(stdout);
  if (loaded) return 0;
  // The reader's own boxes, then the message the runtime shows for the file.
  PrintEngineMessages();
  PrintEngineLines(common::FormatString(messages::formats::kExBinaryParseFailed,
                                        platform::Utf8ToSjisLossy(path).c_str()));
  return Failure(kCommand, path, "the binary definitions did not load");
}

int ExPack(int argc, char** argv) {
  std::string source;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    // An "-o" with nothing after it fails this test and, as it starts with '-', is refused as a
    // bad argument. So is a second source.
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
