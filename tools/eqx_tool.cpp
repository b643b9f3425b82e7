// zorna-tool eqx list|extract read the 3D data archive through the engine's own
// reader; eqx pack writes one with the fixture writer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/file_image.h"
#include "common/memory_buffer.h"
#include "common/messages.h"
#include "common/path.h"
#include "engine3d/message_texts.h"
#include "engine3d/resource/eqx_archive.h"
#include "platform/files/host_files.h"
#include "platform/files/path_resolver.h"
#include "platform/text.h"
#include "tools/tool.h"
#include "tools/writers/eqx_writer.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

// The reader refuses larger entries as damage.
constexpr uint64_t kLargestEntry = uint64_t{1} << 30;

// The archive's folder becomes the game folder, so the engine's reader opens it by
// its engine name. A missing archive opens empty in the engine; here it is an error.
bool OpenArchive(const std::string& hostPath, harroengine::CEQXArchive& archive) {
  platform::HostFile probe;
  if (!probe.OpenRead(hostPath)) {
    ReadFailure("eqx", hostPath);
    return false;
  }
  probe.Close();
  const fs::path path(hostPath);
  platform::Paths().SetBaseFolder(path.has_parent_path() ? path.parent_path().string() : ".");
  common::ClearRefusal();
  if (archive.Open(platform::PathResolver::ToEngineForm(path.filename().string()))) return true;
  Failure("eqx", hostPath, common::LastRefusal());
  return false;
}

int List(const std::string& archivePath) {
  harroengine::CEQXArchive archive;
  if (!OpenArchive(archivePath, archive)) return kFailureExitCode;
  for (const auto& [key, entry] : archive.Index())
    std::printf("%u %u %u %s\n", entry.kind, entry.offset, entry.size,
                platform::TerminalText(key).c_str());
  return 0;
}

int Extract(const std::string& archivePath, const std::string& utf8Name, const char* out) {
  std::string name;
  if (!platform::Utf8ToSjis(utf8Name, name))
    return Failure("eqx", archivePath, "the name '" + utf8Name + "' has no Shift-JIS form");
  harroengine::CEQXArchive archive;
  if (!OpenArchive(archivePath, archive)) return kFailureExitCode;
  if (!archive.Contains(name)) return Failure("eqx", archivePath, "no entry '" + utf8Name + "'");
  common::ClearRefusal();
  IMemory* memory = archive.Read(name);
  if (memory == nullptr) {
    // The engine's own report of an entry its index holds but cannot give.
    const std::string engine = platform::SjisToUtf8Lossy(
        common::FormatString(messages::engine3d::kEqxReadFailed, common::ShownPath(name).c_str()));
    const std::string& why = common::LastRefusal();
    return Failure("eqx", archivePath, engine + ": " + (why.empty() ? "cannot be read" : why));
  }
  const auto* data = memory->GetData();
  const size_t size = static_cast<size_t>(memory->GetSize());
  bool ok = true;
  if (out != nullptr) {
    ok = platform::WriteHostFileAtomic(out, data, size);
  } else if (size > 0) {
    ok = std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  }
  memory->Release();
  if (ok) return 0;
  return out != nullptr ? WriteFailure("eqx", out) : Failure("eqx", "", "stdout cannot be written");
}

// Every regular file under `folder`, by its name in the archive ("\" between
// folders, Shift-JIS), in name order.
int CollectFiles(const std::string& folder, const std::string& archivePath,
                 std::vector<EqxWriterEntry>& entries) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    return Failure("eqx", folder, fs::exists(folder, ec) ? "not a folder" : "no such folder");
  std::map<std::string, fs::path> byName;  // relative UTF-8 name -> host path
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entryError;
    if (!it->is_regular_file(entryError)) continue;
    if (fs::equivalent(it->path(), archivePath, entryError)) continue;  // a rerun's own output
    std::string relative = it->path().lexically_relative(folder).generic_string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    byName.emplace(std::move(relative), it->path());
  }
  if (ec) return Failure("eqx", folder, "cannot be listed");
  // One key per name: of two that differ only in ASCII case the reader keeps one.
  std::map<std::string, std::string> keys;
  for (const auto& [relative, path] : byName) {
    EqxWriterEntry entry;
    if (!platform::Utf8ToSjis(relative, entry.name))
      return Failure("eqx", path.string(), "the file name has no Shift-JIS form");
    const auto [earlier, fresh] = keys.emplace(common::ToLowerSJIS(entry.name), relative);
    if (!fresh)
      return Failure("eqx", path.string(),
                     "'" + earlier->second + "' has the same entry name (names are matched " +
                         "without ASCII case)");
    if (!platform::ReadHostFile(path.string(), entry.data))
      return ReadFailure("eqx", path.string());
    if (entry.data.size() > kLargestEntry)
      return Failure("eqx", path.string(), "too large for an entry (over 1 GiB)");
    entries.push_back(std::move(entry));
  }
  return 0;
}

// pack DIR -o ARCHIVE [--store]
int Pack(int argc, char** argv) {
  const char* out = nullptr;
  bool store = false;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--store") == 0) {
      store = true;
    } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else {
      return BadArgument("eqx", argv[i]);
    }
  }
  if (out == nullptr) return UsageError("eqx");
  std::vector<EqxWriterEntry> entries;
  if (const int rc = CollectFiles(argv[2], out, entries); rc != 0) return rc;
  for (EqxWriterEntry& e : entries) e.stored = store;
  const std::vector<uint8_t> archive = WriteEQX(entries);
  if (archive.empty()) return Failure("eqx", out, "the archive would reach 4 GiB");
  if (!platform::WriteHostFileAtomic(out, archive.data(), archive.size()))
    return WriteFailure("eqx", out);
  return 0;
}

}  // namespace

int Eqx(int argc, char** argv) {
  if (argc < 3) return UsageError("eqx");
  const std::string action = argv[1];
  if (action == "list") {
    if (argc > 3) return BadArgument("eqx", argv[3]);
    return List(argv[2]);
  }
  if (action == "extract") {
    if (argc == 4) return Extract(argv[2], argv[3], nullptr);
    if (argc == 6 && std::strcmp(argv[4], "-o") == 0) return Extract(argv[2], argv[3], argv[5]);
    if (argc < 4) return UsageError("eqx");
    return BadArgument("eqx", argv[argc > 6 && std::strcmp(argv[4], "-o") == 0 ? 6 : 4]);
  }
  if (action == "pack") return Pack(argc, argv);
  return UsageError("eqx", "unknown action '" + action + "'");
}

}  // namespace tools
