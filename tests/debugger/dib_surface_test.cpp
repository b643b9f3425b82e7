// The debugger windows' 24-bit surface: its rows, fills, the tab strip's block copy
// and the PNG its pages get.
#include "debugger/dib_surface.h"

#include <png.h>

#include <gtest/gtest.h>

namespace {

using debugger::CDibSurface;

// Outside the surface, or before it is made, Pixel gives null. The empty result then fails a
// comparison with a colour instead of crashing the test.
std::vector<uint8_t> Bgr(const CDibSurface& s, int32_t x, int32_t y) {
  const uint8_t* p = s.Pixel(x, y);
  return p == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(p, p + 3);
}

TEST(DibSurface, MakesRowsOnSixteenByteBoundariesOnce) {
  CDibSurface s;
  EXPECT_FALSE(s.Created());
  EXPECT_EQ(s.Pixel(0, 0), nullptr);
  // Zero and negative sizes are refused, and so is a width of 16385. A refused call leaves the
  // surface free for the valid Create that follows.
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 5}, {16385, 1}}) EXPECT_FALSE(s.Create(w, h));
  ASSERT_TRUE(s.Create(6, 20));
  // Six pixels of 3 bytes make 18, rounded up to the next multiple of 16. Code stepping through
  // rows must use the pitch, not width times 3.
  EXPECT_EQ(s.Pitch(), 32);
  EXPECT_EQ(s.Pixel(1, 2) - s.Pixel(0, 0), 32 * 2 + 3);
  EXPECT_EQ(s.Pixel(6, 0), nullptr);
  EXPECT_EQ(s.Pixel(0, 20), nullptr);
  // Create reports success on an existing surface without resizing it, so a new size needs Release
  // first.
  ASSERT_TRUE(s.Create(100, 100));  // already made: kept as it was
  EXPECT_EQ(s.Width(), 6);
  s.Release();
  EXPECT_FALSE(s.Created());
  EXPECT_EQ(s.Pixel(0, 0), nullptr);
  s.Release();  // twice is harmless
}

TEST(DibSurface, FillsAndCopiesCutToTheSurfaces) {
  CDibSurface strip, tabs;
  ASSERT_TRUE(strip.Create(8, 4));
  ASSERT_TRUE(tabs.Create(10, 10));
  // The rectangle covers -2 to 1 in both directions, so only the four pixels from (0, 0) to (1, 1)
  // are painted. Pixel (2, 1) still has the zero bytes of a new surface.
  debugger::FillRect24(strip, -2, -2, 4, 4, 0x112233);  // stored blue, green, red
  EXPECT_EQ(Bgr(strip, 0, 0), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  EXPECT_EQ(Bgr(strip, 1, 1), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  EXPECT_EQ(Bgr(strip, 2, 1), (std::vector<uint8_t>{0, 0, 0}));
  debugger::FillRect24(strip, 7, 3, 100, 100, 0xFFFFFF);
  EXPECT_EQ(Bgr(strip, 7, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));

  debugger::FillRect24(tabs, 0, 0, 10, 10, 0x0000FF);
  // From (2, 1) the 8 by 4 strip has room for 6 by 3 pixels of the 10 by 10 asked for.
  debugger::CopyBlock24(tabs, strip, 10, 10);  // lands at (2, 1), cut to the strip
  EXPECT_EQ(Bgr(strip, 1, 1), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  EXPECT_EQ(Bgr(strip, 2, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Bgr(strip, 2, 1), (std::vector<uint8_t>{0xFF, 0, 0}));
  EXPECT_EQ(Bgr(strip, 7, 3), (std::vector<uint8_t>{0xFF, 0, 0}));
  // A surface that was not made, as source or as target, turns these calls into no-ops.
  CDibSurface none;
  debugger::CopyBlock24(none, strip, 10, 10);
  debugger::CopyBlock24(tabs, none, 10, 10);
  debugger::FillRect24(none, 0, 0, 1, 1, 0);
}

// Every width pads its rows differently; the PNG holds the pixels and no padding.
TEST(DibSurface, PngHoldsThePixelsAtEveryRowPadding) {
  // Width 16 fills 48 bytes and needs no padding, 5 needs one byte, and 1 and 17 need 13.
  for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {5, 2}, {6, 7}, {16, 1}, {17, 4}, {700, 40}}) {
    CDibSurface s;
    ASSERT_TRUE(s.Create(w, h));
    // The factors give each pixel its own colour, so swapped or shifted pixels are noticed. The
    // largest value, 699 * 7919 + 39 * 104729 = 9619812, still fits in 24 bits.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        debugger::FillRect24(s, x, y, 1, 1, static_cast<debugger::Rgb>(x * 7919 + y * 104729));
    const std::string png = s.Png();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size())) << w;
    // The format has to be set between the two read calls, because the buffer size and the
    // decoding depend on it. BGR matches the surface's byte order, and the row stride of 0 asks
    // for rows without gaps.
    image.format = PNG_FORMAT_BGR;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << w;
    ASSERT_EQ(image.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(h));
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(std::vector<uint8_t>(&pixels[(size_t(y) * w + x) * 3],
                                       &pixels[(size_t(y) * w + x) * 3 + 3]),
                  Bgr(s, x, y))
            << w << "x" << h << " at " << x << "," << y;
  }
  EXPECT_EQ(CDibSurface().Png(), "");
}

}  // namespace
