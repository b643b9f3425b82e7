// Writer of the game's bitmap font "Font.fnl" for fixtures and for zorna-tool fnl
// build. It writes whatever it is given: the stated counts, sizes and offsets can
// be set apart from the real ones, so a test can also make files the reader must
// refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tools {

struct FnlGlyph {
  int32_t width = 0;  // at 4x; written as uint16
  // width x key values, top row first, nonzero = ink; stored bottom row first.
  // Empty: no glyph (offset, size and the bitmap are 0 and left out).
  std::vector<uint8_t> pixels;
  std::optional<std::vector<uint8_t>> packed;  // stored instead of the deflated pixels
  std::optional<int32_t> offset;               // stated instead of the real one
  std::optional<int32_t> size;                 // stated instead of the real one
};

struct FnlEntry {
  int32_t key = 64;  // the pixel size at 4x
  int32_t descent = 0;
  std::vector<FnlGlyph> glyphs;  // by glyph index
  std::optional<int32_t> glyphCount;
};

struct FnlGroup {
  std::vector<FnlEntry> entries;
  std::optional<int32_t> entryCount;
};

struct FnlFont {
  std::string magic = "FNA";  // the first 4 bytes, padded with NULs
  int32_t zeroWord = 0;
  uint32_t word8 = 0;
  std::optional<uint32_t> bodySize;  // stated instead of the tables' size
  std::vector<FnlGroup> groups;
  std::optional<int32_t> groupCount;
};

// A glyph's pixels as the file stores them (before deflating): key rows of
// row-bytes each, bottom row first, bit 7 the leftmost pixel.
std::vector<uint8_t> PackFnlRows(int32_t width, int32_t key, const std::vector<uint8_t>& pixels);

// One glyph bitmap deflated as the file stores it; empty on failure.
std::vector<uint8_t> DeflateFnlBitmap(const std::vector<uint8_t>& rows);

// Header, tables, then the deflated bitmaps in table order; empty on failure.
std::vector<uint8_t> WriteFnl(const FnlFont& font);

}  // namespace tools
