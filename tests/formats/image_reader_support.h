// Shared by the image reader tests: real surface factories and a real decoder, a
// way to run one reader over an exact-size copy of a file (AddressSanitizer then
// sees a read one byte past it), pictures to encode, and PNG and JPEG written and
// read by the libraries themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/surface.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/cg_surface.h"
#include "formats/cg/decode_cg.h"
#include "tools/writers/image_writers.h"

namespace readertest {

using Bytes = std::vector<uint8_t>;
using Reader = bool (*)(const uint8_t*, int32_t, decodecg::CCGSurface&,
                        const decodecg::ReaderContext&);

struct Releaser {
  void operator()(IInterface* object) const { object->Release(); }
};
using CGHolder = std::unique_ptr<ICGSurface, Releaser>;

inline void PutI32(Bytes& bytes, size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  }
}

inline void PutU16(Bytes& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A decoded picture read back: rows top to bottom, 4 bytes per pixel.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  bool hasPixel = false;
  bool hasAlpha = false;
  Bytes bgra;
};

Picture ReadBack(ISurface* surface);

class CReaderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The reader run on its own; null when it refuses. Checks that the caller's bytes
  // are unchanged and that a refusing reader stored nothing.
  CGHolder Read(Reader reader, const Bytes& file);
  // The same through the decoder, recognition included.
  CGHolder Decode(const Bytes& file);

  ISurfaceFactory* plain_ = nullptr;
  ISurfaceFactory* locked_ = nullptr;
  IDecodeCG2* decoder_ = nullptr;
  decodecg::ReaderContext context_;
};

// A deterministic picture: every byte varies, alpha included (0 and 255 among them).
tools::ImagePixels Pattern(int32_t width, int32_t height, uint32_t seed);
// Like Pattern, but pixels repeat in runs of `run` along each row, for run-length
// coding.
tools::ImagePixels RunPattern(int32_t width, int32_t height, int32_t run, uint32_t seed);

// What a reader makes of a picture: colour kept or set white, alpha kept or 255.
Picture Expected(const tools::ImagePixels& image, bool keepColour, bool keepAlpha, bool hasPixel,
                 bool hasAlpha);
Picture Expected(const tools::ImagePixels& image, bool hasPixel, bool hasAlpha);

void ExpectPicture(const Picture& expected, const Picture& actual, const std::string& what);

// A PNG written by libpng's own writer. `samples` holds the rows as the file stores
// them (16-bit samples big-endian); the palette and tRNS are written when given.
struct PngSpec {
  int32_t width = 1;
  int32_t height = 1;
  int colourType = 0;
  int bitDepth = 8;
  bool interlaced = false;
  Bytes samples;
  int paletteEntries = 0;  // a palette of this many made-up colours
  Bytes transparency;      // tRNS bytes, written as given
};
Bytes WritePng(const PngSpec& shape);
// Bytes of one row of `shape` (all samples of the row).
size_t PngRowBytes(const PngSpec& shape);

// A baseline or progressive JPEG written by libjpeg-turbo from RGB or grey rows.
struct JpegShape {
  int32_t width = 1;
  int32_t height = 1;
  bool grey = false;
  int quality = 90;
  bool progressive = false;
  bool subsample = true;  // 2x2 chroma, else 1x1
  bool jfif = true;       // else an Exif APP1 segment comes first
  Bytes samples;          // RGB or grey rows, width x height
};
Bytes WriteJpeg(const JpegShape& shape);
// libjpeg-turbo's own decode of a stream into blue, green, red, 255 rows; empty
// width on failure.
Picture ReferenceJpegDecode(const Bytes& file);

}  // namespace readertest
