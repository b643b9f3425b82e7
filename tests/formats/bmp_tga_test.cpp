// BMP and TGA readers: pixel tables over the kinds they accept, the boundaries of
// their data, and every file they must refuse without reading outside it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "platform/window/window.h"
#include "tests/formats/image_reader_support.h"
#include "tools/writers/image_writers.h"

namespace readertest {
namespace bmp_tga_test {
namespace {

using tools::BmpOptions;
using tools::ImagePixels;
using tools::TgaOptions;
using tools::WriteBMP;
using tools::WriteTGA;

class BmpTest : public CReaderTest {};
class TgaTest : public CReaderTest {};

// BMP --------------------------------------------------------------------------

Bytes With(Bytes file, size_t at, int32_t value) {
  PutI32(file, at, value);
  return file;
}

struct BmpCase {
  const char* name;
  int32_t width;
  int32_t height;
  BmpOptions options;
};

TEST_F(BmpTest, DecodesEachDepthInBothRowOrders) {
  const BmpCase cases[] = {
      {"24-bit 2x2 (6-byte rows padded to 8)", 2, 2, {24}},
      {"24-bit 5x4 top-down", 5, 4, {24, true}},
      {"32-bit 3x2 top-down", 3, 2, {32, true}},
      {"8-bit 3x3 top-down", 3, 3, {8, true}},
      {"24-bit 3x3 top-down without the last row's padding", 3, 3, {24, true, 0, false}},
      {"24-bit 3x1", 3, 1, {24}},
      {"24-bit 5x4", 5, 4, {24}},
      {"24-bit 3x3 without the last row's padding", 3, 3, {24, false, 0, false}},
      {"32-bit 7x3 (fourth bytes vary)", 7, 3, {32}},
      {"8-bit 5x3, colours used 0: 256-entry palette", 5, 3, {8}},
      {"8-bit 4x2, colours used 16", 4, 2, {8, false, 16}},
      {"8-bit 1x1", 1, 1, {8}},
      {"8-bit 6x2, colours used 1", 6, 2, {8, false, 1}},
  };
  for (const BmpCase& c : cases) {
    const ImagePixels image = Pattern(c.width, c.height, 11 + c.width * 7 + c.height);
    const Bytes file = WriteBMP(image, c.options);
    CGHolder decoded = Decode(file);
    ASSERT_NE(decoded, nullptr) << c.name;
    Picture expected;
    switch (c.options.bitsPerPixel) {
      case 8:  // a white alpha map of the index bytes
        expected = Expected(image, false, true, false, true);
        break;
      case 24:
        expected = Expected(image, true, false, true, false);
        break;
      default:  // colour and alpha surface, still opaque
        expected = Expected(image, true, false, true, true);
        break;
    }
    ExpectPicture(expected, ReadBack(decoded.get()), c.name);
    EXPECT_EQ(decoded->GetOffsetX(), 0);
    EXPECT_EQ(decoded->GetOffsetY(), 0);
  }
}

TEST_F(BmpTest, FirstStoredPixelIsBottomLeft) {
  ImagePixels image{2, 2, Bytes(16, 0)};
  Bytes file = WriteBMP(image, {24});
  ASSERT_EQ(file.size(), 54u + 2 * 8);
  file[54] = 1;  // blue, green, red of the first stored pixel
  file[55] = 2;
  file[56] = 3;
  CGHolder decoded = Read(decodecg::ReadBMP, file);
  ASSERT_NE(decoded, nullptr);
  const uint8_t* pixel = decoded->GetPixelAddress(0, 1);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::vector<int>{1, 2, 3, 255}));
}

TEST_F(BmpTest, EightBitIndexIsAlphaUnderWhite) {
  ImagePixels image{1, 1, {9, 9, 9, 128}};
  CGHolder decoded = Read(decodecg::ReadBMP, WriteBMP(image, {8}));
  ASSERT_NE(decoded, nullptr);
  const uint8_t* pixel = decoded->GetPixelAddress(0, 0);
  EXPECT_EQ((std::vector<int>{pixel[0], pixel[1], pixel[2], pixel[3]}),
            (std::vector<int>{255, 255, 255, 128}));
}

TEST_F(BmpTest, PalettePlacesThePixelRows) {
  // Pixels at 54 + 4 x colours used (0 meaning 256): 1078 and 118.
  const std::pair<int32_t, size_t> cases[] = {{0, 54 + 1024}, {16, 118}};
  for (const auto& [colours, at] : cases) {
    ImagePixels image{1, 1, {0, 0, 0, 0}};
    Bytes file = WriteBMP(image, {8, false, colours});
    ASSERT_EQ(file.size(), at + 4);
    file[at] = 77;
    CGHolder decoded = Read(decodecg::ReadBMP, file);
    ASSERT_NE(decoded, nullptr) << colours;
    EXPECT_EQ(decoded->GetPixelAddress(0, 0)[3], 77) << colours;
  }
}

// `file` with `count` bytes of `fill` put in at `at`, the pixel-data offset and the
// file size moved past them.
Bytes Widened(Bytes file, size_t at, size_t count, uint8_t fill = 0xA5) {
  file.insert(file.begin() + static_cast<ptrdiff_t>(at), count, fill);
  for (size_t field : {size_t{2}, size_t{10}}) {
    int32_t value = 0;
    std::memcpy(&value, file.data() + field, 4);
    PutI32(file, field, value + static_cast<int32_t>(count));
  }
  return file;
}

// A longer information header (the V4 and V5 headers end in fields the reader does
// not use), bit fields, or a gap before the pixels: the same picture.
TEST_F(BmpTest, HeaderSizeAndPixelOffsetPlaceThePixels) {
  struct Case {
    const char* name;
    int bits;
    Bytes (*change)(Bytes);
  };
  const Case cases[] = {
      {"a 108-byte (V4) header", 24, [](Bytes f) { return With(Widened(f, 54, 68), 14, 108); }},
      {"a 124-byte (V5) header, 32-bit", 32,
       [](Bytes f) { return With(Widened(f, 54, 84), 14, 124); }},
      {"a 124-byte header, 8-bit: the palette follows it", 8,
       [](Bytes f) { return With(Widened(f, 54, 84), 14, 124); }},
      {"a gap after the headers", 24, [](Bytes f) { return Widened(f, 54, 10); }},
      {"a gap after the palette", 8, [](Bytes f) { return Widened(f, 54 + 1024, 3); }},
      {"32-bit bit fields 0xFF0000, 0xFF00, 0xFF after a 40-byte header", 32,
       [](Bytes f) {
         f = With(Widened(f, 54, 12), 30, 3);
         PutI32(f, 54, 0x00FF0000);
         PutI32(f, 58, 0x0000FF00);
         PutI32(f, 62, 0x000000FF);
         return f;
       }},
      {"the same bit fields and an alpha mask in a 124-byte header", 32,
       [](Bytes f) {
         f = With(With(Widened(f, 54, 84), 14, 124), 30, 3);
         PutI32(f, 54, 0x00FF0000);
         PutI32(f, 58, 0x0000FF00);
         PutI32(f, 62, 0x000000FF);
         PutI32(f, 66, static_cast<int32_t>(0xFF000000u));
         return f;
       }},
  };
  for (const Case& c : cases) {
    const ImagePixels image = Pattern(5, 3, 21);
    const Bytes plain = WriteBMP(image, {c.bits});
    CGHolder expected = Read(decodecg::ReadBMP, plain);
    CGHolder decoded = Read(decodecg::ReadBMP, c.change(plain));
    ASSERT_NE(expected, nullptr) << c.name;
    ASSERT_NE(decoded, nullptr) << c.name;
    ExpectPicture(ReadBack(expected.get()), ReadBack(decoded.get()), c.name);
  }
}

TEST_F(BmpTest, RefusesWhatItCannotRead) {
  // 3 pixels of 3 bytes: rows of 9 bytes padded to 12.
  const Bytes good = WriteBMP(Pattern(3, 3, 1), {24});
  const Bytes good8 = WriteBMP(Pattern(4, 3, 1), {8, false, 16});
  const Bytes good32 = WriteBMP(Pattern(4, 3, 1), {32});
  struct Case {
    const char* name;
    Bytes file;
  };
  auto with = [](Bytes file, size_t at, int32_t value, bool wide = true) {
    if (wide) {
      PutI32(file, at, value);
    } else {
      PutU16(file, at, static_cast<uint16_t>(value));
    }
    return file;
  };
  std::vector<Case> cases = {
      {"53 bytes", Bytes(good.begin(), good.begin() + 53)},
      {"header only", Bytes(good.begin(), good.begin() + 54)},
      {"one byte short of the last row", Bytes(good.begin(), good.end() - 3 - 1)},
      {"16 bits", with(good, 28, 16, false)},
      {"4 bits", with(good, 28, 4, false)},
      {"1 bit", with(good, 28, 1, false)},
      {"a 12-byte (OS/2) header", with(good, 14, 12)},
      {"a header past the file", with(good, 14, 1000)},
      {"RLE8", with(good8, 30, 1)},
      {"RLE4", with(good, 30, 2)},
      {"bit fields at 24 bits", with(good, 30, 3)},
      {"32-bit bit fields other than 8-8-8", With(With(Widened(good32, 54, 12), 30, 3), 54, 0xFF)},
      {"pixel data starting in the headers", with(good, 10, 50)},
      {"pixel data starting past the file", with(good, 10, static_cast<int32_t>(good.size()))},
      {"pixel offset 0xFFFFFFFF", with(good, 10, -1)},
      {"a palette running into the pixels", with(good8, 10, 54 + 4 * 16 - 1)},
      {"height -2147483648", with(good, 22, std::numeric_limits<int32_t>::min())},
      {"width 0", with(good, 18, 0)},
      {"height 0", with(good, 22, 0)},
      {"negative width", with(good, 18, -4)},
      {"width above the limit", with(good, 18, decodecg::kMaxImageSide + 1)},
      {"width x height overflowing", with(with(good, 18, 0x7FFFFFFF), 22, 0x7FFFFFFF)},
      {"rows far past the data", with(good, 22, 3000)},
      {"negative colours used", with(good8, 46, -1)},
      {"palette past the data", with(good8, 46, 0x40000000)},
      {"palette ending just past the data", with(good8, 46, 17)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(decodecg::ReadBMP, c.file), nullptr) << c.name;
  }
  // One byte longer, without only the last row's padding, it is read.
  EXPECT_NE(Read(decodecg::ReadBMP, Bytes(good.begin(), good.end() - 3)), nullptr);
}

// TGA --------------------------------------------------------------------------

struct TgaCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t run;  // 1: no repeats
  TgaOptions options;
};

