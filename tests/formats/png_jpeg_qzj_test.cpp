// PNG, JPEG and QZJ readers: the kinds each accepts and refuses, which factory the
// surfaces come from, and files cut, patched or scrambled the wrong way.
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/qzj_key.h"
#include "platform/end_signal.h"
#include "platform/window/window.h"
#include "tests/formats/image_reader_support.h"
#include "tests/formats/peak_memory.h"
#include "tools/writers/image_writers.h"

namespace readertest {
namespace png_jpeg_qzj_test {
namespace {

// The three classes add nothing to CReaderTest. They give each format a suite name of its own, so
// that it can be filtered and reported separately.
class PngTest : public CReaderTest {};
class JpegTest : public CReaderTest {};
class QzjTest : public CReaderTest {};

// A linear congruential generator modulo 2^32, so a seed gives the same bytes on every run and
// platform. Bits 16 to 23 are used because the lowest bits of such a generator repeat after a few
// steps.
Bytes Noise(size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

// A surface's inner surface; locked-factory surfaces count references, plain ones
// answer 1 to every AddRef.
bool FromLockedFactory(ISurface* inner) {
  // The reference taken for the test is given back when it was counted, so the surface's count is
  // unchanged afterwards.
  const int32_t count = inner->AddRef();
  if (count > 1) inner->Release();
  return count > 1;
}

ISurface* InnerOf(ICGSurface* surface) {
  // The cast is not checked at run time: it holds only for surfaces that really are CCGSurface
  // objects. No reference is added for the caller here.
  return static_cast<decodecg::CCGSurface*>(surface)->Inner();
}

// PNG --------------------------------------------------------------------------

PngSpec MakePng(int32_t width, int32_t height, int colourType, int bitDepth, uint32_t seed) {
  PngSpec shape;
  shape.width = width;
  shape.height = height;
  shape.colourType = colourType;
  shape.bitDepth = bitDepth;
  // With 256 entries every noise byte is a valid index. A caller that wants a smaller bit depth
  // has to lower the count itself, as RefusedKinds does.
  if (colourType == PNG_COLOR_TYPE_PALETTE) shape.paletteEntries = 256;
  // The row size depends on the width, colour type and bit depth, so those must be set before this
  // line.
  shape.samples = Noise(PngRowBytes(shape) * height, seed);
  return shape;
}

// What the reader makes of the samples of an accepted PNG.
Picture ExpectedPng(const PngSpec& shape) {
  // Builds the expected pixels straight from the samples, without libpng. It covers just the
  // accepted kinds: grey, palette and RGBA are read as one byte per sample, and only RGB may have
  // two.
  Picture picture;
  picture.width = shape.width;
  picture.height = shape.height;
  const size_t rowBytes = PngRowBytes(shape);
  // Bytes per sample, 1 or 2. A depth below 8 would give 0, so such shapes must not come here.
  const size_t sample = shape.bitDepth / 8;
  for (int32_t y = 0; y < shape.height; ++y) {
    const uint8_t* row = shape.samples.data() + rowBytes * y;
    for (int32_t x = 0; x < shape.width; ++x) {
      switch (shape.colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
          picture.bgra.insert(picture.bgra.end(), {255, 255, 255, row[x]});
          break;
        case PNG_COLOR_TYPE_RGB: {
          // With 16-bit samples a pixel takes six bytes, and p[4], p[2] and p[0] are the high
          // bytes of blue, green and red. With 8-bit samples the same indices come to p[2], p[1]
          // and p[0].
          const uint8_t* p = row + x * 3 * sample;  // high bytes come first
          picture.bgra.insert(picture.bgra.end(), {p[2 * sample], p[sample], p[0], 255});
          break;
        }
        default: {
          // Only 8-bit RGBA arrives here. The file stores red first and the surface blue first, so
          // the two change places.
          const uint8_t* p = row + x * 4;
          picture.bgra.insert(picture.bgra.end(), {p[2], p[1], p[0], p[3]});
          break;
        }
      }
    }
  }
  // Grey and palette pictures count as masks: they have alpha but no colour, even though their
  // colour bytes read back white.
  picture.hasPixel =
      shape.colourType == PNG_COLOR_TYPE_RGB || shape.colourType == PNG_COLOR_TYPE_RGB_ALPHA;
  picture.hasAlpha = shape.colourType != PNG_COLOR_TYPE_RGB;
  return picture;
}

TEST_F(PngTest, AcceptedKinds) {
  struct Case {
    const char* name;
    PngSpec shape;
  };
  PngSpec transparentPalette = MakePng(7, 5, PNG_COLOR_TYPE_PALETTE, 8, 4);
  transparentPalette.transparency = Noise(256, 9);  // ignored: the index is the alpha
  // ExpectedPng takes no notice of the flag, so the interlaced files must come back with their
  // rows in the usual order. The odd sizes also make the passes uneven.
  PngSpec interlaced = MakePng(13, 11, PNG_COLOR_TYPE_RGB_ALPHA, 8, 5);
  interlaced.interlaced = true;
  PngSpec interlacedGrey = MakePng(9, 9, PNG_COLOR_TYPE_GRAY, 8, 6);
  interlacedGrey.interlaced = true;
  const Case cases[] = {
      {"grey 8", MakePng(7, 5, PNG_COLOR_TYPE_GRAY, 8, 1)},
      {"palette 8", MakePng(7, 5, PNG_COLOR_TYPE_PALETTE, 8, 2)},
      {"palette 8 with tRNS", transparentPalette},
      {"RGB 8", MakePng(7, 5, PNG_COLOR_TYPE_RGB, 8, 3)},
      {"RGBA 8", MakePng(6, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, 7)},
      {"RGB 16 (high bytes)", MakePng(5, 3, PNG_COLOR_TYPE_RGB, 16, 8)},
      {"RGBA 8 interlaced", interlaced},
      {"grey 8 interlaced", interlacedGrey},
      {"RGB 8 1x1", MakePng(1, 1, PNG_COLOR_TYPE_RGB, 8, 10)},
  };
  for (const Case& c : cases) {
    CGHolder decoded = Decode(WritePng(c.shape));
    ASSERT_NE(decoded, nullptr) << c.name;
    ExpectPicture(ExpectedPng(c.shape), ReadBack(decoded.get()), c.name);
    // PNG surfaces come from the plain factory, unlike those of the JPEG reader.
    EXPECT_FALSE(FromLockedFactory(InnerOf(decoded.get()))) << c.name;
  }
}

TEST_F(PngTest, GreyLevelIsAlphaUnderWhite) {
  PngSpec shape = MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, 1);
  shape.samples = {64};
  // Calls the reader directly instead of going through the decoder, which first has to recognise
  // the format.
  CGHolder decoded = Read(decodecg::ReadPNG, WritePng(shape));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(ReadBack(decoded.get()).bgra, (Bytes{255, 255, 255, 64}));
}

TEST_F(PngTest, RefusedKinds) {
  const struct {
    const char* name;
    int colourType;
    int bitDepth;
  } cases[] = {
      {"grey with alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
      {"grey with alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16},
      {"grey 1", PNG_COLOR_TYPE_GRAY, 1},
      {"grey 2", PNG_COLOR_TYPE_GRAY, 2},
      {"grey 4", PNG_COLOR_TYPE_GRAY, 4},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16},
      {"palette 1", PNG_COLOR_TYPE_PALETTE, 1},
      {"palette 2", PNG_COLOR_TYPE_PALETTE, 2},
      {"palette 4", PNG_COLOR_TYPE_PALETTE, 4},
  };
  for (const auto& c : cases) {
    PngSpec shape = MakePng(6, 3, c.colourType, c.bitDepth, 3);
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
      // A palette cannot have more entries than its indices can name, so depth 2 gets 4 instead of
      // the 256 set by MakePng.
      shape.paletteEntries = 1 << c.bitDepth;
    }
    const Bytes file = WritePng(shape);
    // An empty file would be refused as well, so the test first makes sure that the writer
    // produced this kind.
    ASSERT_FALSE(file.empty()) << c.name;
    EXPECT_EQ(Decode(file), nullptr) << c.name;
  }
}

// libpng's CRC, for patched chunks.
uint32_t Crc(const uint8_t* data, size_t size) {
  // The register starts with all bits set and is inverted at the end, as the PNG format asks.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBE32(Bytes& bytes, size_t at, uint32_t value) {
  // PNG stores its numbers with the high byte first: for i = 0 the shift is 24, for i = 3 it is 0.
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The file with the IHDR's width and height changed and its CRC fixed.
Bytes WithSize(Bytes file, uint32_t width, uint32_t height) {
  // The 8-byte signature, the chunk's length and its type put the width at byte 16 and the height
  // at 20. The CRC at 29 covers the type and the 13 data bytes, 17 bytes from byte 12, so it has
  // to be computed after both changes.
  PutBE32(file, 16, width);
  PutBE32(file, 20, height);
  PutBE32(file, 29, Crc(file.data() + 12, 17));
  return file;
}

TEST_F(PngTest, SizeLimits) {
  const Bytes small = WritePng(MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, 1));
  // Checked from the header, before anything is allocated.
  EXPECT_EQ(Read(decodecg::ReadPNG, WithSize(small, decodecg::kMaxImageSide + 1, 1)), nullptr);
  EXPECT_EQ(Read(decodecg::ReadPNG, WithSize(small, 1, decodecg::kMaxImageSide + 1)), nullptr);
  EXPECT_EQ(Read(decodecg::ReadPNG, WithSize(small, 16384, 4097)), nullptr);  // too many pixels
  // The product of these sides is close to 2^62, so a pixel count kept in 32 bits would wrap and
  // could pass for a small one.
  EXPECT_EQ(Read(decodecg::ReadPNG, WithSize(small, 0x7FFFFFFF, 0x7FFFFFFF)), nullptr);
  // The longest side still read.
  PngSpec wide = MakePng(decodecg::kMaxImageSide, 1, PNG_COLOR_TYPE_GRAY, 8, 2);
  // One row is enough to test the side limit and keeps the picture small.
  CGHolder decoded = Read(decodecg::ReadPNG, WritePng(wide));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->GetWidth(), decodecg::kMaxImageSide);
}

TEST_F(PngTest, EveryCutIsRefused) {
  // The read call-back fails on short data, so no cut file passes, down to the IEND.
  const Bytes file = WritePng(MakePng(5, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, 12));
  // The whole file has to read, or the refusals in the loop would not be due to the cut.
  ASSERT_NE(Read(decodecg::ReadPNG, file), nullptr);
  // Starts with the empty file and ends one byte short of the full one, so a cut inside the last
  // CRC is tried too.
  for (size_t size = 0; size < file.size(); ++size) {
    EXPECT_EQ(Read(decodecg::ReadPNG, Bytes(file.begin(), file.begin() + size)), nullptr) << size;
  }
}

TEST_F(PngTest, DamagedFilesAreRefused) {
  const Bytes file = WritePng(MakePng(5, 4, PNG_COLOR_TYPE_RGB, 8, 13));
  Bytes badSignature = file;
  badSignature[1] = 'Q';
  Bytes badHeaderCrc = file;
  // Byte 29 is the first of the IHDR's CRC. The header's fields stay correct, so only the checksum
  // can give the damage away.
  badHeaderCrc[29] ^= 1;
  Bytes badImageCrc = file;
  // An IEND chunk is 12 bytes: length, type, no data and CRC. One byte further back is the last
  // byte of the CRC before it.
  badImageCrc[badImageCrc.size() - 12 - 1] ^= 1;  // the IDAT's CRC, before the IEND
  for (const Bytes& damaged : {badSignature, badHeaderCrc, badImageCrc}) {
    EXPECT_EQ(Read(decodecg::ReadPNG, damaged), nullptr);
  }
  // Random damage anywhere: refused or decoded, never outside the data.
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes damaged = file;
    const Bytes noise = Noise(3, seed);
    // The offset starts behind the signature, so the file is still taken for a PNG. The | 1 keeps
    // the mask from being 0, so each round really changes a byte.
    damaged[8 + noise[0] % (damaged.size() - 8)] ^= static_cast<uint8_t>(noise[1] | 1);
    CGHolder decoded = Read(decodecg::ReadPNG, damaged);
    if (decoded != nullptr) {
      // A changed width would no longer match the IHDR's CRC, so whatever still decodes must have
      // the old one.
      EXPECT_EQ(decoded->GetWidth(), 5);
    }
  }
}

// `file` with a chunk put in at `at`: its length field says `claimed`, and only
// `data` follows (with a CRC when the claim is honest).
Bytes WithChunk(const Bytes& file, size_t at, const char* type, const Bytes& data,
                uint32_t claimed) {
  // Eight bytes for the length and the type. The length is written as claimed, whatever the size
  // of the data.
  Bytes chunk(8, 0);
  PutBE32(chunk, 0, claimed);
  std::memcpy(chunk.data() + 4, type, 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  if (claimed == data.size()) {
    chunk.resize(chunk.size() + 4);
    // The CRC covers the type and the data but not the length: of the chunk's 8 + n + 4 bytes,
    // these are the n + 4 from byte 4 on.
    PutBE32(chunk, chunk.size() - 4, Crc(chunk.data() + 4, chunk.size() - 8));
  }
  Bytes result(file.begin(), file.begin() + static_cast<ptrdiff_t>(at));
  result.insert(result.end(), chunk.begin(), chunk.end());
  // The rest of the file follows only an honest chunk. After a false claim the data is the end of
  // the file, which gives the exact count of following bytes in the expected messages.
  if (claimed == data.size())
    result.insert(result.end(), file.begin() + static_cast<ptrdiff_t>(at), file.end());
  return result;
}

// A chunk's length was honoured before it was checked: libpng made and cleared a
// buffer of the claimed size (1 GiB for the first file's 93 bytes), then found the
// data short. Each claim is now held against the bytes that follow first.
TEST_F(PngTest, ChunkClaimsAreCheckedBeforeAnythingIsMade) {
  const Bytes file = WritePng(MakePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, 3));
  // 8 bytes of signature and 25 of IHDR: length, type, 13 data bytes and CRC.
  const size_t afterHeader = 33;  // the signature and the IHDR
  // With these 52 bytes a hostile file comes to 33 + 8 + 52 = 93 bytes. The zero at index 7 ends a
  // seven-letter keyword, so the content is in the form a tEXt chunk should have.
  const Bytes text = [] {
    Bytes bytes(52, 'x');
    bytes[7] = 0;  // a keyword and its text
    return bytes;
  }();
  struct Case {
    const char* type;
    size_t at;
    uint32_t claimed;
    std::string reason;
  };
  // The claims go up to 0xFFFFFFFF, which would be negative in a signed 32-bit length. The type
  // with an escape character must not be printed, so its message says just "a chunk". The last
  // case puts the claim behind the image data, where the IEND should be.
  const Case cases[] = {
      {"tEXt", afterHeader, 1u << 30,
       "the tEXt chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"tEXt", afterHeader, 0x7FFFFFFF,
       "the tEXt chunk at byte 33 claims 2147483647 bytes, 52 follow"},
      {"tEXt", afterHeader, 0xFFFFFFFF,
       "the tEXt chunk at byte 33 claims 4294967295 bytes, 52 follow"},
      {"zTXt", afterHeader, 1u << 30,
       "the zTXt chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"iCCP", afterHeader, 1u << 30,
       "the iCCP chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"prVt", afterHeader, 1u << 30,
       "the prVt chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"PLTE", afterHeader, 1u << 30,
       "the PLTE chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"IDAT", afterHeader, 1u << 30,
       "the IDAT chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"\x1b[2J", afterHeader, 1u << 30, "a chunk at byte 33 claims 1073741824 bytes, 52 follow"},
      {"tEXt", file.size() - 12, 1u << 30,
       "the tEXt chunk at byte " + std::to_string(file.size() - 12) +
           " claims 1073741824 bytes, 52 follow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    const Bytes hostile = WithChunk(file, c.at, c.type, text, c.claimed);
    if (c.at == afterHeader) {
      EXPECT_EQ(hostile.size(), 93u);
    }
    // The read runs in a forked child, so even a huge allocation would leave the test process
    // alone. The work answers true when the file is refused.
    const int64_t peak =
        testsupport::PeakGrowth([&] { return Read(decodecg::ReadPNG, hostile) == nullptr; });
    // This check is needed beside the next one: kPeakFailed is -1 and would pass as a peak below
    // the limit.
    EXPECT_NE(peak, testsupport::kPeakFailed);
    EXPECT_LT(peak, testsupport::kHostilePeakLimit);
    // Decoded again in this process, because the refusal noted in the child went away with the
    // child's memory. LastRefusal below reads what this call left.
    EXPECT_EQ(Decode(hostile), nullptr);
    EXPECT_EQ(common::LastRefusal(), "PNG: " + c.reason);
  }
}

// No ancillary chunk is kept, so none of them changes the picture or is refused for
// its size, before the image data or after it, above the chunk limit or not.
TEST_F(PngTest, AncillaryChunksAreSkipped) {
  const PngSpec shape = MakePng(7, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, 4);
  const Bytes plain = WritePng(shape);
  // The 3 MiB text goes in front of the 12-byte IEND, so it comes after the image data.
  Bytes file = WithChunk(plain, plain.size() - 12, "tEXt", Bytes(3 << 20, 'y'), 3 << 20);
  const Bytes noise = Noise(5000, 9);
  for (const char* type : {"zTXt", "iTXt", "iCCP", "sPLT", "prVt", "gAMA", "sBIT", "tEXt"}) {
    // Each chunk is put in at byte 33, right behind the IHDR and in front of those added before
    // it, so they end up in reverse order. The noise is no valid content for these types, so a
    // reader that tried to interpret them would stumble.
    file = WithChunk(file, 33, type, noise, static_cast<uint32_t>(noise.size()));
  }
  CGHolder decoded = Read(decodecg::ReadPNG, file);
  ASSERT_NE(decoded, nullptr) << common::LastRefusal();
  ExpectPicture(ExpectedPng(shape), ReadBack(decoded.get()), "with chunks");
}

// JPEG -------------------------------------------------------------------------

JpegShape MakeJpeg(int32_t width, int32_t height, uint32_t seed) {
  JpegShape shape;
  shape.width = width;
  shape.height = height;
  // Smooth gradients with some noise: colours a JPEG keeps apart.
  shape.samples.resize(static_cast<size_t>(width) * height * 3);
  // One noise byte for each sample, so the three channels are disturbed independently.
  const Bytes noise = Noise(shape.samples.size(), seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 3;
      // The gradient stays below 255, but the noise can carry it over and the cast wraps: x = 63
      // of 64 gives 251, and with 15 added the sample becomes 10. That does no harm, since tests
      // compare against libjpeg's decode and not against these samples.
      shape.samples[at] = static_cast<uint8_t>(x * 255 / width + noise[at] % 16);
      shape.samples[at + 1] = static_cast<uint8_t>(y * 255 / height + noise[at + 1] % 16);
      shape.samples[at + 2] = static_cast<uint8_t>((x + y) * 4 + noise[at + 2] % 16);
    }
  }
  return shape;
}

JpegShape Grey(JpegShape shape) {
  shape.grey = true;
  Bytes grey;
  // The green sample of each triple becomes the grey level, which leaves width * height samples.
  // The shape came by value, so the caller's colour version is untouched.
  for (size_t i = 0; i < shape.samples.size(); i += 3) grey.push_back(shape.samples[i + 1]);
  shape.samples = grey;
  return shape;
}

TEST_F(JpegTest, DecodesLikeLibjpegItself) {
  struct Case {
    const char* name;
    JpegShape shape;
  };
  // Sizes that are no multiple of the block size, such as 33x20 or 13x7, also test the partly
  // filled blocks at the right and bottom edges. This one fills its blocks exactly.
  JpegShape full = MakeJpeg(16, 16, 2);
  full.subsample = false;
  JpegShape progressive = MakeJpeg(33, 20, 3);
  progressive.progressive = true;
  JpegShape low = MakeJpeg(40, 24, 5);
  low.quality = 20;
  const Case cases[] = {
      {"1x1", MakeJpeg(1, 1, 1)},
      {"17x9, 2x2 chroma (partial blocks)", MakeJpeg(17, 9, 1)},
      {"16x16, no subsampling", full},
      {"33x20 progressive", progressive},
      {"13x7 grey", Grey(MakeJpeg(13, 7, 4))},
      {"40x24 quality 20", low},
  };
  for (const Case& c : cases) {
    const Bytes file = WriteJpeg(c.shape);
    CGHolder decoded = Decode(file);
    ASSERT_NE(decoded, nullptr) << c.name;
    // JPEG loses detail, so the written samples are no measure. Both sides decode the same file,
    // and any difference is then the reader's.
    ExpectPicture(ReferenceJpegDecode(file), ReadBack(decoded.get()), c.name);
    // JPEG colour comes from the locked factory.
    EXPECT_TRUE(FromLockedFactory(InnerOf(decoded.get()))) << c.name;
    EXPECT_EQ(decoded->GetOffsetX(), 0);
  }
}

TEST_F(JpegTest, ExifFirstIsNotRecognised) {
  JpegShape shape = MakeJpeg(8, 8, 1);
  // Without the JFIF segment the decoder does not recognise the file, so recognition is stricter
  // than the reader.
  shape.jfif = false;
  const Bytes file = WriteJpeg(shape);
  EXPECT_EQ(Decode(file), nullptr);
  // The reader itself would read it.
  EXPECT_NE(Read(decodecg::ReadJPEG, file), nullptr);
}

TEST_F(JpegTest, NeedsTheLockedFactory) {
  const Bytes file = WriteJpeg(MakeJpeg(8, 8, 1));
  // The JPEG reader has no other factory to fall back on: without this one it must answer null for
  // a good file.
  context_.lockedFactory = nullptr;
  EXPECT_EQ(Read(decodecg::ReadJPEG, file), nullptr);
}

// Where a marker's segment starts (at its 0xFF); npos when absent.
size_t FindMarker(const Bytes& file, uint8_t marker) {
  // The search starts behind the SOI and compares bytes without following segment lengths, so it
  // gives the first match anywhere. Inside scan data a 0xFF is followed by 0 or a restart marker,
  // so other markers are not mistaken there.
  for (size_t i = 2; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == marker) return i;
  }
  return std::string::npos;
}

Bytes WithFrameSize(Bytes file, int width, int height) {
  size_t sof = FindMarker(file, 0xC0);
  // Baseline files have their frame header at 0xC0, progressive ones at 0xC2.
  if (sof == std::string::npos) sof = FindMarker(file, 0xC2);
  EXPECT_NE(sof, std::string::npos);
  // The marker, the segment's length and the precision take five bytes. Height and then width
  // follow, two bytes each with the high one first.
  file[sof + 5] = static_cast<uint8_t>(height >> 8);
  file[sof + 6] = static_cast<uint8_t>(height);
  file[sof + 7] = static_cast<uint8_t>(width >> 8);
  file[sof + 8] = static_cast<uint8_t>(width);
  return file;
}

TEST_F(JpegTest, RefusesWhatItCannotRead) {
  const Bytes file = WriteJpeg(MakeJpeg(24, 16, 7));
  const size_t sos = FindMarker(file, 0xDA);
  ASSERT_NE(sos, std::string::npos);
  Bytes garbage = file;
  // The first 20 bytes are the SOI and the 18-byte JFIF segment. Keeping them makes the reader
  // fail on what follows and not on the start.
  std::fill(garbage.begin() + 20, garbage.end(), 0x55);
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"SOI only", {0xFF, 0xD8}},
      {"SOI and EOI", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"cut inside the JFIF segment", Bytes(file.begin(), file.begin() + 12)},
      {"cut before the scan", Bytes(file.begin(), file.begin() + sos)},
      {"garbage after the JFIF segment", garbage},
      {"width 0", WithFrameSize(file, 0, 16)},
      {"width above the limit", WithFrameSize(file, decodecg::kMaxImageSide + 1, 16)},
      {"65535 x 65535", WithFrameSize(file, 65535, 65535)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(decodecg::ReadJPEG, c.bytes), nullptr) << c.name;
  }
}

