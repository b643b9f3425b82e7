// The bitmap font read back from files our writer makes, and hostile ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sprite/bitmap_font.h"
#include "tests/support/test_support.h"
#include "tools/writers/fnl_writer.h"

namespace {

using fenno::CBitmapFont;
using fenno::GlyphIndex;
using tools::FnlEntry;
using tools::FnlFont;
using tools::FnlGlyph;
using tools::FnlGroup;

constexpr int32_t kCodeA = 0x41;
constexpr int32_t kCodeB = 0x42;
constexpr int32_t kKey = 8;
constexpr int32_t kWidth = 13;  // two bytes of bits, stored in rows of 4

// A pattern whose every row differs, so a flipped or shifted read shows.
std::vector<uint8_t> Pattern(int32_t width, int32_t key) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * key);
  for (int32_t y = 0; y < key; ++y)
    for (int32_t x = 0; x < width; ++x) pixels[y * width + x] = (x * 3 + y * 5 + x * y) % 7 < 3;
  return pixels;
}

FnlGlyph Ink(int32_t width, int32_t key) {
  FnlGlyph glyph;
  glyph.width = width;
  glyph.pixels = Pattern(width, key);
  return glyph;
}

// Group 0: two entries of key 8 (the first wins) and one of key 12, glyphs up
// to "B"; group 1: one entry of key 8 holding only "A".
FnlFont GoodFont() {
  FnlFont font;
  FnlEntry first{kKey, 2, std::vector<FnlGlyph>(GlyphIndex(kCodeB) + 1), {}};
  first.glyphs[GlyphIndex(kCodeA)] = Ink(kWidth, kKey);
  first.glyphs[GlyphIndex(kCodeB)] = Ink(40, kKey);
  FnlEntry shadowed{kKey, 5, first.glyphs, {}};
  FnlEntry large{12, 3, std::vector<FnlGlyph>(GlyphIndex(kCodeA) + 1), {}};
  large.glyphs[GlyphIndex(kCodeA)] = Ink(20, 12);
  FnlEntry only{kKey, 1, std::vector<FnlGlyph>(GlyphIndex(kCodeA) + 1), {}};
  only.glyphs[GlyphIndex(kCodeA)] = Ink(7, kKey);
  font.groups = {FnlGroup{{first, shadowed, large}, {}}, FnlGroup{{only}, {}}};
  return font;
}

// Pixel (x, y), y from the top, of a bitmap as ReadGlyph gives it.
bool InkAt(const std::vector<uint8_t>& bits, int32_t width, int32_t key, int32_t x, int32_t y) {
  const int32_t row = key - 1 - y;  // stored bottom row first
  return (bits[static_cast<size_t>(row * CBitmapFont::RowBytes(width) + x / 8)] &
          (0x80 >> x % 8)) != 0;
}

class BitmapFontFileTest : public testsupport::GameFolderTest {
 protected:
  void WriteFont(const FnlFont& font) { WriteBytes(tools::WriteFnl(font)); }
  void WriteBytes(const std::vector<uint8_t>& bytes) {
    ASSERT_FALSE(bytes.empty());
    game_.Write("Font.fnl", std::string(bytes.begin(), bytes.end()));
  }

  // Whether the glyph reads; a failed read leaves an empty bitmap and the
  // width.
  bool Reads(CBitmapFont& font, int32_t group, int32_t key, int32_t code) {
    std::vector<uint8_t> bits{1, 2, 3};
    int32_t width = -7;
    const bool ok = font.ReadGlyph(group, key, code, &bits, &width);
    if (!ok) {
      EXPECT_TRUE(bits.empty());
      EXPECT_EQ(width, -7);
    }
    return ok;
  }

  CBitmapFont font_;
};