TEST_F(TgaTest, DecodesEachTypeAndDepth) {
  const TgaCase cases[] = {
      {"type 2, 24-bit 5x3", 5, 3, 1, {24, false}},
      {"type 2, 32-bit 5x3", 5, 3, 1, {32, false}},
      {"type 2, 32-bit 1x1", 1, 1, 1, {32, false}},
      {"type 10, 24-bit raw packets", 6, 4, 1, {24, true}},
      {"type 10, 32-bit runs of 3", 9, 4, 3, {32, true}},
      {"type 10, 24-bit runs of 2 and raw tails", 7, 3, 2, {24, true}},
      {"type 10, 32-bit rows of 300 (runs longer than a packet)", 300, 2, 300, {32, true}},
      {"type 10, 32-bit rows of 300 raw (several raw packets)", 300, 2, 1, {32, true}},
  };
  for (const TgaCase& c : cases) {
    const ImagePixels image = RunPattern(c.width, c.height, c.run, 3 + c.width + c.height);
    CGHolder decoded = Decode(WriteTGA(image, c.options));
    ASSERT_NE(decoded, nullptr) << c.name;
    const bool alpha = c.options.depth == 32;
    ExpectPicture(Expected(image, true, alpha, true, alpha), ReadBack(decoded.get()), c.name);
  }
}