TEST_F(JpegTest, CutScanDataIsRefused) {
  // libjpeg only warns about a cut stream and fills the rest with grey; the
  // reader refuses it, baseline or progressive, and the whole file still reads.
  for (bool progressive : {false, true}) {
    JpegShape shape = MakeJpeg(64, 48, 7);
    shape.progressive = progressive;
    const Bytes file = WriteJpeg(shape);
    const size_t sos = FindMarker(file, 0xDA);
    ASSERT_NE(sos, std::string::npos);
    // Keeps everything up to the first scan and half of what follows. In a progressive file that
    // span holds several scans, so later ones can be missing altogether.
    const Bytes cut(file.begin(), file.begin() + static_cast<long>(sos + (file.size() - sos) / 2));
    EXPECT_EQ(Read(decodecg::ReadJPEG, cut), nullptr) << progressive;
    // Asked before the next read, so the message belongs to the cut file.
    EXPECT_EQ(common::LastRefusal(), "JPEG: the data ends before the picture does");
    EXPECT_NE(Read(decodecg::ReadJPEG, file), nullptr) << progressive;
  }
}

TEST_F(JpegTest, EndlessScansAreRefused) {
  JpegShape shape = MakeJpeg(16, 16, 9);
  shape.progressive = true;
  const Bytes file = WriteJpeg(shape);
  // The first (DC) scan repeated at the end: libjpeg only warns about the bogus
  // progression, each scan is another pass over the picture. A DC scan decodes
  // the same from any state, so its data never runs out.
  const size_t eoi = file.size() - 2;
  const size_t first = FindMarker(file, 0xDA);
  ASSERT_NE(first, std::string::npos);
  // The length field counts its own two bytes but not the marker's, so this lands on the first
  // byte of compressed data.
  size_t end = first + 2 + (size_t{file[first + 2]} << 8 | file[first + 3]);
  // Runs on to the next real marker. FF 00 is a stuffed data byte and FF D0 to FF D7 are restart
  // markers, both part of the scan; a pair such as FF C4 ends it.
  while (end + 1 < eoi && !(file[end] == 0xFF && file[end + 1] != 0 &&
                            (file[end + 1] < 0xD0 || file[end + 1] > 0xD7)))
    ++end;
  const Bytes scan(file.begin() + static_cast<long>(first), file.begin() + static_cast<long>(end));
  // Drops the EOI, appends the scan `times` times and closes the file again, so the result is a
  // complete file that only has more scans.
  auto repeated = [&](int times) {
    Bytes out(file.begin(), file.begin() + static_cast<long>(eoi));
    for (int i = 0; i < times; ++i) out.insert(out.end(), scan.begin(), scan.end());
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
  };
  // A few extra scans have to pass, since progressive files rightly have many. Only a count far
  // beyond that is refused.
  EXPECT_NE(Read(decodecg::ReadJPEG, repeated(5)), nullptr);
  EXPECT_EQ(Read(decodecg::ReadJPEG, repeated(1200)), nullptr);
}

