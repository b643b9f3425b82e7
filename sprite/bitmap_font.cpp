#include "sprite/bitmap_font.h"

#include <algorithm>

#include "common/file_image.h"

namespace fenno {

namespace {

constexpr uint32_t kHeaderSize = 16;
constexpr size_t kEntryHeadSize = 12;  // key, descent, glyph count
constexpr size_t kGlyphRecordSize = 10;
// Glyph records read between two asks of a load's stop.
constexpr uint32_t kGlyphsPerAsk = 1u << 16;

// 188 indices per lead byte: trail 0x40-0x7E and 0x80-0xFC (0x7F is skipped).
int32_t DoubleByteIndex(int32_t base, int32_t firstLead, int32_t lead, int32_t trail) {
  if (trail >= 0x40 && trail <= 0x7E) return base + (lead - firstLead) * 188 + (trail - 0x40);
  if (trail >= 0x80 && trail <= 0xFC) return base + (lead - firstLead) * 188 + (trail - 0x41);
  return -1;
}

// A count read while its records can still lie in the body: a stated count never
// sizes anything beyond what the remaining bytes can hold.
bool ReadCount(common::FileImageCursor& cursor, size_t recordSize, int32_t& count) {
  return cursor.ReadInt32(count) && count >= 0 &&
         static_cast<size_t>(count) <= cursor.Remaining() / recordSize;
}

}  // namespace

int32_t GlyphIndex(int32_t code) {
  if (code >= 0x20 && code <= 0x7E) return code - 0x20;
  if (code >= 0xA1 && code <= 0xDF) return code - 0x42;
  const int32_t lead = code >> 8;
  const int32_t trail = code & 0xFF;
  if (lead >= 0x81 && lead <= 0x9F) return DoubleByteIndex(158, 0x81, lead, trail);
  if (lead >= 0xE0 && lead <= 0xEF) return DoubleByteIndex(5986, 0xE0, lead, trail);
  return -1;
}

int32_t CharCode(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<int32_t>(static_cast<uint8_t>(text[i])); };
  if (text.size() == 1) return byte(0);
  if (text.size() == 2) return byte(0) * 256 + byte(1);
  return 0;
}

CBitmapFont::~CBitmapFont() {
  Close();
}

void CBitmapFont::Close() {
  common::SafeRelease(decompressor_);
  groups_.clear();
  file_.Close();
}

bool CBitmapFont::Load(std::string_view path, const std::function<bool()>& stop) {
  Close();
  if (!file_.Open(path)) return false;
  bool stopped = false;
  const auto asked = [&stop, &stopped] { return stopped = stop && stop(); };
  if (!ReadTables(asked)) {
    if (stopped) {
      Close();
      return false;
    }
    // The file stays open: a lazy caller does not read it again until Close.
    groups_.clear();
    return false;
  }
  return true;
}

// Each refusal leaves its reason for zorna-tool (common::LastRefusal); the engine
// shows none.
bool CBitmapFont::ReadTables(const std::function<bool()>& stop) {
  if (!selk::AcquireZlibDecompressor(decompressor_)) {
    return common::Refuse("Font.fnl: no zlib decompressor");
  }
  uint8_t header[kHeaderSize];
  if (!file_.Read(header, kHeaderSize)) return common::Refuse("Font.fnl: header cut short");
  common::FileImageCursor head = common::FileImageCursor::Over(header, kHeaderSize);
  std::string magic;
  int32_t zero = 0;
  uint32_t bodySize = 0;
  head.ReadFixedString(4, magic);
  head.ReadInt32(zero);
  head.Skip(4);  // never examined
  head.ReadUInt32(bodySize);
  if (magic != "FNA") return common::Refuse("Font.fnl: not an FNA file");
  if (zero != 0) return common::Refuse("Font.fnl: the word at 4 is not 0");
  if (bodySize < 4) return common::Refuse("Font.fnl: body smaller than 4 bytes");
  // Checked before sizing the buffer: the body must be in the file.
  if (bodySize > file_.size - file_.position) {
    return common::Refuse("Font.fnl: body ends past the file");
  }
  // Tables of a gigabyte read and parse for seconds: both give up at the stop.
  common::ReadBytes body;
  if (!file_.Read(body, bodySize, stop)) return common::Refuse("Font.fnl: body cannot be read");
  uint32_t glyphs = 0;

  common::FileImageCursor cursor = common::FileImageCursor::Over(body.data(), body.size());
  int32_t groupCount = 0;
  if (!ReadCount(cursor, sizeof(int32_t), groupCount)) {
    return common::Refuse("Font.fnl: bad group count");
  }
  std::vector<Group> groups(static_cast<size_t>(groupCount));
  for (Group& group : groups) {
    int32_t entryCount = 0;
    if (!ReadCount(cursor, kEntryHeadSize, entryCount)) {
      return common::Refuse("Font.fnl: bad entry count or tables cut short");
    }
    group.resize(static_cast<size_t>(entryCount));
    for (Entry& entry : group) {
      int32_t glyphCount = 0;
      if (!cursor.ReadInt32(entry.key) || !cursor.ReadInt32(entry.descent) ||
          !ReadCount(cursor, kGlyphRecordSize, glyphCount)) {
        return common::Refuse("Font.fnl: bad glyph count or tables cut short");
      }
      entry.glyphs.resize(static_cast<size_t>(glyphCount));
      for (Glyph& glyph : entry.glyphs) {
        if (++glyphs % kGlyphsPerAsk == 0 && stop()) return common::Refuse("Font.fnl: given up");
        int16_t width = 0;
        // ReadCount saw room for every record.
        cursor.ReadInt16(width);
        cursor.ReadInt32(glyph.offset);
        cursor.ReadInt32(glyph.size);
        glyph.width = static_cast<uint16_t>(width);
      }
    }
  }
  groups_ = std::move(groups);
  return true;
}