TEST_F(BitmapFontFileTest, GlyphsReadBackBottomRowFirst) {
  WriteFont(GoodFont());
  ASSERT_TRUE(font_.Load("Font.fnl"));
  EXPECT_TRUE(font_.IsOpen());
  struct Case {
    int32_t group, key, code, width;
  };
  for (const Case& c : {Case{0, kKey, kCodeA, kWidth}, Case{0, kKey, kCodeB, 40},
                        Case{0, 12, kCodeA, 20}, Case{1, kKey, kCodeA, 7}}) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> bits;
    int32_t width = 0;
    ASSERT_TRUE(font_.ReadGlyph(c.group, c.key, c.code, &bits, &width));
    EXPECT_EQ(width, c.width);
    const int32_t rowBytes = CBitmapFont::RowBytes(c.width);
    EXPECT_EQ(rowBytes % 4, 0);
    ASSERT_EQ(bits.size(), static_cast<size_t>(rowBytes * c.key));
    const std::vector<uint8_t> pixels = Pattern(c.width, c.key);
    for (int32_t y = 0; y < c.key; ++y)
      for (int32_t x = 0; x < c.width; ++x)
        ASSERT_EQ(InkAt(bits, c.width, c.key, x, y), pixels[y * c.width + x] != 0) << x << "," << y;
    // The padding after a row's last pixel stays clear.
    for (int32_t row = 0; row < c.key; ++row)
      for (int32_t x = c.width; x < rowBytes * 8; ++x)
        ASSERT_EQ(bits[row * rowBytes + x / 8] & (0x80 >> x % 8), 0);
    int32_t glyphWidth = 0;
    EXPECT_TRUE(font_.GetGlyphWidth(c.group, c.key, c.code, &glyphWidth));
    EXPECT_EQ(glyphWidth, c.width);
  }
  int32_t descent = 0;
  EXPECT_TRUE(font_.GetDescent(0, kKey, &descent));
  EXPECT_EQ(descent, 2);  // the first entry of the key, not the second
  EXPECT_TRUE(font_.GetDescent(0, 12, &descent));
  EXPECT_EQ(descent, 3);
  EXPECT_TRUE(font_.GetDescent(1, kKey, &descent));
  EXPECT_EQ(descent, 1);
  EXPECT_EQ(CBitmapFont::RowBytes(1), 4);
  EXPECT_EQ(CBitmapFont::RowBytes(32), 4);
  EXPECT_EQ(CBitmapFont::RowBytes(33), 8);
}

TEST_F(BitmapFontFileTest, MissingGlyphsGroupsAndKeysAnswerFalse) {
  WriteFont(GoodFont());
  ASSERT_TRUE(font_.Load("Font.fnl"));
  struct Case {
    const char* what;
    int32_t group, key, code;
    bool hasWidth;
  };
  const Case cases[] = {
      {"code 0", 0, kKey, 0, false},
      {"no glyph in the set", 0, kKey, 0x7F, false},
      {"index past the entry's glyphs", 0, kKey, 0x43, false},
      {"index far past them", 0, kKey, 0xEFFC, false},
      // A left-out glyph keeps its record (width 0); only its bitmap is
      // missing.
      {"a glyph left out (size 0)", 0, kKey, 0x40, true},
      {"only A in group 1", 1, kKey, kCodeB, false},
      {"no entry of the key", 0, 16, kCodeA, false},
      {"group -1", -1, kKey, kCodeA, false},
      {"group past the last", 2, kKey, kCodeA, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Reads(font_, c.group, c.key, c.code));
    int32_t width = -7;
    EXPECT_EQ(font_.GetGlyphWidth(c.group, c.key, c.code, &width), c.hasWidth);
  }
  int32_t width = -7;
  EXPECT_TRUE(font_.GetGlyphWidth(0, kKey, 0x40, &width));
  EXPECT_EQ(width, 0);
  int32_t descent = -7;
  EXPECT_FALSE(font_.GetDescent(0, 16, &descent));
  EXPECT_FALSE(font_.GetDescent(2, kKey, &descent));
  EXPECT_EQ(descent, -7);
}

TEST_F(BitmapFontFileTest, GroupCountZeroLoadsAndAnswersNothing) {
  WriteFont(FnlFont{});
  ASSERT_TRUE(font_.Load("Font.fnl"));
  EXPECT_TRUE(font_.Groups().empty());
  int32_t value = 0;
  EXPECT_FALSE(font_.GetDescent(0, kKey, &value));
  EXPECT_FALSE(font_.GetGlyphWidth(0, kKey, kCodeA, &value));
  EXPECT_FALSE(Reads(font_, 0, kKey, kCodeA));
}

