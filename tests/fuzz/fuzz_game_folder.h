// A game folder of a fuzz target's own: headless, the path resolver's base, removed
// when the process ends. Parsers that read files (includes, archives, volume sets)
// get real files here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/backend.h"
#include "platform/files/path_resolver.h"

namespace fuzzsupport {

class FuzzGameFolder {
 public:
  explicit FuzzGameFolder(const char* tag) {
    platform::SelectHeadless(true);
    folder = std::filesystem::temp_directory_path() /
             (std::string("zorna-") + tag + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    platform::Paths().SetBaseFolder(folder.string());
  }
  ~FuzzGameFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  FuzzGameFolder(const FuzzGameFolder&) = delete;
  FuzzGameFolder& operator=(const FuzzGameFolder&) = delete;

  // Removes what an earlier input left, so it cannot join this one.
  void Empty() const {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
      std::filesystem::remove_all(entry.path(), ec);
  }

  // A new file each time: rewriting a file in place makes ext4 flush it to the
  // disk at close, which slows a target to the disk's pace.
  void Write(const std::string& name, const void* data, size_t size) const {
    std::error_code ec;
    std::filesystem::remove(folder / name, ec);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  std::filesystem::path folder;
};

}  // namespace fuzzsupport
