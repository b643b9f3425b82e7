// PM: the code tables of the 16-bit colour stream and the 8-bit plane, what the
// reader does with codes that reach outside the picture, and files of the writer.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/cg/cg_readers.h"
#include "tests/formats/cg_decoder_fixture.h"
#include "tools/writers/cg_writers.h"

namespace pm_test {
namespace {

using cgtest::Bytes;
using cgtest::DecoderTest;

// Pixels as 0xAARRGGBB, the little-endian value of blue, green, red, alpha.
using Argb = std::vector<uint32_t>;

// The four bytes are joined by shifts, so the value is the same whatever the host's byte order.
// Each step reads up to i + 3, so the buffer has to hold whole four-byte pixels.
Argb ArgbOf(const cgtest::Pixels& p) {
  Argb out;
  for (size_t i = 0; i < p.bgra.size(); i += 4) {
    out.push_back(uint32_t{p.bgra[i]} | uint32_t{p.bgra[i + 1]} << 8 |
                  uint32_t{p.bgra[i + 2]} << 16 | uint32_t{p.bgra[i + 3]} << 24);
  }
  return out;
}

// Words whose expansions are spelled out below.
constexpr uint32_t kW1234 = 0xFF1045A5;
// 0x5678 has red 10, green 51 and blue 24. Repeating the top bits gives 10 << 3 | 10 >> 2 = 0x52,
// 51 << 2 | 51 >> 4 = 0xCF and 24 << 3 | 24 >> 2 = 0xC6.
constexpr uint32_t kW5678 = 0xFF52CFC6;
constexpr uint32_t kW9ABC = 0xFF9C55E7;
constexpr uint32_t kW4321 = 0xFF426508;

// `codes` is the raw stream handed to MakePM, and `expected` lists width * height pixels row by
// row from the top.
struct PmCase {
  const char* name;
  int32_t width;
  int32_t height;
  Bytes codes;
  Argb expected;
};

class PmTest : public DecoderTest {
 protected:
  // Decodes each case and compares size, flags and pixels. A refused file ends this helper at the
  // ASSERT, so the cases after it are not run, but the calling test goes on.
  void ExpectCases(uint8_t bitsPerPixel, const std::vector<PmCase>& cases, bool hasPixel,
                   bool hasAlpha) {
    for (const auto& c : cases) {
      const auto surface = Decode(tools::MakePM(bitsPerPixel, c.width, c.height, c.codes, nullptr));
      ASSERT_NE(surface, nullptr) << c.name;
      const auto pixels = cgtest::ReadBack(surface.get());
      EXPECT_EQ(pixels.width, c.width) << c.name;
      EXPECT_EQ(pixels.height, c.height) << c.name;
      EXPECT_EQ(pixels.hasPixel, hasPixel) << c.name;
      EXPECT_EQ(pixels.hasAlpha, hasAlpha) << c.name;
      EXPECT_EQ(ArgbOf(pixels), c.expected) << c.name;
    }
  }
};

TEST_F(PmTest, ColourStreamCodes) {
  // In the 0xF9 case n = 2 means three pixels. The base 0xB3 (101 10 011) gives the top bits of
  // red, green and blue, and each own byte gives the low 2, 4 and 2 bits. So 0xE9 (11 1010 01)
  // makes 10111 101010 01101, which is 0xBD4D and expands to BDAA6B. In the last case 0xFA takes
  // the pixel above and one to the right, 0xFB the one above and to the left.
  const std::vector<PmCase> cases = {
      {"literal words expand by repeating their top bits",
       4,
       1,
       {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8, 0x10, 0x84},
       {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF848284}},
      {"0xF8 carries a word whose low byte is 0xF8 or above",
       2,
       1,
       {0xF8, 0xF8, 0x12, 0xF8, 0xFF, 0xFF},
       {0xFF105DC6, 0xFFFFFFFF}},
      {"0xF9 splits each colour into a shared base byte and its own byte",
       3,
       1,
       {0xF9, 2, 0xB3, 0xE9, 0x00, 0xFF},
       {0xFFBDAA6B, 0xFFA58263, 0xFFBDBE7B}},
      {"0xFD n=0 writes three pixels",
       4,
       1,
       {0xFD, 0, 0x34, 0x12, 0x78, 0x56},
       {kW1234, kW1234, kW1234, kW5678}},
      {"0xFC n=0 writes the pair twice",
       4,
       1,
       {0xFC, 0, 0x34, 0x12, 0x78, 0x56},
       {kW1234, kW5678, kW1234, kW5678}},
      {"0xFF copies from the row above, 0xFE from two above, 0xFA/0xFB diagonally",
       3,
       3,
       {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A,  // row 0: literals
        0xFF, 1,                             // row 1: three pixels from row 0
        0xFA, 0xFB, 0xFE, 0},                // row 2
       {kW1234, kW5678, kW9ABC, kW1234, kW5678, kW9ABC, kW5678, kW1234, kW9ABC}},
  };
  // A file without an alpha plane must report no alpha, although the pixels read back with 0xFF in
  // that byte.
  ExpectCases(16, cases, true, false);
}

TEST_F(PmTest, EightBitPlaneCodes) {
  // Each value lands in the alpha byte and the colour bytes stay 0. The shortest runs are longer
  // than in the colour stream: 0xFD with n = 0 gives four values here, not three. The ignored
  // codes take no operand, so the 0x10 after 0xF9 is a value of its own.
  const std::vector<PmCase> cases = {
      {"values and 0xF8",
       4,
       1,
       {0x00, 0x7F, 0xF7, 0xF8, 0xFF},
       {0, 0x7F000000, 0xF7000000, 0xFF000000}},
      {"0xF9 to 0xFB are no value", 2, 1, {0xF9, 0x10, 0xFA, 0xFB, 0x20}, {0x10000000, 0x20000000}},
      {"0xFD n=0 writes four values",
       5,
       1,
       {0xFD, 0, 0x33, 0x44},
       {0x33000000, 0x33000000, 0x33000000, 0x33000000, 0x44000000}},
      {"0xFC n=0 writes the pair three times",
       6,
       1,
       {0xFC, 0, 1, 2},
       {0x01000000, 0x02000000, 0x01000000, 0x02000000, 0x01000000, 0x02000000}},
      {"0xFF n=0 copies three values from above, 0xFE from two rows above",
       3,
       4,
       {1, 2, 3, 4, 5, 6, 0xFE, 0, 0xFF, 0},
       {0x01000000, 0x02000000, 0x03000000, 0x04000000, 0x05000000, 0x06000000, 0x01000000,
        0x02000000, 0x03000000, 0x01000000, 0x02000000, 0x03000000}},
  };
  ExpectCases(8, cases, false, true);
}

TEST_F(PmTest, AlphaPlaneGoesIntoTheColourPixels) {
  // The colour words fill the 2x2 picture first. In the plane below, 0x10 and the escaped 0xFE are
  // row 0, and 0xFF 0 asks for three copies where row 1 has room for two.
  const Bytes colour = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x21, 0x43};
  // Row 1 copies from above: only the alpha byte moves, and the run of three is
  // cut at the row's end.
  const Bytes alpha = {0x10, 0xF8, 0xFE, 0xFF, 0};
  const auto surface = Decode(tools::MakePM(16, 2, 2, colour, &alpha, 3, 4));
  ASSERT_NE(surface, nullptr);
  const auto pixels = cgtest::ReadBack(surface.get());
  EXPECT_TRUE(pixels.hasPixel);
  EXPECT_TRUE(pixels.hasAlpha);
  // The mask drops the 0xFF alpha of the word constants so that the plane's byte can take its
  // place.
  const Argb expected = {(kW1234 & 0xFFFFFF) | 0x10000000, (kW5678 & 0xFFFFFF) | 0xFE000000,
                         (kW9ABC & 0xFFFFFF) | 0x10000000, (kW4321 & 0xFFFFFF) | 0xFE000000};
  EXPECT_EQ(ArgbOf(pixels), expected);
  EXPECT_EQ(surface->GetOffsetX(), 3);
  EXPECT_EQ(surface->GetOffsetY(), 4);
}

TEST_F(PmTest, CodesReachingOutsideThePictureStayInside) {
  // In the first case 0xFD writes three pixels into a row of two, so 0x5678 opens row 1, and the
  // pair run after it is cut between its two words. A copy from outside the picture still uses up
  // its pixels and leaves all four bytes 0, unlike a written pixel, whose alpha byte is 0xFF.
  const std::vector<PmCase> colourCases = {
      {"a run past the row's end is cut; the next row starts at its first pixel",
       2,
       2,
       {0xFD, 0, 0x34, 0x12, 0x78, 0x56, 0xFC, 5, 0xBC, 0x9A, 0x21, 0x43},
       {kW1234, kW1234, kW5678, kW9ABC}},
      {"a run past the last row's end", 2, 1, {0xFD, 255, 0x34, 0x12}, {kW1234, kW1234}},
      {"copies above the first row leave the pixels empty", 3, 1, {0xFF, 1}, {0, 0, 0}},
      {"copies two rows above the second row",
       2,
       2,
       {0xFD, 0, 0x34, 0x12, 0xFE, 0},
       {kW1234, kW1234, 0, 0}},
      {"diagonal copies from beside the row",
       2,
       2,
       {0x34, 0x12, 0x78, 0x56, 0xFB, 0xFA},
       {kW1234, kW5678, 0, 0}},
      {"diagonal copies on the first row", 2, 1, {0xFA, 0xFB}, {0, 0}},
  };
  ExpectCases(16, colourCases, true, false);
  // The same rules for the plane: 0xFD 0 asks for four 9s, two fit, and the 7 starts the next row.
  const std::vector<PmCase> planeCases = {
      {"a run past the row's end is cut",
       2,
       2,
       {0xFD, 0, 9, 7, 8},
       {0x09000000, 0x09000000, 0x07000000, 0x08000000}},
      {"copies above the first row", 2, 1, {0xFF, 0}, {0, 0}},
      {"copies two rows above the second row",
       2,
       2,
       {1, 2, 0xFE, 0},
       {0x01000000, 0x02000000, 0, 0}},
  };
  ExpectCases(8, planeCases, false, true);
}

TEST_F(PmTest, RejectedFiles) {
  const Bytes codes = {0x34, 0x12};
  const Bytes plane = {0x34};
  Bytes shortHeader = tools::MakePM(16, 1, 1, codes, nullptr);
  shortHeader.resize(39);
  // Takes the file by value, so the caller's copy stays intact, and writes the field
  // little-endian. The cast to unsigned makes the shifts well defined for negative values: -4 is
  // stored as FC FF FF FF.
  auto withField = [](Bytes file, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i)
      file[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return file;
  };
  // The cases below patch the codes' offset at byte 32 and the alpha plane's at byte 36. This file
  // is 42 bytes long, a 40-byte header and one word, so offset 42 points just behind the last
  // byte.
  const Bytes good = tools::MakePM(16, 1, 1, codes, nullptr);
  const Bytes withAlpha = tools::MakePM(16, 1, 1, codes, &plane);
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"fewer than 40 bytes", shortHeader},
      {"24 bits per pixel", tools::MakePM(24, 1, 1, codes, nullptr)},
      {"32 bits per pixel", tools::MakePM(32, 1, 1, codes, nullptr)},
      {"width 0", tools::MakePM(16, 0, 1, codes, nullptr)},
      {"height -1", tools::MakePM(16, 1, -1, codes, nullptr)},
      {"a side above the limit", tools::MakePM(8, decodecg::kMaxImageSide + 1, 1, plane, nullptr)},
      {"more pixels than the limit",
       tools::MakePM(8, decodecg::kMaxImageSide, decodecg::kMaxImageSide, plane, nullptr)},
      {"codes at the end of the data", withField(good, 32, 42)},
      {"codes past the end", withField(good, 32, 1000)},
      {"codes before the start", withField(good, 32, -4)},
      {"alpha plane past the end", withField(withAlpha, 36, 1000)},
      {"alpha plane before the start", withField(withAlpha, 36, -1)},
      {"0xF8 0x12 alone is not a pixel", tools::MakePM(16, 1, 1, {0xF8, 0x12}, nullptr)},
      {"a word cut short", tools::MakePM(16, 1, 1, {0x34}, nullptr)},
      {"a run cut short", tools::MakePM(16, 3, 1, {0xFD, 0, 0x34}, nullptr)},
      {"0xF9 cut short", tools::MakePM(16, 3, 1, {0xF9, 2, 0xB3, 0xE9, 0x00}, nullptr)},
      {"codes end before the last row", tools::MakePM(16, 1, 2, codes, nullptr)},
      {"a plane that only ignores", tools::MakePM(8, 1, 1, {0xF9, 0xFA, 0xFB}, nullptr)},
  };
  // Both unpatched files have to decode, or the refusals below would say nothing about the patched
  // fields.
  ASSERT_NE(Decode(good), nullptr);
  ASSERT_NE(Decode(withAlpha), nullptr);
  for (const auto& c : cases) EXPECT_EQ(Decode(c.file), nullptr) << c.name;
}

