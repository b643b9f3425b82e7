// Writers of PM and QNT image files, for fixtures and fuzz seeds. They code the
// formats from their description, independently of the runtime's reader and
// encoder, and can write the odd fields a test needs (version 0, other header
// sizes and depths, a chosen zlib level, raw PM code streams).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/writers/image_writers.h"

namespace tools {

struct QntOptions {
  int32_t version = 2;      // 0 writes the fixed 48-byte header
  int32_t headerSize = 68;  // versions 1 and 2; at least 44
  int32_t x = 0;
  int32_t y = 0;
  int32_t bitsPerPixel = 24;
  bool colour = true;  // a plane of the pixels' blue, green and red
  bool alpha = false;  // a plane of their alpha bytes
  int level = 9;
};

// Empty when the options cannot be written (a header size below 44).
std::vector<uint8_t> WriteQNT(const ImagePixels& image, const QntOptions& options = {});

// A QNT file around planes given unpacked, as stored: the colour plane's three
// channels in their 2 x 2 block order, the alpha plane row by row. A null plane is
// absent. The header fields and the level come from `options`; its colour and
// alpha flags are not used.
std::vector<uint8_t> MakeQNT(int32_t width, int32_t height, const std::vector<uint8_t>* colourPlane,
                             const std::vector<uint8_t>* alphaPlane, const QntOptions& options);

// A PM file around code streams given as bytes: a 40-byte header, the main codes
// at 40 and, when `alphaCodes` is not null, the alpha codes after them.
std::vector<uint8_t> MakePM(uint8_t bitsPerPixel, int32_t width, int32_t height,
                            const std::vector<uint8_t>& codes,
                            const std::vector<uint8_t>* alphaCodes, int32_t x = 0, int32_t y = 0);

// The colour word of a pixel (blue, green, red bytes): red 5, green 6, blue 5 bits.
uint16_t ToRgb565(const uint8_t* bgra);

// Code streams for a picture, using every kind of code where it fits: the 16-bit
// colour stream of the pixels' colour, and the 8-bit plane of their alpha bytes.
std::vector<uint8_t> PMColourCodes(const ImagePixels& image);
std::vector<uint8_t> PMPlaneCodes(const ImagePixels& image);

enum class PmKind {
  kColour16,       // 16-bit colour
  kColourAlpha16,  // 16-bit colour and an alpha plane
  kAlpha8,         // the alpha bytes as a lone 8-bit plane
};

struct PmOptions {
  PmKind kind = PmKind::kColour16;
  int32_t x = 0;
  int32_t y = 0;
};

std::vector<uint8_t> WritePM(const ImagePixels& image, const PmOptions& options = {});

}  // namespace tools
