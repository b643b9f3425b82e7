// Writer of shader archives ("Data\Shader.slk") for fixtures, fuzz seeds and tests:
// "SLK" and a NUL, the version, the index block's size, the block (entry count, then
// kind, offset, reserved, size and key per entry) and each entry's code in index
// order. A layout can misstate any stored number, to make a damaged archive.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tools {

struct SlkWriterEntry {
  uint32_t key = 0;
  std::vector<uint8_t> code;
  uint32_t kind = 0;  // 0: stored byte code
  uint32_t reserved = 0;
  // Stored in place of the code's true offset and size when set.
  std::optional<uint32_t> offset;
  std::optional<uint32_t> size;
};

struct SlkWriterLayout {
  uint32_t version = 2;
  std::optional<uint32_t> count;      // in place of the number of entries
  std::optional<uint32_t> indexSize;  // in place of the block's true size
  bool emptyIndex = false;            // index size 0 and no block (entries ignored)
};

std::vector<uint8_t> WriteSLK(const std::vector<SlkWriterEntry>& entries,
                              const SlkWriterLayout& layout = {});

}  // namespace tools
