/*
 * Turns pictures into QNT and PM file bytes in memory. For QNT, pixels become differences from
 * their neighbours, laid out as a colour and an alpha plane, each packed with zlib and put behind
 * a zero-padded header. For PM, each row is coded from left to right by a greedy choice among
 * runs, pairs, copies from the rows above and plain values. WriteQNT and WritePM code a picture
 * and hand the result to MakeQNT and MakePM, which also take ready planes or streams and do not
 * check them against the given width and height.
 */
#include "tools/writers/cg_writers.h"

#include <zlib.h>

#include <algorithm>

#include "common/file_image.h"

namespace tools {

namespace {

// No bounds check: the caller keeps x and y inside the picture. The row product is widened to
// size_t so that a large picture does not overflow int32_t.
const uint8_t* PixelAt(const ImagePixels& image, int32_t x, int32_t y) {
  return image.bgra.data() + (static_cast<size_t>(y) * static_cast<size_t>(image.width) + x) * 4;
}

// --- QNT -----------------------------------------------------------------------

// The stored value of (x, y) in channel c on the padded grid: the difference
// between the prediction from the upper and left neighbours and the value; (0, 0)
// as itself; zero in the padding.
uint8_t QntStored(const ImagePixels& p, int c, int32_t x, int32_t y) {
  // Must come first, since PixelAt would read past the row or the buffer here.
  if (x >= p.width || y >= p.height) return 0;
  const int v = PixelAt(p, x, y)[c];
  if (x == 0 && y == 0) return static_cast<uint8_t>(v);
  int predicted = 0;
  if (y == 0) {
    predicted = PixelAt(p, x - 1, 0)[c];
  } else if (x == 0) {
    predicted = PixelAt(p, 0, y - 1)[c];
  } else {
    predicted = (PixelAt(p, x, y - 1)[c] + PixelAt(p, x - 1, y)[c]) / 2;
  }
  // Wraps modulo 256 without loss: with 100 above, 103 to the left and a value of 98, the
  // prediction is 101 and 3 is stored; a value of 106 stores 251. Subtracting the stored byte from
  // the same prediction gives the value back.
  return static_cast<uint8_t>(predicted - v);
}

// An empty result means that zlib failed, since even an empty plane packs to a few bytes.
std::vector<uint8_t> Compress(const std::vector<uint8_t>& plane, int level) {
  uLongf length = compressBound(static_cast<uLong>(plane.size()));
  std::vector<uint8_t> packed(length);
  if (compress2(packed.data(), &length, plane.data(), static_cast<uLong>(plane.size()), level) !=
      Z_OK) {
    return {};
  }
  packed.resize(length);
  return packed;
}

// --- PM ------------------------------------------------------------------------

struct Rgb565 {
  uint32_t r5, g6, b5;
  explicit Rgb565(uint16_t word) : r5(word >> 11), g6((word >> 5) & 0x3F), b5(word & 0x1F) {}
  // Code 0xF9 splits a colour into a base byte shared by a group and one byte each.
  uint8_t Base() const { return static_cast<uint8_t>((r5 >> 2) << 5 | (g6 >> 4) << 3 | (b5 >> 2)); }
  // The bits that Base leaves out, so the two bytes together hold the whole word: r5 = 22, g6 =
  // 35, b5 = 13 gives base 0xB3 and low 0x8D.
  uint8_t Low() const { return static_cast<uint8_t>((r5 & 3) << 6 | (g6 & 0xF) << 2 | (b5 & 3)); }
};

void PutWord(std::vector<uint8_t>& out, uint16_t word) {
  out.push_back(static_cast<uint8_t>(word));
  out.push_back(static_cast<uint8_t>(word >> 8));
}

// Values of one row and the rows above it, for either kind of stream.
template <class Value>
struct Rows {
  const ImagePixels& picture;
  Value value;
  int32_t y;

