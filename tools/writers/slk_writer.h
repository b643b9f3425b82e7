// Writer of shader archives ("Data\Shader.slk") for fixtures, fuzz seeds and tests:
// "SLK" and a NUL, the version, the index block's size, the block (entry count, then
// kind, offset, reserved, size and key per entry) and each entry's code in index
// order. A layout can misstate any stored number, to make a damaged archive:
// `SlkWriterEntry(7, code).Kind(1)`, `SlkWriterLayout().Count(9).IndexSize(30)`.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tools {

struct SlkWriterEntry {
  SlkWriterEntry(uint32_t key, std::vector<uint8_t> code) : key(key), code(std::move(code)) {}
  SlkWriterEntry& Kind(uint32_t value) { return kind = value, *this; }
  SlkWriterEntry& Reserved(uint32_t value) { return reserved = value, *this; }
  SlkWriterEntry& Offset(uint32_t value) { return offset = value, *this; }
  SlkWriterEntry& Size(uint32_t value) { return size = value, *this; }

  uint32_t key;
  std::vector<uint8_t> code;
  uint32_t kind = 0;  // 0: stored byte code
  uint32_t reserved = 0;
  // Stored in place of the code's true offset and size when set.
  std::optional<uint32_t> offset;
  std::optional<uint32_t> size;
};

struct SlkWriterLayout {
  SlkWriterLayout& Version(uint32_t value) { return version = value, *this; }
  SlkWriterLayout& Count(uint32_t value) { return count = value, *this; }
  SlkWriterLayout& IndexSize(uint32_t value) { return indexSize = value, *this; }
  SlkWriterLayout& EmptyIndex() { return emptyIndex = true, *this; }

  uint32_t version = 2;
  std::optional<uint32_t> count;      // in place of the number of entries
  std::optional<uint32_t> indexSize;  // in place of the block's true size
  bool emptyIndex = false;            // index size 0 and no block (entries ignored)
};

std::vector<uint8_t> WriteSLK(const std::vector<SlkWriterEntry>& entries,
                              const SlkWriterLayout& layout = {});

}  // namespace tools