TEST_F(JpegTest, RandomDamageStaysInside) {
  JpegShape shape = MakeJpeg(21, 13, 11);
  shape.progressive = true;
  const Bytes file = WriteJpeg(shape);
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes damaged = file;
    const Bytes noise = Noise(6, seed);
    for (int k = 0; k < 3; ++k) {
      // The product is reduced first and 2 added last, so the SOI stays whole. Steps of seven
      // bytes let one noise byte reach offsets up to 1785. A mask of 0 is possible and leaves that
      // byte as it was.
      damaged[2 + noise[2 * k] * 7u % (damaged.size() - 2)] ^= noise[2 * k + 1];
    }
    CGHolder decoded = Read(decodecg::ReadJPEG, damaged);
    if (decoded != nullptr) {
      EXPECT_GE(decoded->GetWidth(), 1);
    }
  }
}

// QZJ --------------------------------------------------------------------------

constexpr int32_t kQW = 12;
constexpr int32_t kQH = 8;

// Keeps the file beside its reference decode, so a test can wrap the first in a QZJ and compare
// with the second.
struct QzjFixture {
  Bytes jpeg;
  Picture colour;  // libjpeg's own decode of `jpeg`
};

QzjFixture MakeColour(int32_t width = kQW, int32_t height = kQH) {
  QzjFixture fixture;
  // The fixed seed makes the same JPEG for every test that asks for the same size.
  fixture.jpeg = WriteJpeg(MakeJpeg(width, height, 21));
  fixture.colour = ReferenceJpegDecode(fixture.jpeg);
  return fixture;
}