  auto At(int32_t x, int32_t row) const { return value(PixelAt(picture, x, row)); }
  // How many values from x repeat those `dy` rows above, up to `cap`.
  int32_t SameAsAbove(int32_t x, int32_t dy, int32_t cap) const {
    // The top dy rows have nothing to copy from; without this the read would start before the
    // buffer.
    if (y < dy) return 0;
    int32_t k = 0;
    while (x + k < picture.width && k < cap && At(x + k, y) == At(x + k, y - dy)) ++k;
    return k;
  }
  int32_t Run(int32_t x, int32_t cap) const {
    int32_t k = 0;
    while (x + k < picture.width && k < cap && At(x + k, y) == At(x, y)) ++k;
    return k;
  }
  // How many pairs (A, B) with A != B repeat from x, up to `cap`.
  int32_t Pairs(int32_t x, int32_t cap) const {
    // Equal neighbours are a run, not a pair. Only whole pairs count below, so A B A B A gives 2
    // and leaves the last A to the next code.
    if (x + 1 >= picture.width || At(x, y) == At(x + 1, y)) return 0;
    int32_t k = 0;
    while (x + 2 * k + 1 < picture.width && k < cap && At(x + 2 * k, y) == At(x, y) &&
           At(x + 2 * k + 1, y) == At(x + 1, y)) {
      ++k;
    }
    return k;
  }
};

}  // namespace

std::vector<uint8_t> MakeQNT(int32_t width, int32_t height, const std::vector<uint8_t>* colourPlane,
                             const std::vector<uint8_t>* alphaPlane, const QntOptions& options) {
  // The fields up to the alpha size take 44 bytes when a header size is written; with a smaller
  // size the resize below would cut them off.
  if (options.version != 0 && options.headerSize < 44) return {};
  const std::vector<uint8_t> colour =
      colourPlane != nullptr ? Compress(*colourPlane, options.level) : std::vector<uint8_t>();
  const std::vector<uint8_t> alpha =
      alphaPlane != nullptr ? Compress(*alphaPlane, options.level) : std::vector<uint8_t>();

  fileimage::CFileImageMaker file;
  file.WriteBytes("QNT", 4);
  file.WriteInt32(options.version);
  if (options.version != 0) file.WriteInt32(options.headerSize);
  file.WriteInt32(options.x);
  file.WriteInt32(options.y);
  file.WriteInt32(width);
  file.WriteInt32(height);
  file.WriteInt32(options.bitsPerPixel);
  file.WriteInt32(1);
  file.WriteInt32(static_cast<int32_t>(colour.size()));
  file.WriteInt32(static_cast<int32_t>(alpha.size()));
  // Version 0 has no header size field, so its fields end at 40 and zeros fill up to 48. A size of
  // 68 puts 24 zeros after the 44 bytes of fields.
  const size_t header = options.version == 0 ? 48 : static_cast<size_t>(options.headerSize);
  file.bytes.resize(header, 0);
  file.WriteBytes(colour.data(), colour.size());
  file.WriteBytes(alpha.data(), alpha.size());
  return file.bytes;
}

std::vector<uint8_t> WriteQNT(const ImagePixels& picture, const QntOptions& options) {
  // Odd sides round up so that every 2 x 2 block is whole: a 3 x 3 picture gives 16 bytes a
  // channel, 7 of them padding.
  const int32_t w2 = picture.width + (picture.width & 1);
  const int32_t h2 = picture.height + (picture.height & 1);
  std::vector<uint8_t> colour;
  if (options.colour) {
    for (int c = 0; c < 3; ++c) {
      for (int32_t y = 0; y < h2; y += 2) {
        for (int32_t x = 0; x < w2; x += 2) {
          colour.push_back(QntStored(picture, c, x, y));
          colour.push_back(QntStored(picture, c, x, y + 1));
          colour.push_back(QntStored(picture, c, x + 1, y));
          colour.push_back(QntStored(picture, c, x + 1, y + 1));
        }
      }
    }
  }
  std::vector<uint8_t> alpha;
  if (options.alpha) {
    for (int32_t y = 0; y < h2; ++y) {
      for (int32_t x = 0; x < w2; ++x) alpha.push_back(QntStored(picture, 3, x, y));
    }
  }
  return MakeQNT(picture.width, picture.height, options.colour ? &colour : nullptr,
                 options.alpha ? &alpha : nullptr, options);
}

std::vector<uint8_t> MakePM(uint8_t bitsPerPixel, int32_t width, int32_t height,
                            const std::vector<uint8_t>& codes,
                            const std::vector<uint8_t>* alphaCodes, int32_t x, int32_t y) {
  fileimage::CFileImageMaker file;
  file.WriteBytes("PM", 2);
  file.WriteInt32(0);
  file.WriteByte(bitsPerPixel);
  const uint8_t unused[9] = {};
  file.WriteBytes(unused, sizeof unused);
  file.WriteInt32(x);
  file.WriteInt32(y);
  file.WriteInt32(width);
  file.WriteInt32(height);
  file.WriteInt32(40);
  // The alpha codes follow the main ones without a gap, so 100 bytes of main codes put them at
  // 140; 0 says there are none.
  file.WriteInt32(alphaCodes != nullptr ? 40 + static_cast<int32_t>(codes.size()) : 0);
  file.WriteBytes(codes.data(), codes.size());
  if (alphaCodes != nullptr) file.WriteBytes(alphaCodes->data(), alphaCodes->size());
  return file.bytes;
}

uint16_t ToRgb565(const uint8_t* bgra) {
  return static_cast<uint16_t>((bgra[2] >> 3) << 11 | (bgra[1] >> 2) << 5 | (bgra[0] >> 3));
}

// The first code that fits wins, in the order tested, even where another would be shorter. Each
// branch moves x on by at least one pixel, and no code passes the end of a row. Counts are stored
// less the smallest one coded, which sets the caps: runs of 3 to 258 become 0 to 255, as do pairs
// and copies of 2 to 257. A run of 300 is split into 258 and 42.
std::vector<uint8_t> PMColourCodes(const ImagePixels& picture) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < picture.height; ++y) {
    const auto word565 = [](const uint8_t* px) { return ToRgb565(px); };
    const Rows<decltype(word565)> rows{picture, word565, y};
    int32_t x = 0;
    while (x < picture.width) {
      const uint16_t word = rows.At(x, y);
      if (const int32_t run = rows.Run(x, 258); run >= 3) {
        out.push_back(0xFD);
        out.push_back(static_cast<uint8_t>(run - 3));
        PutWord(out, word);
        x += run;
      } else if (const int32_t pairs = rows.Pairs(x, 257); pairs >= 2) {
        out.push_back(0xFC);
        out.push_back(static_cast<uint8_t>(pairs - 2));
        PutWord(out, word);
        PutWord(out, rows.At(x + 1, y));
        x += 2 * pairs;
      } else if (const int32_t above = rows.SameAsAbove(x, 1, 257); above >= 2) {
        out.push_back(0xFF);
        out.push_back(static_cast<uint8_t>(above - 2));
        x += above;
      } else if (const int32_t above2 = rows.SameAsAbove(x, 2, 257); above2 >= 2) {
        out.push_back(0xFE);
        out.push_back(static_cast<uint8_t>(above2 - 2));
        x += above2;
      } else if (y >= 1 && x + 1 < picture.width && word == rows.At(x + 1, y - 1)) {
        // One pixel taken from the row above, a column to the right; 0xFB below takes the column
        // to the left. Neither code has a count byte.
        out.push_back(0xFA);
        ++x;
      } else if (y >= 1 && x >= 1 && word == rows.At(x - 1, y - 1)) {
        out.push_back(0xFB);
        ++x;
      } else {
        // A group needs only a common base byte, not equal pixels. Its count is stored less one,
        // so 256 still fits a byte.
        const uint8_t base = Rgb565(word).Base();
        int32_t group = 0;
        while (x + group < picture.width && group < 256 &&
               Rgb565(rows.At(x + group, y)).Base() == base) {
          ++group;
        }
        if (group >= 2) {
          out.push_back(0xF9);
          out.push_back(static_cast<uint8_t>(group - 1));
          out.push_back(base);
          for (int32_t i = 0; i < group; ++i) out.push_back(Rgb565(rows.At(x + i, y)).Low());
          x += group;
        } else {
          // A low byte of 0xF8 or above would read as a code.
          if ((word & 0xFF) >= 0xF8) out.push_back(0xF8);
          // The low byte goes first, so it is the one that could be taken for a code: 0x12F9 is
          // written as F8 F9 12.
          PutWord(out, word);
          ++x;
        }
      }
    }
  }
  return out;
}

