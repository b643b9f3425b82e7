// Writers of the image files the CG decoder reads, for fixtures: BMP, TGA and QZJ.
// The options can also write files the readers must refuse.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// A picture to write: rows top to bottom, 4 bytes per pixel, blue, green, red,
// alpha.
struct ImagePixels {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgra;
};

struct BmpOptions {
  int32_t bitsPerPixel = 24;  // 8 (the alpha bytes as indexes, a grey palette), 24 or 32
  bool topDown = false;       // negative height, rows top to bottom
  int32_t coloursUsed = 0;    // written as it is; an 8-bit palette has this many entries (0: 256)
  bool padLastRow = true;     // some writers leave out the last row's padding
};

// The 14-byte file header, the 40-byte information header, the palette of an 8-bit
// bitmap, then rows padded to 4 bytes.
std::vector<uint8_t> WriteBMP(const ImagePixels& image, const BmpOptions& options = {});

struct TgaOptions {
  int32_t depth = 32;      // 24 or 32
  bool runLength = false;  // type 10 (packets never cross a row end), else type 2
  bool footer = true;      // the 26-byte TGA 2.0 footer the decoder recognises TGA by
};

// Rows bottom-up, no ID field, no colour map.
std::vector<uint8_t> WriteTGA(const ImagePixels& image, const TgaOptions& options = {});

// The 36-byte QZJ header, the colour part (a JPEG stream) and the mask part (any
// image file), each with its first 16 bytes scrambled by the QZJ key. An empty part
// is written as offset 0, size 0.
std::vector<uint8_t> WriteQZJ(int32_t width, int32_t height, const std::vector<uint8_t>& colour,
                              const std::vector<uint8_t>& mask);

}  // namespace tools