// The picture the reader must make: colour bytes from the JPEG (0 without one),
// alpha from the mask's alpha bytes.
Picture Combined(const Picture* colour, const Picture& mask, int32_t width, int32_t height) {
  Picture picture{width, height, colour != nullptr, true, {}};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Each picture is indexed with its own width, so a larger mask is used from its top left
      // corner. With a mask 15 wide over a picture 12 wide, pixel (0, 1) takes mask pixel 15, not
      // 12.
      const uint8_t* c = colour != nullptr ? &colour->bgra[(y * colour->width + x) * 4] : nullptr;
      const uint8_t alpha = mask.bgra[(y * mask.width + x) * 4 + 3];
      picture.bgra.insert(picture.bgra.end(), {c ? c[0] : uint8_t{0}, c ? c[1] : uint8_t{0},
                                               c ? c[2] : uint8_t{0}, alpha});
    }
  }
  return picture;
}

TEST_F(QzjTest, ColourMaskAndBoth) {
  const QzjFixture colour = MakeColour();
  // A single pattern feeds most of the masks, so the cases differ in file format and bit depth.
  // The 24-bit one keeps no alpha and reads back opaque.
  const tools::ImagePixels maskImage = Pattern(kQW, kQH, 31);
  PngSpec greyMask = MakePng(kQW, kQH, PNG_COLOR_TYPE_GRAY, 8, 32);
  struct Case {
    const char* name;
    bool withColour;
    Bytes mask;
  };
  const Case cases[] = {
      {"colour and an 8-bit BMP mask", true, tools::WriteBMP(maskImage, {8})},
      {"colour and a grey PNG mask", true, WritePng(greyMask)},
      {"colour and a 32-bit TGA mask", true, tools::WriteTGA(maskImage, {32, true})},
      {"colour and a 24-bit BMP mask (opaque)", true, tools::WriteBMP(maskImage, {24})},
      {"mask only (BMP)", false, tools::WriteBMP(maskImage, {8})},
      {"mask only (TGA)", false, tools::WriteTGA(maskImage, {32, false})},
      {"mask larger than the picture", true, tools::WriteBMP(Pattern(kQW + 3, kQH + 1, 33), {8})},
  };
  for (const Case& c : cases) {
    // The mask is decoded alone first, and its alpha is what the combined picture must show. The
    // test then needs no knowledge of how each mask format makes its alpha.
    CGHolder mask = Decode(c.mask);
    ASSERT_NE(mask, nullptr) << c.name;
    const Picture maskPicture = ReadBack(mask.get());
    const Bytes file = tools::WriteQZJ(kQW, kQH, c.withColour ? colour.jpeg : Bytes{}, c.mask);
    CGHolder decoded = Decode(file);
    ASSERT_NE(decoded, nullptr) << c.name;
    ExpectPicture(Combined(c.withColour ? &colour.colour : nullptr, maskPicture, kQW, kQH),
                  ReadBack(decoded.get()), c.name);
    // The result is a plain surface even when its colour came from a JPEG, whose own surface
    // belongs to the locked factory.
    EXPECT_FALSE(FromLockedFactory(InnerOf(decoded.get()))) << c.name;
  }
}

