/*
 * Builds the font file in two passes over the same groups, entries and glyphs. The first deflates
 * the bitmaps and adds up the size of the tables; the second writes the header and tables, working
 * out each bitmap's offset from that size, and the bitmaps follow. Bitmaps are matched to glyphs
 * by position alone, so both passes must visit the glyphs in the same order.
 */
#include "tools/writers/fnl_writer.h"

#include "common/compression.h"
#include "common/file_image.h"

namespace tools {

namespace {

// One bit a pixel, rounded up to whole bytes and then to a multiple of 4: width 33 needs 5 bytes
// and takes 8.
int32_t RowBytes(int32_t width) {
  return ((width + 7) / 8 + 3) & ~3;
}

// Copies the result out before releasing the compressor's memory; on failure `packed` is left as
// it was.
bool Deflate(ICompressor* compressor, const std::vector<uint8_t>& bytes,
             std::vector<uint8_t>& packed) {
  IMemory* memory = compressor->Compress(bytes.data(), static_cast<int32_t>(bytes.size()));
  if (memory == nullptr) return false;
  const uint8_t* data = memory->GetData();
  packed.assign(data, data + memory->GetSize());
  memory->Release();
  return true;
}

}  // namespace

std::vector<uint8_t> PackFnlRows(int32_t width, int32_t key, const std::vector<uint8_t>& pixels) {
  const int32_t rowBytes = RowBytes(width);
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * static_cast<size_t>(key));
  for (int32_t y = 0; y < key; ++y) {
    uint8_t* row = rows.data() + static_cast<size_t>(key - 1 - y) * rowBytes;
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      // Column 10 sets bit 0x20 of byte 1. Pixels beyond the end of a short vector count as blank.
      if (at < pixels.size() && pixels[at] != 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> x % 8);
    }
  }
  return rows;
}

std::vector<uint8_t> DeflateFnlBitmap(const std::vector<uint8_t>& rows) {
  ICompressor* compressor = selk::CreateCompressor(9);
  if (compressor == nullptr) return {};
  std::vector<uint8_t> packed;
  // The result can be ignored because a failure leaves `packed` empty, which is what the caller is
  // told to expect.
  Deflate(compressor, rows, packed);
  compressor->Release();
  return packed;
}

std::vector<uint8_t> WriteFnl(const FnlFont& font) {
  ICompressor* compressor = selk::CreateCompressor(9);
  if (compressor == nullptr) return {};
  // The bitmaps follow the tables, so the tables' size places them.
  uint32_t tablesSize = 4;
  std::vector<std::vector<uint8_t>> packed;
  bool ok = true;
  for (const FnlGroup& group : font.groups) {
    tablesSize += 4;
    for (const FnlEntry& entry : group.entries) {
      // Three four-byte fields for the entry, then 2 + 4 + 4 bytes a glyph, as the second pass
      // writes them.
      tablesSize += 12 + 10 * static_cast<uint32_t>(entry.glyphs.size());
      for (const FnlGlyph& glyph : entry.glyphs) {
        // A blank glyph gets an empty slot too, which keeps `next` in step below.
        packed.emplace_back();
        if (glyph.packed) {
          packed.back() = *glyph.packed;
        } else if (!glyph.pixels.empty()) {
          ok = ok && Deflate(compressor, PackFnlRows(glyph.width, entry.key, glyph.pixels),
                             packed.back());
        }
      }
    }
  }
  compressor->Release();
  if (!ok) return {};

  fileimage::CFileImageMaker maker;
  const std::string magic = font.magic.substr(0, 4);
  maker.WriteString(magic);
  for (size_t i = magic.size(); i < 4; ++i) maker.WriteByte(0);
  maker.WriteInt32(font.zeroWord);
  maker.WriteInt32(static_cast<int32_t>(font.word8));
  maker.WriteInt32(static_cast<int32_t>(font.bodySize.value_or(tablesSize)));
  maker.WriteInt32(font.groupCount.value_or(static_cast<int32_t>(font.groups.size())));
  // The header is 16 bytes. One group with one entry of one glyph has tables of 4 + 4 + 12 + 10 =
  // 30 bytes, so its bitmap starts at 46.
  uint32_t offset = 16 + tablesSize;
  size_t next = 0;
  for (const FnlGroup& group : font.groups) {
    maker.WriteInt32(group.entryCount.value_or(static_cast<int32_t>(group.entries.size())));
    for (const FnlEntry& entry : group.entries) {
      maker.WriteInt32(entry.key);
      maker.WriteInt32(entry.descent);
      maker.WriteInt32(entry.glyphCount.value_or(static_cast<int32_t>(entry.glyphs.size())));
      for (const FnlGlyph& glyph : entry.glyphs) {
        const auto size = static_cast<int32_t>(packed[next++].size());
        maker.WriteInt16(static_cast<int16_t>(glyph.width));
        maker.WriteInt32(glyph.offset.value_or(size > 0 ? static_cast<int32_t>(offset) : 0));
        maker.WriteInt32(glyph.size.value_or(size));
        // Advances by the real size even when another offset or size was stated, so later glyphs
        // still point at their own bitmaps.
        offset += static_cast<uint32_t>(size);
      }
    }
  }
  for (const auto& bytes : packed) maker.WriteBytes(bytes.data(), bytes.size());
  return maker.failed ? std::vector<uint8_t>{} : std::move(maker.bytes);
}

}  // namespace tools