const CBitmapFont::Entry* CBitmapFont::FindEntry(int32_t group, int32_t key) const {
  if (group < 0 || static_cast<size_t>(group) >= groups_.size()) return nullptr;
  // A key outside 1..kMaxKey would size a glyph buffer from the file's word alone.
  if (key < 1 || key > kMaxKey) return nullptr;
  const Group& entries = groups_[static_cast<size_t>(group)];
  const auto found =
      std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
  return found == entries.end() ? nullptr : &*found;
}

const CBitmapFont::Glyph* CBitmapFont::FindGlyph(int32_t group, int32_t key, int32_t code,
                                                 const Entry** entry) const {
  if (code == 0) return nullptr;
  const Entry* found = FindEntry(group, key);
  if (found == nullptr) return nullptr;
  const int32_t index = GlyphIndex(code);
  if (index < 0 || static_cast<size_t>(index) >= found->glyphs.size()) return nullptr;
  if (entry != nullptr) *entry = found;
  return &found->glyphs[static_cast<size_t>(index)];
}

bool CBitmapFont::GetDescent(int32_t group, int32_t key, int32_t* descent) {
  const Entry* entry = FindEntry(group, key);
  if (entry == nullptr) return false;
  *descent = entry->descent;
  return true;
}

bool CBitmapFont::GetGlyphWidth(int32_t group, int32_t key, int32_t code, int32_t* width) {
  const Glyph* glyph = FindGlyph(group, key, code, nullptr);
  if (glyph == nullptr) return false;
  *width = glyph->width;
  return true;
}

bool CBitmapFont::ReadGlyph(int32_t group, int32_t key, int32_t code, std::vector<uint8_t>* bits,
                            int32_t* width) {
  bits->clear();
  const Entry* entry = nullptr;
  const Glyph* glyph = FindGlyph(group, key, code, &entry);
  if (glyph == nullptr || decompressor_ == nullptr) return false;
  const uint64_t fileSize = file_.size;
  if (glyph->offset < 0 || static_cast<uint64_t>(glyph->offset) >= fileSize || glyph->size < 1 ||
      static_cast<uint64_t>(glyph->offset) + static_cast<uint64_t>(glyph->size) > fileSize) {
    return false;
  }
  const size_t unpacked =
      static_cast<size_t>(RowBytes(glyph->width)) * static_cast<size_t>(entry->key);
  // No stream of this many bytes could inflate that far: refused before sizing.
  if (!selk::InflateCanReach(static_cast<uint64_t>(glyph->size), unpacked)) return false;
  std::vector<uint8_t> packed(static_cast<size_t>(glyph->size));
  if (!file_.Seek(static_cast<uint32_t>(glyph->offset)) ||
      !file_.Read(packed.data(), static_cast<uint32_t>(glyph->size))) {
    return false;
  }
  std::vector<uint8_t> out(unpacked);
  // Exactly row-bytes x key: a short or long stream is a damaged glyph.
  if (!decompressor_->Decompress(out.data(), static_cast<int32_t>(out.size()), packed.data(),
                                 glyph->size)) {
    return false;
  }
  *bits = std::move(out);
  *width = glyph->width;
  return true;
}

}  // namespace fenno