TEST_F(TgaTest, RecognisedOnlyByTheFooter) {
  const ImagePixels image = Pattern(3, 2, 8);
  for (bool runLength : {false, true}) {
    const Bytes withFooter = WriteTGA(image, {32, runLength, true});
    const Bytes without = WriteTGA(image, {32, runLength, false});
    EXPECT_NE(Decode(withFooter), nullptr) << runLength;
    EXPECT_EQ(Decode(without), nullptr) << runLength;
    // The reader itself needs no footer.
    EXPECT_NE(Read(decodecg::ReadTGA, without), nullptr) << runLength;
  }
}

// A hand-made header for a width x 1 type-10 image followed by `packets`.
Bytes RunLengthFile(int32_t width, int32_t height, int depth, const Bytes& packets) {
  // Sized once: GCC 12 at -O3 warns falsely about vector::insert here.
  Bytes file(18 + packets.size(), 0);
  file[2] = 10;
  PutU16(file, 12, static_cast<uint16_t>(width));
  PutU16(file, 14, static_cast<uint16_t>(height));
  file[16] = static_cast<uint8_t>(depth);
  std::copy(packets.begin(), packets.end(), file.begin() + 18);
  return file;
}

TEST_F(TgaTest, RunLengthPackets) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    Bytes packets;
    Bytes expected;  // top row first
  };
  const Case cases[] = {
      {"0x83 repeats one pixel 4 times",
       4,
       1,
       {0x83, 1, 2, 3, 4},
       {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
      {"0x03 copies 4 pixels",
       4,
       1,
       {0x03, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4},
       {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4}},
      // Before TGA 2.0 packets could cross row ends; they go on in the next row up.
      {"a run across the row end",
       2,
       2,
       {0x83, 5, 6, 7, 8},
       {5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8}},
      {"raw across the row end",
       2,
       2,
       {0x02, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 0x00, 4, 4, 4, 4},
       {3, 3, 3, 3, 4, 4, 4, 4, 1, 1, 1, 1, 2, 2, 2, 2}},
      {"a run past the last pixel is cut", 1, 1, {0xFF, 9, 9, 9, 9}, {9, 9, 9, 9}},
      {"raw past the last pixel needs only the pixels used",
       1,
       1,
       {0x7F, 9, 8, 7, 6},
       {9, 8, 7, 6}},
  };
  for (const Case& c : cases) {
    CGHolder decoded = Read(decodecg::ReadTGA, RunLengthFile(c.width, c.height, 32, c.packets));
    ASSERT_NE(decoded, nullptr) << c.name;
    EXPECT_EQ(ReadBack(decoded.get()).bgra, c.expected) << c.name;
  }
}

ImagePixels Flipped(ImagePixels image) {
  const size_t row = static_cast<size_t>(image.width) * 4;
  for (int32_t y = 0; y < image.height / 2; ++y) {
    std::swap_ranges(image.bgra.begin() + static_cast<ptrdiff_t>(y * row),
                     image.bgra.begin() + static_cast<ptrdiff_t>((y + 1) * row),
                     image.bgra.end() - static_cast<ptrdiff_t>((y + 1) * row));
  }
  return image;
}

ImagePixels Mirrored(ImagePixels image) {
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width / 2; ++x) {
      const size_t row = static_cast<size_t>(y) * image.width;
      std::swap_ranges(
          image.bgra.begin() + static_cast<ptrdiff_t>((row + x) * 4),
          image.bgra.begin() + static_cast<ptrdiff_t>((row + x) * 4 + 4),
          image.bgra.begin() + static_cast<ptrdiff_t>((row + image.width - 1 - x) * 4));
    }
  }
  return image;
}

