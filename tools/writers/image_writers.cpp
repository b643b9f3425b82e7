/*
 * Builds BMP, TGA and QZJ files in memory and returns their bytes; saving them is left to the
 * caller. The BMP and TGA writers take pixels stored top row first, four bytes each with alpha
 * last, and append the fields in file order, so every size or offset in a header is worked out
 * before the pixels follow. The QZJ writer gets its two parts as finished byte strings, lays them
 * behind a header and scrambles each one.
 */
#include "tools/writers/image_writers.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "common/file_image.h"
#include "formats/cg/qzj_key.h"

namespace tools {

namespace {

const uint8_t* PixelAt(const ImagePixels& image, int32_t x, int32_t y) {
  return image.bgra.data() + 4 * (static_cast<size_t>(y) * image.width + x);
}

// Alpha is the last of the four bytes, so a count of 3 writes the colour alone and 4 adds the
// alpha.
void WritePixel(fileimage::CFileImageMaker& out, const uint8_t* pixel, int32_t bytes) {
  out.WriteBytes(pixel, static_cast<size_t>(bytes));
}

}  // namespace

std::vector<uint8_t> WriteBMP(const ImagePixels& image, const BmpOptions& options) {
  const int32_t bytesPerPixel = options.bitsPerPixel / 8;
  const int32_t rowBytes = bytesPerPixel * image.width;
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels at 24 bits take 15 bytes, stored as 16.
  const int32_t fileRow = (rowBytes + 3) & ~3;
  // In a BMP header 0 colours used stands for the full 256, so the palette must then have all of
  // them.
  const int32_t paletteEntries =
      options.bitsPerPixel == 8 ? (options.coloursUsed > 0 ? options.coloursUsed : 256) : 0;
  // 14 bytes of file header and 40 of info header, then 4 per palette entry: 1078 with a full
  // palette.
  const int32_t pixelsAt = 54 + 4 * paletteEntries;
  // Must agree with the padding loop below. Two rows of 5 pixels at 24 bits make 32 bytes, or 31
  // without the last row's padding.
  const int32_t imageSize = fileRow * image.height - (options.padLastRow ? 0 : fileRow - rowBytes);

  fileimage::CFileImageMaker out;
  out.WriteString("BM");
  out.WriteInt32(pixelsAt + imageSize);
  out.WriteInt32(0);  // reserved
  out.WriteInt32(pixelsAt);
  out.WriteInt32(40);
  out.WriteInt32(image.width);
  // A negative height is how BMP marks rows stored top first.
  out.WriteInt32(options.topDown ? -image.height : image.height);
  out.WriteInt16(1);  // planes
  out.WriteInt16(static_cast<int16_t>(options.bitsPerPixel));
  out.WriteInt32(0);  // BI_RGB
  out.WriteInt32(imageSize);
  out.WriteInt32(2835);  // 72 dpi
  out.WriteInt32(2835);
  out.WriteInt32(options.coloursUsed);
  out.WriteInt32(0);  // colours important
  for (int32_t i = 0; i < paletteEntries; ++i) {
    const auto grey = static_cast<uint8_t>(i);
    const uint8_t entry[4] = {grey, grey, grey, 0};
    out.WriteBytes(entry, 4);
  }
  for (int32_t row = 0; row < image.height; ++row) {
    const int32_t y = options.topDown ? row : image.height - 1 - row;
    for (int32_t x = 0; x < image.width; ++x) {
      const uint8_t* pixel = PixelAt(image, x, y);
      // An 8-bit picture stores the alpha byte as its palette index; since entry i is grey i,
      // alpha shows as brightness.
      WritePixel(out, options.bitsPerPixel == 8 ? pixel + 3 : pixel, bytesPerPixel);
    }
    if (options.padLastRow || row + 1 < image.height) {
      for (int32_t i = rowBytes; i < fileRow; ++i) out.WriteByte(0);
    }
  }
  return out.bytes;
}

std::vector<uint8_t> WriteTGA(const ImagePixels& image, const TgaOptions& options) {
  const int32_t bytesPerPixel = options.depth / 8;
  fileimage::CFileImageMaker out;
  out.WriteByte(0);  // ID length
  out.WriteByte(0);  // no colour map
  // Type 10 is run-length true colour, type 2 the uncompressed kind.
  out.WriteByte(options.runLength ? 10 : 2);
  for (int i = 0; i < 5; ++i) out.WriteByte(0);  // colour map description
  out.WriteInt16(0);                             // x origin
  out.WriteInt16(0);                             // y origin
  out.WriteInt16(static_cast<int16_t>(image.width));
  out.WriteInt16(static_cast<int16_t>(image.height));
  out.WriteByte(static_cast<uint8_t>(options.depth));
  out.WriteByte(options.depth == 32 ? 8 : 0);  // alpha bits; origin bottom-left
  for (int32_t y = image.height - 1; y >= 0; --y) {
    if (!options.runLength) {
      for (int32_t x = 0; x < image.width; ++x) {
        WritePixel(out, PixelAt(image, x, y), bytesPerPixel);
      }
      continue;
    }
    int32_t x = 0;
    while (x < image.width) {
      // Compares only the bytes that get written, so at 24 bits pixels differing just in alpha
      // still form a run.
      auto same = [&](int32_t a, int32_t b) {
        return std::equal(PixelAt(image, a, y), PixelAt(image, a, y) + bytesPerPixel,
                          PixelAt(image, b, y));
      };
      int32_t run = 1;
      while (x + run < image.width && run < 128 && same(x, x + run)) ++run;
      if (run > 1) {
        // The top bit marks a run and the low seven hold its length less one, hence the limit of
        // 128: a run of 5 gives 0x84.
        out.WriteByte(static_cast<uint8_t>(0x80 | (run - 1)));
        WritePixel(out, PixelAt(image, x, y), bytesPerPixel);
        x += run;
        continue;
      }
      // A raw packet up to the next pair of equal pixels.
      int32_t count = 1;
      // For pixels A B C C the count stops at 2, leaving both Cs to a run packet. The first pixel
      // needs no test, as the run search has just found it unlike its neighbour.
      while (x + count < image.width && count < 128 &&
             !(x + count + 1 < image.width && same(x + count, x + count + 1))) {
        ++count;
      }
      out.WriteByte(static_cast<uint8_t>(count - 1));
      for (int32_t i = 0; i < count; ++i) WritePixel(out, PixelAt(image, x + i, y), bytesPerPixel);
      x += count;
    }
  }
  if (options.footer) {
    out.WriteInt32(0);  // extension area offset
    out.WriteInt32(0);  // developer directory offset
    out.WriteCString("TRUEVISION-XFILE.");
  }
  return out.bytes;
}

std::vector<uint8_t> WriteQZJ(int32_t width, int32_t height, const std::vector<uint8_t>& colour,
                              const std::vector<uint8_t>& mask) {
  // Four bytes of signature and eight 32-bit fields; the part offsets below depend on it.
  constexpr int32_t kHeaderSize = 36;
  const auto colourSize = static_cast<int32_t>(colour.size());
  const auto maskSize = static_cast<int32_t>(mask.size());
  fileimage::CFileImageMaker out;
  out.WriteString("QZJ");
  out.WriteByte(0);
  out.WriteInt32(0);  // must be 0
  out.WriteInt32(0);  // not read
  out.WriteInt32(width);
  out.WriteInt32(height);
  out.WriteInt32(colour.empty() ? 0 : kHeaderSize);
  out.WriteInt32(colourSize);
  // An empty part gets offset 0. With 100 bytes of colour and 20 of mask the offsets are 36 and
  // 136.
  out.WriteInt32(mask.empty() ? 0 : kHeaderSize + colourSize);
  out.WriteInt32(maskSize);
  std::vector<uint8_t> bytes = std::move(out.bytes);
  // Positions are kept as indices because the inserts may move the buffer; pointers are taken only
  // once both parts are in place.
  const size_t colourAt = bytes.size();
  bytes.insert(bytes.end(), colour.begin(), colour.end());
  const size_t maskAt = bytes.size();
  bytes.insert(bytes.end(), mask.begin(), mask.end());
  decodecg::ScrambleQZJPart(bytes.data() + colourAt, colour.size());
  decodecg::ScrambleQZJPart(bytes.data() + maskAt, mask.size());
  return bytes;
}

}  // namespace tools
