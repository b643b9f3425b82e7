// zorna-tool uzo list|search|extract and yip unwrap read archives and wrapped files
// the way the runtime does; uzo pack and yip wrap write them with the fixture writers.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "common/path.h"
#include "formats/archive/uzo_file.h"
#include "formats/archive/yip.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"
#include "tools/writers/uzo_writer.h"
#include "tools/writers/yip_writer.h"

namespace tools {

namespace {

// The archive's folder becomes the game folder, so the runtime's own reader opens
// it by its engine name.
bool OpenArchive(const std::string& hostPath, uzofactory::CUZOFile& file) {
  const size_t slash = hostPath.find_last_of('/');
  // The slash stays with the folder: "data/a.uzo" splits into "data/" and "a.uzo". A bare name
  // uses the current folder.
  const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  platform::Paths().SetBaseFolder(folder);
  if (file.Open(platform::PathResolver::ToEngineForm(name).c_str(), true)) return true;
  // The reader's failure alone does not tell an unreadable file from a refused one. Opening the
  // host path again decides which message is printed.
  platform::HostFile opened;
  if (!opened.OpenRead(hostPath))
    ReadFailure("uzo", hostPath);
  else
    Failure("uzo", hostPath, common::LastRefusal());
  return false;
}

// Turns a Shift-JIS name into UTF-8 for use as a host path; null becomes an empty string.
std::string Shown(const char* sjis) {
  return platform::SjisToUtf8Lossy(sjis != nullptr ? sjis : "");
}

// Answers the exit code.
int WriteOut(const char* command, const std::string& path, IMemory* memory) {
  const bool ok = platform::WriteHostFileAtomic(path, memory->GetData(),
                                                static_cast<size_t>(memory->GetSize()));
  // Released whether or not the write succeeded, so the caller hands over its reference and must
  // not use `memory` afterwards.
  memory->Release();
  return ok ? 0 : WriteFailure(command, path);
}

// The last component of an engine name, "\" or "/" separated.
std::string LastComponent(const std::string& name) {
  const size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? name : name.substr(at + 1);
}

// pack OUT.uzo FILE...: each file an entry named by its file name in Shift-JIS.
int Pack(int argc, char** argv) {
  // argv[2] is the archive to write and the inputs start at argv[3], so at least one input is
  // required.
  if (argc < 4) return UsageError("uzo");
  std::vector<UzoWriterEntry> entries;
  std::set<std::string> names;
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    UzoWriterEntry entry;
    if (!platform::ReadHostFile(path, entry.data)) return ReadFailure("uzo", path);
    // The entry table holds 32-bit offsets and sizes.
    if (entry.data.size() > 0x7FFFFFFFu) return Failure("uzo", path, "too large (2 GiB or more)");
    if (!platform::Utf8ToSjis(std::filesystem::path(path).filename().string(), entry.name))
      return Failure("uzo", path, "the file name has no Shift-JIS form");
    // The runtime finds an entry by its name without extension, ASCII letters
    // folded; of two with one key it sees only the later.
    if (!names.insert(common::ToLowerSJIS(common::RemoveExtension(entry.name))).second)
      return Failure("uzo", path,
                     "an earlier file has the same entry name (names are matched without extension "
                     "and ASCII case)");
    // Entries keep the order of the command line. Nothing is written until the loop has accepted
    // each input, so a refused file leaves an existing archive as it was.
    entries.push_back(std::move(entry));
  }
  const std::vector<uint8_t> archive = WriteUZO(entries);
  const std::string out = argv[2];
  if (!platform::WriteHostFileAtomic(out, archive.data(), archive.size()))
    return WriteFailure("uzo", out);
  return 0;
}

// wrap FILE -o OUT: the inverse of unwrap; -o is required, a wrapped file has no
// extension of its own.
int Wrap(int argc, char** argv) {
  // The checks run from specific to general, so a wrong argument is named before the plain usage
  // text is considered. With four arguments the `-o` has no value and is itself reported.
  if (argc > 3 && std::strcmp(argv[3], "-o") != 0) return BadArgument("yip", argv[3]);
  if (argc == 4) return BadArgument("yip", argv[3]);
  if (argc > 5) return BadArgument("yip", argv[5]);
  if (argc < 5) return UsageError("yip");
  const std::string input = argv[2];
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("yip", input);
  // The header states the whole size, header included, as an int32.
  if (bytes.size() > 0x7FFFFFFFu - 16)
    return Failure("yip", input, "too large (the wrapped file would reach 2 GiB)");
  const std::vector<uint8_t> wrapped = WriteYIP(bytes);
  // A wrapped file holds at least its header, so an empty result can only mean failure.
  if (wrapped.empty()) return Failure("yip", input, "cannot be wrapped");
  const std::string out = argv[4];
  if (!platform::WriteHostFileAtomic(out, wrapped.data(), wrapped.size()))
    return WriteFailure("yip", out);
  return 0;
}

}  // namespace