// The ID field and the colour map come between the header and the pixels; the image
// descriptor's bits 5 and 4 put the first stored pixel at the top and at the right.
TEST_F(TgaTest, HeaderFieldsPlaceAndOrientThePixels) {
  struct Case {
    const char* name;
    TgaOptions options;
    bool top;
    bool right;
    uint8_t idLength;
    uint16_t mapEntries;
    uint8_t mapBits;
  };
  const Case cases[] = {
      {"an ID field of 5 bytes", {32, false}, false, false, 5, 0, 0},
      {"an ID field of 255 bytes, run-length", {24, true}, false, false, 255, 0, 0},
      {"a colour map of 3 entries of 24 bits, unused", {24, false}, false, false, 0, 3, 24},
      {"a colour map of 2 entries of 15 bits, run-length", {32, true}, false, false, 0, 2, 15},
      {"top-left", {32, false}, true, false, 0, 0, 0},
      {"top-left, run-length", {24, true}, true, false, 0, 0, 0},
      {"bottom-right", {24, false}, false, true, 0, 0, 0},
      {"top-right, run-length", {32, true}, true, true, 0, 0, 0},
      {"top-left after an ID field and a colour map", {32, true}, true, false, 7, 4, 32},
  };
  for (const Case& c : cases) {
    const ImagePixels image = RunPattern(6, 4, 2, 17);
    ImagePixels stored = c.top ? Flipped(image) : image;
    if (c.right) stored = Mirrored(stored);
    Bytes file = WriteTGA(stored, c.options);
    file[17] |= (c.top ? 0x20 : 0) | (c.right ? 0x10 : 0);
    file[0] = c.idLength;
    file[1] = c.mapEntries > 0 ? 1 : 0;
    PutU16(file, 5, c.mapEntries);
    file[7] = c.mapBits;
    file.insert(file.begin() + 18, c.idLength + size_t{c.mapEntries} * ((c.mapBits + 7) / 8), 0xA5);
    CGHolder decoded = Decode(file);
    ASSERT_NE(decoded, nullptr) << c.name;
    const bool alpha = c.options.depth == 32;
    ExpectPicture(Expected(image, true, alpha, true, alpha), ReadBack(decoded.get()), c.name);
  }
}