// Pictures made of few colours, so the writer uses runs, pairs, copies and groups.
tools::ImagePixels FewColours(int32_t width, int32_t height, uint32_t seed) {
  // The generator's output is fixed by the C++ standard, so a seed gives the same picture with
  // every library.
  std::mt19937 random(seed);
  uint8_t palette[6][4];
  for (auto& colour : palette) {
    for (auto& b : colour) b = static_cast<uint8_t>(random());
  }
  // Blue and green at 0xFF set all of the word's low byte: blue's five bits and the lowest three
  // of green's six.
  palette[5][0] = palette[5][1] = 0xFF;  // a low byte of 0xFF needs code 0xF8
  tools::ImagePixels image{width, height, Bytes(static_cast<size_t>(width) * height * 4)};
  size_t current = 0;
  for (size_t i = 0; i < image.bgra.size(); i += 4) {
    // One pixel in four draws a colour, and a draw can hit the current one again, so runs average
    // about five pixels.
    if (random() % 4 == 0) current = random() % 6;
    std::copy(palette[current], palette[current] + 4,
              image.bgra.begin() + static_cast<ptrdiff_t>(i));
  }
  return image;
}

TEST_F(PmTest, WriterFilesReadBack) {
  const struct { int32_t width, height; } sizes[] = {{1, 1}, {3, 5}, {64, 33}, {300, 2}};
  const tools::PmKind kinds[] = {tools::PmKind::kColour16, tools::PmKind::kColourAlpha16,
                                 tools::PmKind::kAlpha8};
  uint32_t seed = 10;
  for (const auto& size : sizes) {
    for (const auto kind : kinds) {
      // A new seed for each pair of size and kind, so no two files share a random sequence.
      const auto image = FewColours(size.width, size.height, ++seed);
      const auto surface = Decode(tools::WritePM(image, {kind, 1, 2}));
      ASSERT_NE(surface, nullptr) << size.width << "x" << size.height;
      const auto pixels = cgtest::ReadBack(surface.get());
      for (int32_t y = 0; y < size.height; ++y) {
        for (int32_t x = 0; x < size.width; ++x) {
          const uint8_t* source = &image.bgra[(static_cast<size_t>(y) * size.width + x) * 4];
          const uint16_t word = tools::ToRgb565(source);
          // An alpha-only file has no colour, so blue, green and red are expected as 0 and only
          // the source's alpha survives.
          uint8_t b = 0, g = 0, r = 0, a = source[3];
          if (kind != tools::PmKind::kAlpha8) {
            const uint32_t b5 = word & 31, g6 = (word >> 5) & 63, r5 = word >> 11;
            // The low bits lost in the 16-bit word are refilled from the top ones: b5 = 16 gives
            // 128 | 4 = 132, and 31 gives 255. The source bytes themselves cannot be expected
            // back.
            b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
            g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
            r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
            // Without an alpha plane the source's alpha is not stored, and the pixel reads back
            // opaque.
            if (kind == tools::PmKind::kColour16) a = 255;
          }
          const uint8_t* p = pixels.At(x, y);
          // The extra parentheses are needed: the preprocessor does not see braces as grouping and
          // would split the macro's arguments at their commas.
          ASSERT_EQ((Bytes{p[0], p[1], p[2], p[3]}), (Bytes{b, g, r, a}))
              << "at " << x << "," << y << " of " << size.width << "x" << size.height;
        }
      }
    }
  }
}

}  // namespace
}  // namespace pm_test