TEST_F(QzjTest, ColourOnlyIsOpaque) {
  const QzjFixture colour = MakeColour();
  CGHolder decoded = Decode(tools::WriteQZJ(kQW, kQH, colour.jpeg, {}));
  ASSERT_NE(decoded, nullptr);
  // Without a mask the result must equal libjpeg's decode of the part, flags included.
  ExpectPicture(colour.colour, ReadBack(decoded.get()), "colour only");
  EXPECT_EQ(decoded->GetOffsetX(), 0);
}

TEST_F(QzjTest, PartPresence) {
  const QzjFixture colour = MakeColour();
  const Bytes mask = tools::WriteBMP(Pattern(kQW, kQH, 41), {8});
  const Bytes both = tools::WriteQZJ(kQW, kQH, colour.jpeg, mask);
  const Bytes colourOnly = tools::WriteQZJ(kQW, kQH, colour.jpeg, {});
  // Copies the file and changes one header field. The patches below use the width at 12, the
  // height at 16, the colour part's offset and size at 20 and 24, and the mask's at 28 and 32.
  auto with = [](Bytes file, size_t at, int32_t value) {
    PutI32(file, at, value);
    return file;
  };
  const int32_t size = static_cast<int32_t>(both.size());
  // A colour offset at the data's end means no colour part: the mask alone remains.
  CGHolder maskOnly = Read(decodecg::ReadQZJ, with(both, 20, size));
  ASSERT_NE(maskOnly, nullptr);
  EXPECT_FALSE(maskOnly->HasPixel());
  EXPECT_TRUE(maskOnly->HasAlpha());
  // Negative offsets and sizes of 0 also mean absent.
  EXPECT_NE(Read(decodecg::ReadQZJ, with(both, 20, -36)), nullptr);
  // With a colour size of 0 the mask is left, which is a picture by itself.
  EXPECT_NE(Read(decodecg::ReadQZJ, with(both, 24, 0)), nullptr);
  // The colour part starts at 36, so a size of 0x7FFFFFF0 puts its end at 2147483668, past the
  // largest signed 32-bit value; a wrapped sum would look like a small end. The garbage mask at
  // offset 40 points into the middle of the colour part. Unlike an absent part, a part that is
  // present but unusable refuses the whole file.
  const struct {
    const char* name;
    Bytes bytes;
  } refused[] = {
      {"neither part", with(with(both, 24, 0), 32, 0)},
      {"colour only, offset at the end",
       with(colourOnly, 20, static_cast<int32_t>(colourOnly.size()))},
      {"35 bytes", Bytes(both.begin(), both.begin() + 35)},
      {"non-zero field at 4", with(both, 4, 1)},
      {"mask running past the end", with(both, 32, static_cast<int32_t>(mask.size()) + 1)},
      {"colour running past the end", with(both, 24, size)},
      {"colour size near 2^31", with(both, 24, 0x7FFFFFF0)},
      {"a 10-byte mask part", with(both, 32, 10)},
      {"a 10-byte colour part", with(colourOnly, 24, 10)},
      {"mask part of garbage", with(both, 28, 40)},
      {"width other than the JPEG's", with(both, 12, kQW + 1)},
      {"height other than the JPEG's", with(colourOnly, 16, kQH - 1)},
      {"width 0", with(both, 12, 0)},
      {"negative height", with(both, 16, -8)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(Read(decodecg::ReadQZJ, c.bytes), nullptr) << c.name;
  }
}

TEST_F(QzjTest, MaskSmallerThanThePictureIsRefused) {
  const QzjFixture colour = MakeColour();
  // One column or one row short is enough: 11x8 and 12x7 against 12x8. Some pixels would have no
  // alpha to take.
  for (const auto& [w, h] : {std::pair{kQW - 1, kQH}, std::pair{kQW, kQH - 1}}) {
    const Bytes mask = tools::WriteBMP(Pattern(w, h, 5), {8});
    EXPECT_EQ(Decode(tools::WriteQZJ(kQW, kQH, colour.jpeg, mask)), nullptr) << w << "x" << h;
    // The size in the header counts even when there is no colour part to compare with.
    EXPECT_EQ(Decode(tools::WriteQZJ(kQW, kQH, {}, mask)), nullptr) << w << "x" << h;
  }
}

TEST_F(QzjTest, PartsMustBeScrambledWithTheKey) {
  const QzjFixture colour = MakeColour();
  const Bytes mask = tools::WriteBMP(Pattern(kQW, kQH, 41), {8});
  for (bool scrambleColour : {false, true}) {
    Bytes file = tools::WriteQZJ(kQW, kQH, colour.jpeg, mask);
    // Undo one part's scrambling: that part no longer reads.
    const size_t at = scrambleColour ? 36 : 36 + colour.jpeg.size();
    // Applying the scrambling a second time gives the plain bytes back. The reader still applies
    // its own pass, which then garbles the start of the part.
    decodecg::ScrambleQZJPart(file.data() + at, 16);
    EXPECT_EQ(Decode(file), nullptr) << scrambleColour;
  }
}

TEST_F(QzjTest, MasksNestOnlySoDeep) {
  const Bytes bmp = tools::WriteBMP(Pattern(kQW, kQH, 51), {8});
  const Bytes level1 = tools::WriteQZJ(kQW, kQH, {}, bmp);
  const Bytes level2 = tools::WriteQZJ(kQW, kQH, {}, level1);
  // Three QZJ files around one bitmap. Two levels are accepted, so the refusal comes from the
  // depth and not from nesting itself.
  const Bytes level3 = tools::WriteQZJ(kQW, kQH, {}, level2);
  EXPECT_NE(Decode(level1), nullptr);
  EXPECT_NE(Decode(level2), nullptr);
  EXPECT_EQ(Decode(level3), nullptr);
  // The limit is per decode: the next one starts again at the top.
  EXPECT_NE(Decode(level2), nullptr);
}

TEST_F(QzjTest, NeedsTheDecoderForItsMask) {
  const Bytes file = tools::WriteQZJ(kQW, kQH, {}, tools::WriteBMP(Pattern(kQW, kQH, 1), {8}));
  // The mask is a picture file of its own, and the reader relies on the context's decoder to read
  // it. The file is valid, so the missing decoder is the only reason to refuse.
  context_.decoder = nullptr;
  EXPECT_EQ(Read(decodecg::ReadQZJ, file), nullptr);
}

TEST_F(QzjTest, RandomDamageStaysInside) {
  const QzjFixture colour = MakeColour();
  const Bytes file =
      tools::WriteQZJ(kQW, kQH, colour.jpeg, tools::WriteTGA(Pattern(kQW, kQH, 3), {32, true}));
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    Bytes damaged = file;
    const Bytes noise = Noise(4, seed);
    // Two noise bytes make an offset of up to 65535 before the remainder, so the whole file can be
    // reached. The first four bytes are spared, and the | 1 makes sure that something changes.
    damaged[4 + (noise[0] * 256u + noise[1]) % (damaged.size() - 4)] ^=
        static_cast<uint8_t>(noise[2] | 1);
    CGHolder decoded = Read(decodecg::ReadQZJ, damaged);
    if (decoded != nullptr) {
      // The header's width must match the JPEG's, and a single changed byte cannot alter both, so
      // a file that still decodes has the old width.
      EXPECT_EQ(decoded->GetWidth(), kQW);
    }
  }
}

