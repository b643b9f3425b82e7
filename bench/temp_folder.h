// Benchmarks' own folders in the temporary folder, and their fixtures written whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "tools/temp_folder.h"

namespace benchsupport {

using TempFolder = tools::TempFolder;

// False unless every byte reached the file: a fixture cut short would be measured as
// though it were whole. `mode` is fopen's ("ab" adds to the end).
inline bool WriteFixture(const std::filesystem::path& path, const void* data, size_t size,
                         const char* mode = "wb") {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}
inline bool WriteFixture(const std::filesystem::path& path, std::string_view text,
                         const char* mode = "wb") {
  return WriteFixture(path, text.data(), text.size(), mode);
}
inline bool WriteFixture(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  return WriteFixture(path, bytes.data(), bytes.size());
}

}  // namespace benchsupport