TEST_F(TgaTest, RefusesWhatItCannotRead) {
  const Bytes good = WriteTGA(Pattern(4, 3, 2), {24, false, false});
  struct Case {
    const char* name;
    Bytes file;
  };
  auto with = [](Bytes file, size_t at, int value, bool wide) {
    if (wide) {
      PutU16(file, at, static_cast<uint16_t>(value));
    } else {
      file[at] = static_cast<uint8_t>(value);
    }
    return file;
  };
  const std::vector<Case> cases = {
      {"16 bytes", Bytes(good.begin(), good.begin() + 16)},
      {"17 bytes", Bytes(good.begin(), good.begin() + 17)},
      {"header only", Bytes(good.begin(), good.begin() + 18)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"type 1 (colour mapped)", with(good, 2, 1, false)},
      {"type 3 (grey)", with(good, 2, 3, false)},
      {"type 9", with(good, 2, 9, false)},
      {"type 11", with(good, 2, 11, false)},
      {"16-bit", with(good, 16, 16, false)},
      {"colour map type 2", with(good, 1, 2, false)},
      {"interleaved rows (descriptor bit 6)", with(good, 17, 0x40, false)},
      {"interleaved rows (descriptor bit 7)", with(good, 17, 0x80, false)},
      {"an ID field past the data", with(Bytes(good.begin(), good.begin() + 30), 0, 13, false)},
      {"a colour map past the data",
       with(with(with(good, 1, 1, false), 5, 20, true), 7, 24, false)},
      {"8-bit", with(good, 16, 8, false)},
      {"width 0", with(good, 12, 0, true)},
      {"height 0", with(good, 14, 0, true)},
      {"width above the limit", with(good, 12, decodecg::kMaxImageSide + 1, true)},
      {"width and height 65535", with(with(good, 12, 65535, true), 14, 65535, true)},
      {"no packet", RunLengthFile(2, 1, 24, {})},
      {"packets end early", RunLengthFile(3, 1, 24, {0x81, 1, 2, 3})},
      {"run value cut", RunLengthFile(2, 1, 32, {0x81, 1, 2, 3})},
      {"raw values cut", RunLengthFile(2, 1, 24, {0x01, 1, 2, 3, 4, 5})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(decodecg::ReadTGA, c.file), nullptr) << c.name;
  }
  EXPECT_NE(Read(decodecg::ReadTGA, good), nullptr);
}