// Each action is taken only with an argument count it accepts; other calls fall through to the
// end, which works out what to complain about. pack is the exception and checks its own count.
int Uzo(int argc, char** argv) {
  if (argc < 3) return UsageError("uzo");
  const std::string command = argv[1];
  uzofactory::CUZOFile file;
  if (command == "list" && argc == 3) {
    // OpenArchive has already printed the reason, so only the exit code is left to return.
    if (!OpenArchive(argv[2], file)) return kFailureExitCode;
    for (int32_t i = 0; i < file.GetCount(); ++i) {
      const char* title = file.GetTitle(i);
      const uzofactory::UZOEntry* entry = file.GetEntry(i);
      std::printf("%10d %10d  %s  (%s)\n", entry->offset, entry->size,
                  platform::TerminalText(title != nullptr ? title : "").c_str(),
                  platform::TerminalText(entry->name).c_str());
    }
    return 0;
  }
  if (command == "search" && (argc == 4 || argc == 5)) {
    // The option is checked before the archive is opened, so a mistyped one is reported even when
    // the archive is unreadable.
    if (argc == 5 && std::strcmp(argv[4], "--prefix") != 0 && std::strcmp(argv[4], "--suffix") != 0)
      return BadArgument("uzo", argv[4]);
    if (!OpenArchive(argv[2], file)) return kFailureExitCode;
    // Names in the archive are Shift-JIS while the command line is UTF-8, so the text is converted
    // before comparing.
    const std::string text = platform::Utf8ToSjisLossy(argv[3]);
    int32_t hits = 0;
    if (argc == 4)
      hits = file.Search(text.c_str());
    else if (std::strcmp(argv[4], "--prefix") == 0)
      hits = file.PrefixSearch(text.c_str());
    else
      hits = file.SuffixSearch(text.c_str());
    // The search leaves its results in `file`, where GetSearchTitle reads them by index. With no
    // hits nothing is printed and the exit code is still 0.
    for (int32_t i = 0; i < hits; ++i) {
      const char* title = file.GetSearchTitle(i);
      std::printf("%s\n", platform::TerminalText(title != nullptr ? title : "").c_str());
    }
    return 0;
  }
  // Takes either the archive and entry name alone, or both followed by `-o` and a path.
  if (command == "extract" && (argc == 4 || (argc == 6 && std::strcmp(argv[4], "-o") == 0))) {
    if (!OpenArchive(argv[2], file)) return kFailureExitCode;
    const std::string name = platform::Utf8ToSjisLossy(argv[3]);
    const uzofactory::UZOEntry* entry = file.FindEntry(name.c_str());
    if (entry == nullptr) return Failure("uzo", argv[2], "no entry '" + std::string(argv[3]) + "'");
    IMemory* memory = file.LoadEntry(entry);
    if (memory == nullptr)
      return Failure("uzo", argv[2], "the entry '" + std::string(argv[3]) + "' cannot be read");
    // Without -o the last component of the entry's stored name is used: an entry `a\b.cg` is
    // written as `b.cg`, with no folder `a`.
    const std::string out = argc == 6 ? argv[5] : Shown(LastComponent(entry->name).c_str());
    return WriteOut("uzo", out, memory);
  }
  if (command == "pack") return Pack(argc, argv);
  // An unknown action is dealt with first, because the lines below assume one of these three.
  if (command != "list" && command != "search" && command != "extract")
    return UsageError("uzo", "unknown action '" + command + "'");
  // The first argument past what the action takes.
  int extra = command == "list" ? 3 : command == "search" ? 5 : 4;
  // A complete `-o OUT` moves the limit to 6, so a seventh argument is the one named. An `-o` with
  // no value leaves it at 4, and `-o` itself is reported.
  if (command == "extract" && argc >= 6 && std::strcmp(argv[4], "-o") == 0) extra = 6;
  // `list a.uzo x` has argc 4 against a limit of 3, so `x` is named. At or under the limit
  // something is missing, and the usage text is shown.
  if (argc > extra) return BadArgument("uzo", argv[extra]);
  return UsageError("uzo");
}

int Yip(int argc, char** argv) {
  // Wrap checks its own arguments, so it branches off before the rules for unwrap apply.
  if (argc >= 2 && std::strcmp(argv[1], "wrap") == 0) return Wrap(argc, argv);
  if (argc < 3 || std::strcmp(argv[1], "unwrap") != 0) return UsageError("yip");
  if (argc > 3 && std::strcmp(argv[3], "-o") != 0) return BadArgument("yip", argv[3]);
  if (argc == 4) return BadArgument("yip", argv[3]);
  if (argc > 5) return UsageError("yip");
  const std::string input = argv[2];
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes)) return ReadFailure("yip", input);
  // Decode takes the length as an int32; this is the largest size that survives the cast.
  if (bytes.size() > 0x7FFFFFFFu) return Failure("yip", input, "too large (2 GiB or more)");
  IDecodeYIP* decoder = decodeyip::CreateDecodeYIP(decodeyip::kDecodeYIPGuid);
  if (decoder == nullptr) return Failure("yip", input, "the decoder cannot be created");
  IMemory* memory = decoder->Decode(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Released before the result is tested, so success and failure both let the decoder go.
  decoder->Release();
  if (memory == nullptr) return Failure("yip", input, common::LastRefusal());
  std::string out;
  if (argc == 5) {
    out = argv[4];
  } else {
    // The dot counts as an extension only after the last slash: `a/movie.yip` becomes
    // `a/movie.swf`, while `dir.v1/movie` keeps its folder name and becomes `dir.v1/movie.swf`.
    const size_t slash = input.find_last_of('/');
    const size_t dot = input.find_last_of('.');
    out = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
               ? input.substr(0, dot)
               : input) +
          ".swf";
  }
  return WriteOut("yip", out, memory);
}

}  // namespace tools
