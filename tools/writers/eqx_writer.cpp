/*
 * Builds an EQX archive in memory: an index of names, offsets and sizes, then the entries' bytes
 * in the same order. Entries not marked as stored are packed into ZLB chunks first, because the
 * index needs their lengths to state offsets. A failure gives an empty vector, not a partial file.
 */
#include "tools/writers/eqx_writer.h"

#include <zlib.h>

#include "common/file_image.h"

namespace tools {
namespace {

constexpr int32_t kKindPacked = 0;
constexpr int32_t kKindStored = 1;
constexpr uint64_t kFileLimit = uint64_t{1} << 32;

}  // namespace

// An empty result means failure alone, since even empty data yields a 16-byte header and a zlib
// stream; WriteEQX relies on this.
std::vector<uint8_t> MakeZLBChunk(const std::vector<uint8_t>& data, int level) {
  if (data.size() >= kFileLimit) return {};  // the header states 32-bit sizes
  uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), level) !=
      Z_OK)
    return {};
  fileimage::CFileImageMaker out;
  out.WriteString(std::string_view("ZLB", 4));
  out.WriteInt32(0);  // version
  out.WriteInt32(static_cast<int32_t>(data.size()));
  out.WriteInt32(static_cast<int32_t>(packedSize));
  out.WriteBytes(packed.data(), packedSize);
  return out.failed ? std::vector<uint8_t>{} : out.bytes;
}

std::vector<uint8_t> WriteEQX(const std::vector<EqxWriterEntry>& entries, int level) {
  std::vector<std::vector<uint8_t>> chunks;
  uint64_t indexSize = 12;
  for (const EqxWriterEntry& e : entries) {
    // Three numbers, the name and its zero byte. Names a and bc give 12 + 14 + 15 = 41, where the
    // first entry's bytes start.
    indexSize += 12 + e.name.size() + 1;
    if (e.stored) continue;
    chunks.push_back(MakeZLBChunk(e.data, level));
    if (chunks.back().empty()) return {};
  }
  fileimage::CFileImageMaker index;
  index.WriteString(std::string_view("EQX", 4));
  index.WriteInt32(0);  // version
  index.WriteInt32(static_cast<int32_t>(entries.size()));
  uint64_t offset = indexSize;
  // Counts packed entries only, as chunks has no slot for stored ones.
  size_t chunk = 0;
  for (const EqxWriterEntry& e : entries) {
    const uint64_t length = e.stored ? e.data.size() : chunks[chunk++].size();
    // The reader takes nothing at or past the end of the file, so an empty stored
    // entry points into the index instead of at its own (possibly final) place.
    index.WriteInt32(static_cast<int32_t>(length == 0 ? 0 : offset));
    index.WriteInt32(static_cast<int32_t>(e.stored ? e.data.size() : 0));
    index.WriteInt32(e.stored ? kKindStored : kKindPacked);
    index.WriteCString(e.name);
    offset += length;
  }
  // offset is now the whole file's size. Any offset cut to 32 bits above is discarded here with
  // the index.
  if (offset >= kFileLimit || index.failed) return {};
  std::vector<uint8_t> out = std::move(index.bytes);
  out.reserve(static_cast<size_t>(offset));
  chunk = 0;
  for (const EqxWriterEntry& e : entries) {
    const std::vector<uint8_t>& bytes = e.stored ? e.data : chunks[chunk++];
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

}  // namespace tools
