// zorna-tool kzt dump|unpack|pack: KZT tables as the runtime loads them, and the
// text form's scrambling undone or applied.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "formats/table/kzt_loader.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"
#include "tools/writers/kzt_writer.h"

namespace tools {

namespace {

// Loads through the runtime's loader with the file's folder standing for the game
// folder; null (and a message) when the loader refuses the file.
IKZTLoader* LoadTable(const std::string& hostPath, bool& binary, bool quiet = false) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(hostPath, bytes)) {
    ReadFailure("kzt", hostPath);
    return nullptr;
  }
  // The four compared bytes take in the literal's closing zero, so a file is binary only when it
  // starts with K, Z, 2 and a zero byte. Anything else, a file under four bytes included, goes to
  // the text loader.
  binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "KZ2", 4) == 0;
  const size_t slash = hostPath.find_last_of('/');
  // A slash at position 0 needs its own case, because the text before it is empty while the folder
  // is "/". With "/a/b.kzt" the folder is "/a" and the name "b.kzt".
  const std::string folder = slash == std::string::npos ? platform::HostCurrentFolder()
                             : slash == 0               ? std::string("/")
                                                        : hostPath.substr(0, slash);
  const std::string fileName = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  // The loader is handed a bare file name, so the base folder has to be set before Load. It stays
  // set after this function returns.
  platform::Paths().SetBaseFolder(folder);
  IKZTLoader* loader = kzt::CreateKZTLoader(binary ? kzt::kBinaryLoaderGuid : kzt::kTextLoaderGuid);
  if (loader == nullptr || !loader->Load(platform::PathResolver::ToEngineForm(fileName).c_str())) {
    if (!quiet) {
      Failure("kzt", hostPath,
              loader == nullptr ? "the loader cannot be created" : common::LastRefusal());
    }
    // A refused loader is released here. One that is returned belongs to the caller, who must call
    // Release on it.
    if (loader != nullptr) loader->Release();
    return nullptr;
  }
  return loader;
}

int DumpTable(const std::string& hostPath) {
  bool binary = false;
  IKZTLoader* loader = LoadTable(hostPath, binary);
  if (loader == nullptr) return kFailureExitCode;
  // Links and NamedValues are reached through the concrete class. The cast is unchecked, so it
  // relies on both loader GUIDs creating a CTable.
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
  // The links and named values were read through references into the loader, so its release has to
  // come after the last print.
  loader->Release();
  return 0;
}

// The loaded table in the binary form.
std::vector<uint8_t> AsKZ2(IKZTLoader* loader) {
  const auto* table = static_cast<kzt::CTable*>(loader);
  Kz2Table kz2;
  // A negative version is stored as 0.
  kz2.version = std::max(loader->GetVersion(), 0);
  kz2.numofLink = loader->GetNumofLink();
  kz2.numofDWORD = loader->GetNumofDWORD();
  kz2.numofString = loader->GetNumofString();
  // The links are flattened in order, with no marks between them. With three values per link, link
  // 1's values land at indexes 3 to 5, so the counts set above are what tells the links apart.
  for (const auto& link : table->Links()) {
    kz2.values.insert(kz2.values.end(), link.values.begin(), link.values.end());
    kz2.strings.insert(kz2.strings.end(), link.strings.begin(), link.strings.end());
  }
  kz2.named.assign(table->NamedValues().begin(), table->NamedValues().end());
  return WriteKZ2(kz2);
}

// Packs the text (statements or a tab-separated table) and loads the result back,
// so that what is written is what the runtime reads; a text it refuses is no output.
int Pack(const std::string& input, const std::string& output, bool kz2) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("kzt", input);
  std::string text(bytes.begin(), bytes.end());
  // A tab-separated table becomes statements first, so both kinds of input go through the same
  // scrambling and the same check.
  if (IsTabTable(text)) {
    std::string statements, reason;
    if (!TabTableStatements(text, statements, reason)) return Failure("kzt", input, reason);
    text = statements;
  }
  const std::vector<uint8_t> packed = ScrambleKZT(text);
  // LoadTable reads by path, so the scrambled text has to be on disk before it can be checked. It
  // goes straight to the output's name and is removed again if the loader refuses it.
  if (!platform::WriteHostFileAtomic(output, packed.data(), packed.size()))
    return WriteFailure("kzt", output);
  bool binary = false;
  // Quiet, because a refusal is reported below against the input the user named, not against the
  // output.
  IKZTLoader* loader = LoadTable(output, binary, /*quiet=*/true);
  if (loader == nullptr) {
    platform::RemoveHostFile(output);
    return Failure("kzt", input, "does not load as a table: " + common::LastRefusal());
  }
  int result = 0;
  // The binary form is built from the table just loaded and replaces the scrambled text at the
  // same path. An empty result counts as a failed write.
  if (kz2) {
    const std::vector<uint8_t> table = AsKZ2(loader);
    if (table.empty() || !platform::WriteHostFileAtomic(output, table.data(), table.size()))
      result = WriteFailure("kzt", output);
  }
  loader->Release();
  return result;
}

int Unpack(const std::string& input, const std::string& output) {
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("kzt", input);
  const std::string text = UnscrambleKZT(bytes);
  // Without an output name the text goes to standard output by its length, so zero bytes survive
  // and no line break is added.
  if (output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  if (!platform::WriteHostFileAtomic(output, text.data(), text.size()))
    return WriteFailure("kzt", output);
  return 0;
}

}  // namespace

int Kzt(int argc, char** argv) {
  if (argc < 3) return UsageError("kzt");
  const std::string command = argv[1];
  const std::string input = argv[2];
  std::string output;
  bool kz2 = false;
  for (int i = 3; i < argc; ++i) {
    // An "-o" with no name after it fails this test and ends as a bad argument, as "--kz2" does
    // for a command other than pack.
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      output = argv[++i];
    } else if (command == "pack" && std::strcmp(argv[i], "--kz2") == 0) {
      kz2 = true;
    } else {
      return BadArgument("kzt", argv[i]);
    }
  }
  // A dump given an output and a pack given none match no branch here and end in the usage error.
  if (command == "dump" && output.empty()) return DumpTable(input);
  if (command == "unpack") return Unpack(input, output);
  if (command == "pack" && !output.empty()) return Pack(input, output, kz2);
  return UsageError("kzt");
}

}  // namespace tools