TEST_F(BitmapFontFileTest, BadFileStaysOpenAndIsNotReadAgainUntilClose) {
  EXPECT_FALSE(font_.Load("Font.fnl"));  // no file: nothing open, the next call tries again
  EXPECT_FALSE(font_.IsOpen());
  FnlFont bad = GoodFont();
  bad.magic = "FNB";
  WriteFont(bad);
  EXPECT_FALSE(font_.Load("Font.fnl"));
  EXPECT_TRUE(font_.IsOpen());
  // A good file in its place is not seen while the bad one is open.
  WriteFont(GoodFont());
  EXPECT_TRUE(font_.IsOpen());
  EXPECT_FALSE(Reads(font_, 0, kKey, kCodeA));
  int32_t descent = 0;
  EXPECT_FALSE(font_.GetDescent(0, kKey, &descent));
  font_.Close();
  EXPECT_FALSE(font_.IsOpen());
  ASSERT_TRUE(font_.Load("Font.fnl"));
  EXPECT_TRUE(Reads(font_, 0, kKey, kCodeA));
}

// A load asks its stop between the pieces of the tables' read and every 65,536 glyph
// records: given up at any ask it fails and leaves the font closed, so the next load
// reads it again, whole.
TEST_F(BitmapFontFileTest, ALoadGivenUpForTheEndLeavesTheFontClosed) {
  FnlFont font = GoodFont();
  FnlEntry many{kKey, 0, std::vector<FnlGlyph>(3 * 65536 + 10), {}};
  font.groups.push_back(FnlGroup{{many}, {}});
  WriteFont(font);
  int asks = 0;
  int goOn = -1;  // asks answered false before one answers true; -1: all of them
  const std::function<bool()> stop = [&] { return ++asks > goOn && goOn >= 0; };
  ASSERT_TRUE(font_.Load("Font.fnl", stop));
  const int whole = asks;
  EXPECT_GE(whole, 4);  // the read's, and the glyph records'
  EXPECT_TRUE(Reads(font_, 1, kKey, kCodeA));
  for (goOn = 0; goOn < whole; ++goOn) {
    asks = 0;
    EXPECT_FALSE(font_.Load("Font.fnl", stop));
    EXPECT_EQ(asks, goOn + 1);
    EXPECT_FALSE(font_.IsOpen());
    EXPECT_FALSE(Reads(font_, 1, kKey, kCodeA));
  }
  ASSERT_TRUE(font_.Load("Font.fnl"));
  EXPECT_TRUE(Reads(font_, 1, kKey, kCodeA));
  EXPECT_EQ(font_.Groups()[2][0].glyphs.size(), 3u * 65536 + 10);
}

