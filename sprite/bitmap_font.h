// The game's bitmap font "Font.fnl": groups of fonts, one entry per pixel size,
// one 1-bit glyph per Shift-JIS character of a fixed set, each glyph deflated on
// its own. Only the tables stay in memory; a glyph is read and inflated on demand.
//
// Every failure is a false answer, nothing is shown or logged. A load that fails
// after the file opened leaves it open with no groups, so callers that load lazily
// (whenever !IsOpen()) do not read a bad file again until Close; one its stop gave
// up leaves it closed, as before the load.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "common/compression.h"
#include "common/files.h"

namespace fenno {

// Glyph index of a character code (a single byte, or lead x 256 + trail); -1: no glyph.
int32_t GlyphIndex(int32_t code);
// The code of a text that is exactly one character of 1 or 2 bytes; 0 otherwise.
int32_t CharCode(std::string_view text);

class CBitmapFont {
 public:
  static constexpr int32_t kGlyphSetSize = 8994;
  // Size keys are pixel sizes at 4x; larger ones are refused (a glyph buffer would
  // otherwise be sized from any number the file states).
  static constexpr int32_t kMaxKey = 4096;

  struct Glyph {
    int32_t width = 0;  // pixels at 4x = bits per row
    int32_t offset = 0;
    int32_t size = 0;  // compressed bytes
  };
  struct Entry {
    int32_t key = 0;
    int32_t descent = 0;
    std::vector<Glyph> glyphs;
  };
  using Group = std::vector<Entry>;

  CBitmapFont() = default;
  ~CBitmapFont();
  CBitmapFont(const CBitmapFont&) = delete;
  CBitmapFont& operator=(const CBitmapFont&) = delete;

  // `path` is an engine name (Shift-JIS), opened through the path resolver. `stop`,
  // when given, is asked between the pieces of the tables' read and every so many
  // glyph records: answering true gives the load up (false).
  bool Load(std::string_view path, const std::function<bool()>& stop = {});
  void Close();
  bool IsOpen() const { return file_.IsOpen(); }

  // The first entry of the group whose key equals `key` answers.
  bool GetDescent(int32_t group, int32_t key, int32_t* descent);
  bool GetGlyphWidth(int32_t group, int32_t key, int32_t code, int32_t* width);
  // The glyph as stored: `key` rows of RowBytes(width) bytes, bottom row first,
  // bit 7 of a row's first byte its leftmost pixel, 1 = ink. On failure `bits` is
  // empty and `width` untouched.
  bool ReadGlyph(int32_t group, int32_t key, int32_t code, std::vector<uint8_t>* bits,
                 int32_t* width);

  // Bytes per bitmap row: whole bytes, rounded up to a multiple of 4.
  static int32_t RowBytes(int32_t width) { return ((width + 7) / 8 + 3) & ~3; }

  const std::vector<Group>& Groups() const { return groups_; }

 private:
  const Entry* FindEntry(int32_t group, int32_t key) const;
  const Glyph* FindGlyph(int32_t group, int32_t key, int32_t code, const Entry** entry) const;
  bool ReadTables(const std::function<bool()>& stop);

  common::CBinaryFile file_;
  std::vector<Group> groups_;
  IDecompressor* decompressor_ = nullptr;
};

}  // namespace fenno
