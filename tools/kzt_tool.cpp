// zorna-tool kzt dump|unpack|pack: KZT tables as the runtime loads them, and the
// text form's scrambling undone or applied.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "formats/table/kzt_loader.h"
#include "platform/host_files.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"
#include "tools/writers/kzt_writer.h"

namespace tools {

namespace {

// Loads through the runtime's loader with the file's folder standing for the game
// folder; null (and a message) when the loader refuses the file.
IKZTLoader* LoadTable(const std::string& hostPath, bool& binary) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(hostPath, bytes)) {
    ReadFailure("kzt", hostPath);
    return nullptr;
  }
  binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "KZ2", 4) == 0;
  const size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? platform::HostCurrentFolder()
                             : slash == 0               ? std::string("/")
                                                        : hostPath.substr(0, slash);
  const std::string fileName = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  platform::Paths().SetBaseFolder(folder);
  IKZTLoader* loader = kzt::CreateKZTLoader(binary ? kzt::kBinaryLoaderGuid : kzt::kTextLoaderGuid);
  if (loader == nullptr || !loader->Load(platform::PathResolver::ToEngineForm(fileName).c_str())) {
    Failure("kzt", hostPath,
            loader == nullptr ? "the loader cannot be created" : common::LastRefusal());
    if (loader != nullptr) loader->Release();
    return nullptr;
  }
  return loader;
}

int DumpTable(const std::string& hostPath) {
  bool binary = false;
  IKZTLoader* loader = LoadTable(hostPath, binary);
  if (loader == nullptr) return kFailureExitCode;
  const auto* table = static_cast<kzt::CTable*>(loader);
  std::printf("Form = %s\n", binary ? "KZ2" : "text");
  std::printf("Version = %d\n", loader->GetVersion());
  std::printf("NumofLink = %d\n", loader->GetNumofLink());
  std::printf("NumofDWORD = %d\n", loader->GetNumofDWORD());
  std::printf("NumofString = %d\n", loader->GetNumofString());
  const auto& links = table->Links();
  for (size_t i = 0; i < links.size(); ++i) {
    std::printf("link %zu:", i);
    for (int32_t value : links[i].values) std::printf(" %d", value);
    for (const auto& text : links[i].strings)
      std::printf(" \"%s\"", platform::TerminalText(text).c_str());
    std::printf("\n");
  }
  for (const auto& [name, value] : table->NamedValues()) {
    std::printf("data \"%s\" = %d\n", platform::TerminalText(name).c_str(), value);
  }
  loader->Release();
  return 0;
}

int Convert(bool pack, const std::string& input, std::string output) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("kzt", input);
  std::vector<uint8_t> result;
  if (pack) {
    result = ScrambleKZT(std::string(bytes.begin(), bytes.end()));
  } else {
    const std::string text = UnscrambleKZT(bytes);
    if (output.empty()) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    result.assign(text.begin(), text.end());
  }
  if (!platform::WriteHostFileAtomic(output, result.data(), result.size()))
    return WriteFailure("kzt", output);
  return 0;
}

}  // namespace

int Kzt(int argc, char** argv) {
  if (argc < 3) return UsageError("kzt");
  const std::string command = argv[1];
  const std::string input = argv[2];
  std::string output;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else {
      return BadArgument("kzt", argv[i]);
    }
  }
  if (command == "dump" && output.empty()) return DumpTable(input);
  if (command == "unpack") return Convert(false, input, output);
  if (command == "pack" && !output.empty()) return Convert(true, input, output);
  return UsageError("kzt");
}

}  // namespace tools
