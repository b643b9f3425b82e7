// zorna-tool uzo list|search|extract and yip unwrap: read archives and wrapped
// files the way the runtime does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/common/memory_buffer.h"
#include "formats/archive/uzo_file.h"
#include "formats/archive/yip.h"
#include "platform/host_files.h"
#include "platform/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"

namespace tools {

namespace {

int UzoUsage() {
  std::fprintf(stderr,
               "usage: zorna-tool uzo list ARCHIVE\n"
               "       zorna-tool uzo search ARCHIVE TEXT [--prefix|--suffix]\n"
               "       zorna-tool uzo extract ARCHIVE NAME [-o OUT]\n");
  return 2;
}

// The archive's folder becomes the game folder, so the runtime's own reader opens
// it by its engine name.
bool OpenArchive(const std::string& hostPath, uzofactory::CUZOFile& file) {
  const size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  platform::Paths().SetBaseFolder(folder);
  if (!file.Open(platform::PathResolver::ToEngineForm(name).c_str(), true)) {
    std::fprintf(stderr, "zorna-tool: cannot read the archive %s\n", hostPath.c_str());
    return false;
  }
  return true;
}

std::string Shown(const char* sjis) {
  return platform::SjisToUtf8Lossy(sjis != nullptr ? sjis : "");
}

bool WriteOut(const std::string& path, IMemory* memory) {
  const bool ok = platform::WriteHostFileAtomic(path, memory->GetData(),
                                                static_cast<size_t>(memory->GetSize()));
  memory->Release();
  if (!ok) std::fprintf(stderr, "zorna-tool: cannot write %s\n", path.c_str());
  return ok;
}

// The last component of an engine name, "\" or "/" separated.
std::string LastComponent(const std::string& name) {
  const size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? name : name.substr(at + 1);
}

}  // namespace

int Uzo(int argc, char** argv) {
  if (argc < 3) return UzoUsage();
  const std::string command = argv[1];
  uzofactory::CUZOFile file;
  if (command == "list" && argc == 3) {
    if (!OpenArchive(argv[2], file)) return 1;
    for (int32_t i = 0; i < file.GetCount(); ++i) {
      const char* title = file.GetTitle(i);
      const uzofactory::UZOEntry* entry = file.GetEntry(i);
      std::printf("%10d %10d  %s  (%s)\n", entry->offset, entry->size, Shown(title).c_str(),
                  Shown(entry->name.c_str()).c_str());
    }
    return 0;
  }
  if (command == "search" && (argc == 4 || argc == 5)) {
    if (!OpenArchive(argv[2], file)) return 1;
    const std::string text = platform::Utf8ToSjisLossy(argv[3]);
    int32_t hits = 0;
    if (argc == 4)
      hits = file.Search(text.c_str());
    else if (std::strcmp(argv[4], "--prefix") == 0)
      hits = file.PrefixSearch(text.c_str());
    else if (std::strcmp(argv[4], "--suffix") == 0)
      hits = file.SuffixSearch(text.c_str());
    else
      return UzoUsage();
    for (int32_t i = 0; i < hits; ++i) std::printf("%s\n", Shown(file.GetSearchTitle(i)).c_str());
    return 0;
  }
  if (command == "extract" && (argc == 4 || (argc == 6 && std::strcmp(argv[4], "-o") == 0))) {
    if (!OpenArchive(argv[2], file)) return 1;
    const std::string name = platform::Utf8ToSjisLossy(argv[3]);
    const uzofactory::UZOEntry* entry = file.FindEntry(name.c_str());
    if (entry == nullptr) {
      std::fprintf(stderr, "zorna-tool: no entry %s\n", argv[3]);
      return 1;
    }
    IMemory* memory = file.LoadEntry(entry);
    if (memory == nullptr) {
      std::fprintf(stderr, "zorna-tool: cannot read the entry %s\n", argv[3]);
      return 1;
    }
    const std::string out = argc == 6 ? argv[5] : Shown(LastComponent(entry->name).c_str());
    return WriteOut(out, memory) ? 0 : 1;
  }
  return UzoUsage();
}

int Yip(int argc, char** argv) {
  if (!(argc == 3 || (argc == 5 && std::strcmp(argv[3], "-o") == 0)) ||
      std::strcmp(argv[1], "unwrap") != 0) {
    std::fprintf(stderr, "usage: zorna-tool yip unwrap FILE [-o OUT]\n");
    return 2;
  }
  const std::string input = argv[2];
  std::vector<uint8_t> bytes;
  if (!platform::ReadHostFile(input, bytes) || bytes.size() > 0x7FFFFFFFu) {
    std::fprintf(stderr, "zorna-tool: cannot read %s\n", input.c_str());
    return 1;
  }
  IDecodeYIP* decoder = decodeyip::CreateDecodeYIP(decodeyip::kDecodeYIPGuid);
  IMemory* memory = decoder != nullptr
                        ? decoder->Decode(bytes.data(), static_cast<int32_t>(bytes.size()))
                        : nullptr;
  if (decoder != nullptr) decoder->Release();
  if (memory == nullptr) {
    std::fprintf(stderr, "zorna-tool: %s is not a YIP file\n", input.c_str());
    return 1;
  }
  std::string out;
  if (argc == 5) {
    out = argv[4];
  } else {
    const size_t slash = input.find_last_of('/');
    const size_t dot = input.find_last_of('.');
    out = (dot != std::string::npos && (slash == std::string::npos || dot > slash)
               ? input.substr(0, dot)
               : input) +
          ".swf";
  }
  return WriteOut(out, memory) ? 0 : 1;
}

}  // namespace tools
