// zorna-tool qrd list|extract FOLDER ...: reads a game folder's QRD volume set
// the way the runtime does; qrd pack FOLDER BASE KIND FILE... writes one whose
// links 1, 2, ... of the kind are the files in order.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_image.h"
#include "common/files.h"
#include "common/string_wrapper.h"
#include "formats/archive/qrd.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"
#include "tools/writers/qrd_writer.h"

namespace tools {

namespace {

// The loader over one folder for one run of the tool.
class LoaderScope {
 public:
  // The base folder is set before the loader is created, because the loader takes its volumes from
  // there. If creation fails, loader_ stays null and File answers null for every kind.
  explicit LoaderScope(const char* folder) {
    platform::Paths().SetBaseFolder(folder);
    if (qrdloader::CreateQRDLoader())
      loader_ = qrdloader::QueryQRDLoader(qrdloader::kQRDLoaderGuid3);
  }
  // The reference from QueryQRDLoader is given back before the loader itself is destroyed; the
  // other order would release through a dead object.
  ~LoaderScope() {
    common::SafeRelease(loader_);
    qrdloader::DestroyQRDLoader();
  }
  LoaderScope(const LoaderScope&) = delete;
  LoaderScope& operator=(const LoaderScope&) = delete;

  // A null answer for kind 0 is how List learns that there is no loader. Callers use the file
  // without releasing it, and only while the scope lives.
  IQRDFile2* File(int kind) const { return loader_ != nullptr ? loader_->GetFile(kind) : nullptr; }

