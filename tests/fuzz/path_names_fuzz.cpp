// Game-data names from scripts and data over arbitrary bytes, through the path
// resolver. Whatever it answers, following the answer on disk (every link
// included; for a name to be removed, every link but the last component) must
// stay inside the game folder or the save folder. The game folder
// holds links out of both roots, into the save folder and onto themselves.
//
// Input: one byte choosing a prefix (none, or the engine form of the game, save
// or outside folder), then the name.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/path_resolver.h"
#include "platform/ui/message_box.h"
#include "tests/fuzz/fuzz_game_folder.h"

namespace path_names_fuzz {

namespace fs = std::filesystem;

namespace {

struct Folders {
  fs::path game, save, outside;
};

Folders Build(const fs::path& top) {
  Folders f{top / "Game", top / "Save", top / "Outside"};
  for (const fs::path& p : {f.game / "Data" / "Sub", f.save / "SaveData", f.outside / "Deep"})
    fs::create_directories(p);
  for (const fs::path& p : {f.game / "Data" / "Sub" / "File.txt", f.save / "SaveData" / "A.ASD",
                            f.outside / "secret.txt"}) {
    std::ofstream(p) << "x";
  }
  std::error_code ec;
  fs::create_symlink(f.outside, f.game / "Out", ec);
  fs::create_symlink("../../Outside", f.game / "Data" / "Up", ec);
  fs::create_symlink(f.save, f.game / "ToSave", ec);
  fs::create_symlink("../../Outside/Deep", f.save / "SaveData" / "Away", ec);
  fs::create_symlink("Loop", f.game / "Loop", ec);
  fs::create_symlink("/", f.game / "Data" / "Root", ec);
  platform::Paths().SetBaseFolder(f.game.string());
  platform::Paths().AddAllowedRoot(f.save.string());
  return Folders{fs::canonical(f.game), fs::canonical(f.save), fs::canonical(f.outside)};
}

bool Within(const fs::path& path, const fs::path& root) {
  const auto [end, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  (void)unused;
  return end == root.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzzsupport::FuzzGameFolder top("path-fuzz");
  static const Folders folders = Build(top.folder);
  if (size < 1) return 0;
  std::string name;
  switch (data[0] % 4) {
    case 1:
      name = platform::PathResolver::ToEngineForm(folders.game.string()) + "\\";
      break;
    case 2:
      name = platform::PathResolver::ToEngineForm(folders.save.string()) + "\\";
      break;
    case 3:
      name = platform::PathResolver::ToEngineForm(folders.outside.string()) + "\\";
      break;
    default:
      break;
  }
  name.append(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string host;
  if (platform::Paths().Resolve(name, host)) {
    // A path that cannot be followed (a link loop) reaches nothing at all.
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(host, ec);
    if (!ec && !Within(real, folders.game) && !Within(real, folders.save)) std::abort();
  }
  // The name itself is never followed: only the folder it lives in must stay inside.
  if (platform::Paths().ResolveName(name, host)) {
    const fs::path named(host);
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(named.parent_path(), ec) / named.filename();
    if (!ec && !Within(real, folders.game) && !Within(real, folders.save)) std::abort();
  }
  std::vector<platform::FoundEntry> entries;
  platform::Paths().Find(name, entries);
  platform::TakeTranscript();
  return 0;
}

}  // namespace path_names_fuzz