// Tries the codes in the order of PMColourCodes, but with thresholds and caps one higher, as a
// plain value takes one byte instead of two: a run code is 3 bytes long, so 4 equal values are the
// first to gain.
std::vector<uint8_t> PMPlaneCodes(const ImagePixels& picture) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < picture.height; ++y) {
    const auto alphaByte = [](const uint8_t* px) { return px[3]; };
    const Rows<decltype(alphaByte)> rows{picture, alphaByte, y};
    int32_t x = 0;
    while (x < picture.width) {
      const uint8_t value = rows.At(x, y);
      if (const int32_t run = rows.Run(x, 259); run >= 4) {
        out.insert(out.end(), {0xFD, static_cast<uint8_t>(run - 4), value});
        x += run;
      } else if (const int32_t pairs = rows.Pairs(x, 258); pairs >= 3) {
        out.insert(out.end(), {0xFC, static_cast<uint8_t>(pairs - 3), value, rows.At(x + 1, y)});
        x += 2 * pairs;
      } else if (const int32_t above = rows.SameAsAbove(x, 1, 258); above >= 3) {
        out.insert(out.end(), {0xFF, static_cast<uint8_t>(above - 3)});
        x += above;
      } else if (const int32_t above2 = rows.SameAsAbove(x, 2, 258); above2 >= 3) {
        out.insert(out.end(), {0xFE, static_cast<uint8_t>(above2 - 3)});
        x += above2;
      } else {
        if (value >= 0xF8) out.push_back(0xF8);
        out.push_back(value);
        ++x;
      }
    }
  }
  return out;
}

std::vector<uint8_t> WritePM(const ImagePixels& picture, const PmOptions& options) {
  const int32_t x = options.x, y = options.y;
  switch (options.kind) {
    case PmKind::kColour16:
      return MakePM(16, picture.width, picture.height, PMColourCodes(picture), nullptr, x, y);
    case PmKind::kColourAlpha16: {
      const std::vector<uint8_t> alpha = PMPlaneCodes(picture);
      return MakePM(16, picture.width, picture.height, PMColourCodes(picture), &alpha, x, y);
    }
    // Leaves for the return below, which also serves a value outside the enum.
    case PmKind::kAlpha8:
      break;
  }
  return MakePM(8, picture.width, picture.height, PMPlaneCodes(picture), nullptr, x, y);
}

}  // namespace tools