TEST_F(TgaTest, EveryCutOfARunLengthFileIsRefused) {
  const Bytes file = WriteTGA(RunPattern(9, 5, 3, 6), {32, true, false});
  ASSERT_NE(Read(decodecg::ReadTGA, file), nullptr);
  for (size_t size = 0; size < file.size(); ++size) {
    EXPECT_EQ(Read(decodecg::ReadTGA, Bytes(file.begin(), file.begin() + size)), nullptr) << size;
  }
}

// What a TGA's pixel data makes, a pixel at a time: the picture top row first, or
// nothing when the data ends before the last pixel.
struct TgaShape {
  int32_t width;
  int32_t height;
  int32_t depth;
  bool runLength;
  bool top;
  bool right;
};

std::optional<Bytes> ModelTga(const TgaShape& shape, const Bytes& data) {
  const size_t pixelBytes = static_cast<size_t>(shape.depth / 8);
  const size_t pixels = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height);
  std::vector<Bytes> stored;  // in the file's order
  size_t at = 0;
  const auto take = [&](Bytes& value) {
    if (data.size() - at < pixelBytes) return false;
    value.assign(data.begin() + static_cast<ptrdiff_t>(at),
                 data.begin() + static_cast<ptrdiff_t>(at + pixelBytes));
    at += pixelBytes;
    return true;
  };
  Bytes value;
  while (stored.size() < pixels) {
    if (!shape.runLength) {
      if (!take(value)) return std::nullopt;
      stored.push_back(value);
      continue;
    }
    if (at == data.size()) return std::nullopt;
    const uint8_t packet = data[at++];
    int count = (packet & 0x7F) + 1;
    if ((packet & 0x80) != 0) {
      if (!take(value)) return std::nullopt;
      while (count-- > 0 && stored.size() < pixels) stored.push_back(value);
    } else {
      while (count-- > 0 && stored.size() < pixels) {
        if (!take(value)) return std::nullopt;
        stored.push_back(value);
      }
    }
  }
  Bytes picture(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    const int32_t row = static_cast<int32_t>(i / static_cast<size_t>(shape.width));
    const int32_t column = static_cast<int32_t>(i % static_cast<size_t>(shape.width));
    const int32_t y = shape.top ? row : shape.height - 1 - row;
    const int32_t x = shape.right ? shape.width - 1 - column : column;
    uint8_t* to = picture.data() + (static_cast<size_t>(y) * shape.width + x) * 4;
    std::memcpy(to, stored[i].data(), pixelBytes);
    if (pixelBytes == 3) to[3] = 255;
  }
  return picture;
}