 private:
  IQRDFileManager3* loader_ = nullptr;
};

// Answers the kind's index, from its digit or its letter in either case, or -1 for anything else,
// including text that is not exactly one character long.
int ParseKind(const char* text) {
  if (std::strlen(text) != 1) return -1;
  if (text[0] >= '0' && text[0] < '0' + qrdloader::kKindCount) return text[0] - '0';
  // Clearing bit 0x20 turns a lower-case letter into its capital: 'b' (0x62) becomes 'B' (0x42). A
  // blank becomes 0, for which strchr finds the terminator of the letters, so the test below
  // refuses a match on '\0'.
  const char* at = std::strchr(qrdloader::kKindLetters, text[0] & ~0x20);
  return at != nullptr && *at != '\0' ? static_cast<int>(at - qrdloader::kKindLetters) : -1;
}

int List(const char* folder) {
  std::error_code ec;
  // The folder is checked before the loader sees it, so that a mistyped path gets its own message
  // instead of the one about volumes. The error_code overloads keep a file system error from
  // throwing.
  if (!std::filesystem::exists(folder, ec)) return Failure("qrd", folder, "no such folder");
  if (!std::filesystem::is_directory(folder, ec)) return Failure("qrd", folder, "not a folder");
  common::ClearRefusal();
  LoaderScope scope(folder);
  if (scope.File(0) == nullptr) return Failure("qrd", folder, "no usable QRD volume set");
  // The scan refuses each broken link map in kind order, so the reason left is
  // the last broken kind's.
  int broken = -1;
  bool any = false;
  for (int kind = 0; kind < qrdloader::kKindCount; ++kind) {
    IQRDFile2* file = scope.File(kind);
    const int32_t count = file->GetLinkCount();
    // No links has two meanings: without a first volume the kind is simply absent, with one its
    // link map could not be used. Only the second counts as broken.
    if (count == 0) {
      if (common::FileExists(file->GetVolumePath(0))) broken = kind;
      continue;
    }
    any = true;
    std::printf("kind %c: %s, %d links\n", qrdloader::kKindLetters[kind],
                platform::TerminalText(file->GetVolumePath(0)).c_str(), count);
    // Link 0 is not listed, in step with pack and extract, whose links start at 1. The count
    // printed above is the link map's own, so it can exceed the number of rows, which leave out
    // links that do not exist.
    for (int32_t link = 1; link < count; ++link) {
      if (!file->Exists(link)) continue;
      common::CStringWrapper path;
      int32_t offset = 0;
      int32_t size = 0;
      if (!file->GetEntryLocation(link, &path, &offset, &size)) {
        std::printf("  %6d  (unreadable)\n", link);
        continue;
      }
      const char* name = file->GetEntryName(link);
      std::printf("  %6d  %-12s %10d %10d  %s\n", link, platform::TerminalText(path.Text()).c_str(),
                  offset, size,
                  name != nullptr ? platform::TerminalText(name).c_str() : "(no name)");
    }
  }
  // Reported after the loop, so the sound kinds are still listed although the command ends in
  // failure.
  if (broken >= 0) {
    const std::string reason = common::LastRefusal();
    return Failure("qrd", folder,
                   std::string("kind ") + qrdloader::kKindLetters[broken] + ": " +
                       (reason.empty() ? "the link map cannot be read" : reason));
  }
  if (!any) return Failure("qrd", folder, "no QRD volume with a link map");
  return 0;
}

int Extract(int argc, char** argv) {
  // Six arguments: "-o" without its value, or something else there.
  if (argc == 6 || (argc > 6 && std::strcmp(argv[5], "-o") != 0))
    return BadArgument("qrd", argv[5]);
  // Five arguments are the action, FOLDER, KIND and LINK after the command name; seven add "-o"
  // and its value. A longer line with "-o" in place passes the test above and ends here.
  if (argc != 5 && argc != 7) return UsageError("qrd");
  const int kind = ParseKind(argv[3]);
  if (kind < 0) return UsageError("qrd", "unknown KIND '" + std::string(argv[3]) + "'");
  char* end = nullptr;
  const long link = std::strtol(argv[4], &end, 10);
  // An empty LINK parses as 0 and is refused by the range test, while "12x" stops at the x and
  // fails the first test. The upper bound keeps the cast to int32_t below from changing the
  // number.
  if (*end != '\0' || link <= 0 || link > INT32_MAX)
    return UsageError("qrd", "LINK must be a number from 1, not '" + std::string(argv[4]) + "'");
  // Without "-o" the file goes to the current folder under the kind's letter and the link,
  // whichever way KIND was typed: link 12 of the first kind gives that kind's letter followed by
  // 12.bin.
  const std::string out =
      argc == 7 ? std::string(argv[6])
                : std::string(1, qrdloader::kKindLetters[kind]) + std::to_string(link) + ".bin";
  LoaderScope scope(argv[2]);
  IQRDFile2* file = scope.File(kind);
  IMemory* data = file != nullptr ? file->Load(static_cast<int32_t>(link)) : nullptr;
  if (data == nullptr) {
    const std::string what = "link " + std::to_string(link) + " of kind " +
                             qrdloader::kKindLetters[kind] + " cannot be read";
    return Failure("qrd", argv[2], what);
  }
  // The bytes belong to data, so they are written before it is released. The outcome is kept in a
  // variable so that the release happens on failure too.
  const bool written =
      platform::WriteHostFileAtomic(out, data->GetData(), static_cast<size_t>(data->GetSize()));
  data->Release();
  return written ? 0 : WriteFailure("qrd", out);
}

// Every file is read before anything is written, so a refusal leaves the folder
// as it was.
int Pack(int argc, char** argv) {
  if (argc < 6) return UsageError("qrd");
  const char* folder = argv[2];
  const std::string base = argv[3];
  const int kind = ParseKind(argv[4]);
  if (kind < 0) return UsageError("qrd", "unknown KIND '" + std::string(argv[4]) + "'");
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return Failure("qrd", folder, "no such folder");
  // BASE is joined to the folder to name the volumes, so a separator in it would point to some
  // other folder.
  if (base.empty() || base.find_first_of("/\\") != std::string::npos)
    return UsageError("qrd", "BASE must be a plain name, not '" + base + "'");
  // The writer takes a set of all kinds; only the chosen one receives entries here, the others
  // stay empty.
  std::array<QrdKindWriter, qrdloader::kKindCount> kinds;
  for (int i = 5; i < argc; ++i) {
    QrdEntry entry;
    const std::filesystem::path path(argv[i]);
    if (!std::filesystem::is_regular_file(path, ec)) return Failure("qrd", argv[i], "no such file");
    if (!platform::ReadHostFile(argv[i], entry.data))
      return Failure("qrd", argv[i], "cannot be read");
    // The limit counts bytes after conversion to Shift-JIS. A name of 100 full-width kana is 300
    // bytes in UTF-8 but 200 here, so it passes. A character without a Shift-JIS form fails the
    // conversion.
    if (!platform::Utf8ToSjis(path.filename().string(), entry.name) || entry.name.size() > 255)
      return Failure("qrd", argv[i], "its name cannot be an entry name");
    kinds[static_cast<size_t>(kind)].AddLinkedEntry(0, entry);
  }
  if (!WriteQrdSet(folder, base, kinds))
    return WriteFailure("qrd", (std::filesystem::path(folder) / base).string());
  return 0;
}

}  // namespace

int Qrd(int argc, char** argv) {
  // Every action needs a folder, so argv[1] and argv[2] exist from here on; each action checks the
  // rest of its own arguments.
  if (argc < 3) return UsageError("qrd");
  if (std::strcmp(argv[1], "list") == 0)
    return argc == 3 ? List(argv[2]) : BadArgument("qrd", argv[3]);
  if (std::strcmp(argv[1], "extract") == 0) return Extract(argc, argv);
  if (std::strcmp(argv[1], "pack") == 0) return Pack(argc, argv);
  return UsageError("qrd", "unknown action '" + std::string(argv[1]) + "'");
}

}  // namespace tools
