/*
 * Builds the archive in one forward pass, index before code, so offsets come from the code sizes
 * alone. An override changes just the number stored, never where the real bytes go.
 */
#include "tools/writers/slk_writer.h"

#include "common/file_image.h"

namespace tools {

std::vector<uint8_t> WriteSLK(const std::vector<SlkWriterEntry>& entries,
                              const SlkWriterLayout& layout) {
  constexpr uint32_t kHeaderBytes = 12;
  constexpr uint32_t kEntryBytes = 20;
  fileimage::CFileImageMaker image;
  image.WriteCString("SLK");
  image.WriteInt32(static_cast<int32_t>(layout.version));
  if (layout.emptyIndex) {
    image.WriteInt32(0);
    return image.bytes;
  }
  // Two entries give a block of 4 + 20 * 2 = 44 bytes, so the first code starts at 12 + 44 = 56.
  const auto blockSize = static_cast<uint32_t>(4 + kEntryBytes * entries.size());
  image.WriteInt32(static_cast<int32_t>(layout.indexSize.value_or(blockSize)));
  image.WriteInt32(
      static_cast<int32_t>(layout.count.value_or(static_cast<uint32_t>(entries.size()))));
  uint32_t offset = kHeaderBytes + blockSize;
  for (const SlkWriterEntry& entry : entries) {
    const auto size = static_cast<uint32_t>(entry.code.size());
    image.WriteInt32(static_cast<int32_t>(entry.kind));
    image.WriteInt32(static_cast<int32_t>(entry.offset.value_or(offset)));
    image.WriteInt32(static_cast<int32_t>(entry.reserved));
    image.WriteInt32(static_cast<int32_t>(entry.size.value_or(size)));
    image.WriteInt32(static_cast<int32_t>(entry.key));
    // Advances by the true size even when a false one was stored, so later entries still point at
    // their own code.
    offset += size;
  }
  for (const SlkWriterEntry& entry : entries)
    image.WriteBytes(entry.code.data(), entry.code.size());
  return image.bytes;
}

}  // namespace tools