Bytes TgaFile(const TgaShape& shape, const Bytes& data) {
  Bytes file(18, 0);
  file[2] = shape.runLength ? 10 : 2;
  PutU16(file, 12, static_cast<uint16_t>(shape.width));
  PutU16(file, 14, static_cast<uint16_t>(shape.height));
  file[16] = static_cast<uint8_t>(shape.depth);
  file[17] = static_cast<uint8_t>((shape.top ? 0x20 : 0) | (shape.right ? 0x10 : 0));
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// Random pixel data of either type, any corner, any size around the 64-row blocks the
// reader asks for the end at: run-length packets of both kinds of any length, across
// row ends and past the last pixel, and data that ends early. The reader makes what
// the pixel-at-a-time model makes, or refuses where it finds no picture.
TEST_F(TgaTest, PixelDataReadsAsAPixelAtATime) {
  std::mt19937 random(2024);
  const int32_t sides[] = {1, 2, 3, 63, 64, 65, 129};
  for (int trial = 0; trial < 600; ++trial) {
    TgaShape shape{sides[random() % 7] + static_cast<int32_t>(random() % 3),
                   sides[random() % 7],
                   random() % 2 == 0 ? 24 : 32,
                   random() % 3 != 0,
                   random() % 2 == 0,
                   random() % 2 == 0};
    const size_t pixelBytes = static_cast<size_t>(shape.depth / 8);
    const size_t pixels = static_cast<size_t>(shape.width) * static_cast<size_t>(shape.height);
    Bytes data;
    const auto value = [&] {
      for (size_t b = 0; b < pixelBytes; ++b) data.push_back(static_cast<uint8_t>(random()));
    };
    if (shape.runLength) {
      // Packets until a little past the last pixel: longer runs where the rows are long.
      const size_t longest = random() % 2 == 0 ? 128 : 4;
      for (size_t made = 0; made < pixels + random() % 4;) {
        const size_t count = 1 + random() % longest;
        const bool run = random() % 2 == 0;
        data.push_back(static_cast<uint8_t>((run ? 0x80 : 0) | (count - 1)));
        for (size_t i = 0; i < (run ? 1 : count); ++i) value();
        made += count;
      }
    } else {
      for (size_t i = 0; i < pixels; ++i) value();
    }
    // One file in four ends early.
    if (random() % 4 == 0) data.resize(random() % (data.size() + 1));
    SCOPED_TRACE(testing::Message()
                 << "trial " << trial << ": " << shape.width << " x " << shape.height << ", "
                 << shape.depth << " bits, type " << (shape.runLength ? 10 : 2)
                 << (shape.top ? ", top" : "") << (shape.right ? ", right" : "") << ", "
                 << data.size() << " bytes");
    const std::optional<Bytes> expected = ModelTga(shape, data);
    const CGHolder read = Read(decodecg::ReadTGA, TgaFile(shape, data));
    ASSERT_EQ(read != nullptr, expected.has_value()) << common::LastRefusal();
    if (!expected) continue;
    ASSERT_EQ(ReadBack(read.get()).bgra, *expected);
  }
}

// Once the game is ending (an end signal came), a TGA being read gives up as a block of
// 64 rows begins, for either type: every picture reads whole before the end and none
// after it, one of a single row too. In a process of its own: the end cannot be taken
// back.
TEST_F(TgaTest, ReadsGiveUpOnceTheGameIsEnding) {
  std::vector<Bytes> files;
  std::vector<Picture> pictures;
  for (const int32_t height : {1, 64, 65, 200})
    for (const bool runLength : {false, true}) {
      const ImagePixels image = RunPattern(70, height, 5, 9 + height);
      files.push_back(WriteTGA(image, {32, runLength}));
      pictures.push_back(Expected(image, true, true));
    }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int faults = 0;
    for (size_t i = 0; i < files.size(); ++i) {
      const CGHolder read = Read(decodecg::ReadTGA, files[i]);
      faults += read == nullptr || ReadBack(read.get()).bgra != pictures[i].bgra;
    }
    platform::CatchEndSignals();
    std::raise(SIGTERM);
    for (const Bytes& file : files)
      faults += Read(decodecg::ReadTGA, file) != nullptr ||
                common::LastRefusal() != "TGA: the game is ending";
    std::_Exit(faults);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "pictures read wrongly before or after the end";
}

}  // namespace
}  // namespace bmp_tga_test
}  // namespace readertest