// Once the game is ending (an end signal came), a picture being read gives up between
// its rows: an 8192 x 8192 one would hold the end back for seconds. In a process of its
// own: the end cannot be taken back.
TEST_F(PngTest, ReadersGiveUpOnceTheGameIsEnding) {
  JpegShape jpeg;
  jpeg.width = 64;
  jpeg.height = 256;
  jpeg.samples = Noise(size_t{64} * 256 * 3, 7);
  // Both files are made before the fork, so the child has only decoding to do. Their 256 rows give
  // the readers many points at which to notice the end.
  const Bytes files[] = {WritePng(MakePng(64, 256, PNG_COLOR_TYPE_RGB_ALPHA, 8, 3)),
                         WriteJpeg(jpeg)};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Counts the wrong outcomes for the exit status. Two files in two rounds give at most 4, well
    // within the eight bits that a parent gets to see.
    int faults = 0;
    for (const Bytes& file : files) faults += Decode(file) == nullptr;
    // The handler has to be in place before the signal: SIGTERM would otherwise kill the child by
    // default. raise returns only after the handler has run, so the second round starts with the
    // end already noted.
    platform::CatchEndSignals();
    std::raise(SIGTERM);
    for (const Bytes& file : files) faults += Decode(file) != nullptr;
    // Leaves without running exit handlers or static destructors, which belong to the parent's
    // test run.
    std::_Exit(faults);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit status means something only after a normal end, so a child killed by a signal has to
  // fail here first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "pictures read wrongly before or after the end";
}

}  // namespace
}  // namespace png_jpeg_qzj_test
}  // namespace readertest