// Each case spoils one thing of the good font; the load or the read fails, and
// AddressSanitizer sees no read past a buffer.
TEST_F(BitmapFontFileTest, HostileFilesGiveFalse) {
  const auto glyphA = [](FnlFont& f) -> FnlGlyph& { return f.groups[0].entries[0].glyphs[33]; };
  struct Case {
    const char* what;
    bool loads;  // the tables load; the glyph A of key 8 must still fail
    std::function<void(FnlFont&)> spoil;
  };
  const std::vector<uint8_t> rows = tools::PackFnlRows(kWidth, kKey, Pattern(kWidth, kKey));
  const Case cases[] = {
      {"magic FNAX", false, [](FnlFont& f) { f.magic = "FNAX"; }},
      {"magic FN", false, [](FnlFont& f) { f.magic = "FN"; }},
      {"word at 4 not 0", false, [](FnlFont& f) { f.zeroWord = 1; }},
      {"body size 3", false, [](FnlFont& f) { f.bodySize = 3; }},
      {"body size past the file", false, [](FnlFont& f) { f.bodySize = 0xFFFFFFF0u; }},
      {"body cut inside the tables", false, [](FnlFont& f) { f.bodySize = 100; }},
      {"negative group count", false, [](FnlFont& f) { f.groupCount = -1; }},
      {"huge group count", false, [](FnlFont& f) { f.groupCount = 0x7FFFFFFF; }},
      {"negative entry count", false, [](FnlFont& f) { f.groups[1].entryCount = -2; }},
      {"huge entry count", false, [](FnlFont& f) { f.groups[1].entryCount = 0x10000000; }},
      {"negative glyph count", false,
       [](FnlFont& f) { f.groups[0].entries[2].glyphCount = INT32_MIN; }},
      {"huge glyph count", false,
       [](FnlFont& f) { f.groups[1].entries[0].glyphCount = 0x7FFFFFFF; }},
      {"offset past the end", true, [&](FnlFont& f) { glyphA(f).offset = 0x7FFFFFFF; }},
      {"negative offset", true, [&](FnlFont& f) { glyphA(f).offset = -16; }},
      {"offset 0 (the header)", true, [&](FnlFont& f) { glyphA(f).offset = 0; }},
      {"size past the end", true, [&](FnlFont& f) { glyphA(f).size = 0x7FFFFFFF; }},
      {"size 0", true, [&](FnlFont& f) { glyphA(f).size = 0; }},
      {"negative size", true, [&](FnlFont& f) { glyphA(f).size = -1; }},
      {"inflates short", true,
       [&](FnlFont& f) {
         glyphA(f).packed =
             tools::DeflateFnlBitmap(std::vector<uint8_t>(rows.begin(), rows.end() - 1));
       }},
      {"inflates long", true,
       [&](FnlFont& f) {
         std::vector<uint8_t> longer = rows;
         longer.push_back(0);
         glyphA(f).packed = tools::DeflateFnlBitmap(longer);
       }},
      {"not a zlib stream", true,
       [&](FnlFont& f) { glyphA(f).packed = std::vector<uint8_t>(rows.size(), 0x55); }},
      {"stream cut short", true,
       [&](FnlFont& f) {
         std::vector<uint8_t> packed = tools::DeflateFnlBitmap(rows);
         packed.resize(packed.size() / 2);
         glyphA(f).packed = packed;
       }},
      {"width 65535 for a small stream", true,
       [&](FnlFont& f) {
         glyphA(f).packed = tools::DeflateFnlBitmap(rows);
         glyphA(f).width = 65535;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FnlFont font = GoodFont();
    c.spoil(font);
    WriteFont(font);
    EXPECT_EQ(font_.Load("Font.fnl"), c.loads);
    EXPECT_TRUE(font_.IsOpen());
    EXPECT_FALSE(Reads(font_, 0, kKey, kCodeA));
    // The rest still reads.
    if (c.loads) {
      EXPECT_TRUE(Reads(font_, 0, kKey, kCodeB));
    }
    font_.Close();
  }
}

// Keys above 4096 (and below 1) would size a glyph buffer from the file alone.
TEST_F(BitmapFontFileTest, KeysOutside1To4096AreRefused) {
  struct Case {
    int32_t key;
    bool answers;
  };
  for (const Case& c : {Case{4096, true}, Case{1, true}, Case{4097, false}, Case{0, false},
                        Case{-8, false}, Case{0x7FFFFFFF, false}}) {
    SCOPED_TRACE(c.key);
    FnlFont font;
    FnlEntry entry{c.key, 4, std::vector<FnlGlyph>(GlyphIndex(kCodeA) + 1), {}};
    FnlGlyph& glyph = entry.glyphs[GlyphIndex(kCodeA)];
    glyph.width = 3;
    // The bitmap of a sound key; any other key finds no stream of its size.
    glyph.packed = tools::DeflateFnlBitmap(
        std::vector<uint8_t>(static_cast<size_t>(4) * (c.answers ? c.key : 1), 0xE0));
    font.groups = {FnlGroup{{entry}, {}}};
    WriteFont(font);
    ASSERT_TRUE(font_.Load("Font.fnl"));
    int32_t value = 0;
    EXPECT_EQ(font_.GetDescent(0, c.key, &value), c.answers);
    EXPECT_EQ(font_.GetGlyphWidth(0, c.key, kCodeA, &value), c.answers);
    EXPECT_EQ(Reads(font_, 0, c.key, kCodeA), c.answers);
    font_.Close();
  }
}

// Every cut of a good file loads or refuses without reading past what it holds.
TEST_F(BitmapFontFileTest, TruncatedFilesNeverOverrun) {
  const std::vector<uint8_t> whole = tools::WriteFnl(GoodFont());
  size_t firstLoad = 0;
  for (size_t n = 0; n < whole.size(); ++n) {
    game_.Write("Font.fnl", std::string(whole.begin(), whole.begin() + static_cast<long>(n)));
    const bool loads = font_.Load("Font.fnl");
    if (loads && firstLoad == 0) firstLoad = n;
    EXPECT_EQ(loads, firstLoad != 0) << n;  // once the tables are whole, every longer cut loads
    std::vector<uint8_t> bits;
    int32_t width = 0;
    // Group 1's glyph is written last: any cut loses part of it.
    EXPECT_FALSE(font_.ReadGlyph(1, kKey, kCodeA, &bits, &width)) << n;
    font_.Close();
  }
  EXPECT_GT(firstLoad, 16u);
}

}  // namespace
