// PM reader: run-coded 16-bit colour with an optional 8-bit alpha plane, or a
// lone 8-bit plane read as an alpha map.
//
// The format trusts its codes; here a code stream that ends early or starts
// outside the data rejects the file, runs are cut at the end of their row, and a
// copy whose source pixel lies outside the surface (above the first rows, left
// or right of the row) leaves its target pixel as it was.
#include <algorithm>

#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/cg_target.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

// Writes one row of the picture, pixel by pixel from the left, dropping
// whatever a code writes past the row's end.
class RowWriter {
 public:
  RowWriter(const PixelTarget& target, int32_t y) : target_(target), y_(y) {}

  bool Full() const { return x_ >= target_.width; }

  // 16-bit colour, expanded by repeating the top bits; alpha 255.
  void PutColour(uint16_t word) {
    if (!Full()) {
      const uint32_t r5 = word >> 11, g6 = (word >> 5) & 0x3F, b5 = word & 0x1F;
      uint8_t* pixel = target_.Pixel(x_, y_);
      pixel[0] = static_cast<uint8_t>((b5 << 3) | (b5 >> 2));
      pixel[1] = static_cast<uint8_t>((g6 << 2) | (g6 >> 4));
      pixel[2] = static_cast<uint8_t>((r5 << 3) | (r5 >> 2));
      pixel[3] = 255;
    }
    ++x_;
  }

  void PutAlpha(uint8_t value) {
    if (!Full()) target_.Pixel(x_, y_)[3] = value;
    ++x_;
  }

  // Copies from (x + dx, y - dy): all four bytes, or only the alpha byte.
  void CopyFrom(int32_t dx, int32_t dy, bool alphaOnly) {
    const int32_t sx = x_ + dx, sy = y_ - dy;
    if (!Full() && sy >= 0 && sx >= 0 && sx < target_.width) {
      const uint8_t* from = target_.Pixel(sx, sy);
      uint8_t* to = target_.Pixel(x_, y_);
      if (alphaOnly) {
        to[3] = from[3];
      } else {
        std::copy(from, from + 4, to);
      }
    }
    ++x_;
  }

 private:
  const PixelTarget& target_;
  int32_t y_;
  int32_t x_ = 0;
};

bool ReadWord(common::FileImageCursor& in, uint16_t& word) {
  int16_t value = 0;
  if (!in.ReadInt16(value)) return false;
  word = static_cast<uint16_t>(value);
  return true;
}

// Code 0xF9: a base byte B with the top bits of all three channels, then one
// byte per pixel with the rest.
uint16_t SplitColour(uint8_t base, uint8_t low) {
  const uint32_t r5 = ((base >> 5) & 7) << 2 | (low >> 6);
  const uint32_t g6 = ((base >> 3) & 3) << 4 | ((low >> 2) & 0xF);
  const uint32_t b5 = (base & 7) << 2 | (low & 3);
  return static_cast<uint16_t>(r5 << 11 | g6 << 5 | b5);
}

bool DecodeColourRow(common::FileImageCursor& in, RowWriter& row) {
  while (!row.Full()) {
    uint8_t code = 0, n = 0;
    uint16_t a = 0, b = 0;
    if (!in.ReadByte(code)) return false;
    if (code <= 0xF7) {
      uint8_t high = 0;
      if (!in.ReadByte(high)) return false;
      row.PutColour(static_cast<uint16_t>(code | high << 8));
      continue;
    }
    switch (code) {
      case 0xF8:
        if (!ReadWord(in, a)) return false;
        row.PutColour(a);
        break;
      case 0xF9: {
        uint8_t base = 0;
        if (!in.ReadByte(n) || !in.ReadByte(base)) return false;
        for (int i = 0; i <= n; ++i) {
          uint8_t low = 0;
          if (!in.ReadByte(low)) return false;
          row.PutColour(SplitColour(base, low));
        }
        break;
      }
      case 0xFA:
        row.CopyFrom(1, 1, false);
        break;
      case 0xFB:
        row.CopyFrom(-1, 1, false);
        break;
      case 0xFC:
        if (!in.ReadByte(n) || !ReadWord(in, a) || !ReadWord(in, b)) return false;
        for (int i = 0; i < n + 2 && !row.Full(); ++i) {
          row.PutColour(a);
          row.PutColour(b);
        }
        break;
      case 0xFD:
        if (!in.ReadByte(n) || !ReadWord(in, a)) return false;
        for (int i = 0; i < n + 3 && !row.Full(); ++i) row.PutColour(a);
        break;
      case 0xFE:
      case 0xFF: {
        if (!in.ReadByte(n)) return false;
        const int32_t dy = code == 0xFE ? 2 : 1;
        for (int i = 0; i < n + 2 && !row.Full(); ++i) row.CopyFrom(0, dy, false);
        break;
      }
    }
  }
  return true;
}

// The 8-bit plane codes; their runs are one longer than the colour stream's.
bool DecodeAlphaRow(common::FileImageCursor& in, RowWriter& row) {
  while (!row.Full()) {
    uint8_t code = 0, n = 0, a = 0, b = 0;
    if (!in.ReadByte(code)) return false;
    if (code <= 0xF7) {
      row.PutAlpha(code);
      continue;
    }
    switch (code) {
      case 0xF8:
        if (!in.ReadByte(a)) return false;
        row.PutAlpha(a);
        break;
      case 0xF9:
      case 0xFA:
      case 0xFB:
        break;  // no value
      case 0xFC:
        if (!in.ReadByte(n) || !in.ReadByte(a) || !in.ReadByte(b)) return false;
        for (int i = 0; i < n + 3 && !row.Full(); ++i) {
          row.PutAlpha(a);
          row.PutAlpha(b);
        }
        break;
      case 0xFD:
        if (!in.ReadByte(n) || !in.ReadByte(a)) return false;
        for (int i = 0; i < n + 4 && !row.Full(); ++i) row.PutAlpha(a);
        break;
      case 0xFE:
      case 0xFF: {
        if (!in.ReadByte(n)) return false;
        const int32_t dy = code == 0xFE ? 2 : 1;
        for (int i = 0; i < n + 3 && !row.Full(); ++i) row.CopyFrom(0, dy, true);
        break;
      }
    }
  }
  return true;
}

// Every row starts at its own first pixel, whatever the row before it wrote.
bool DecodePlane(common::FileImageCursor in, int32_t offset, const PixelTarget& target,
                 bool colour) {
  if (offset < 0 || !in.Skip(static_cast<size_t>(offset)) || in.Remaining() == 0) {
    return common::Refuse(colour ? "PM: the colour codes start past the data"
                                 : "PM: the alpha codes start past the data");
  }
  for (int32_t y = 0; y < target.height; ++y) {
    if (GiveUpForTheEnd(y)) return common::Refuse("PM: the game is ending");
    RowWriter row(target, y);
    if (!(colour ? DecodeColourRow(in, row) : DecodeAlphaRow(in, row))) {
      return common::Refuse(colour ? "PM: the colour codes end early"
                                   : "PM: the alpha codes end early");
    }
  }
  return true;
}

// A code gives at most 129 pixels a byte (0xFE and 0xFF: n + 3 from two bytes)
// and a row's leftover is dropped, so the codes bound the picture before it is
// made.
bool CodesCanHold(common::FileImageCursor in, int32_t offset, int32_t width, int32_t height,
                  bool colour) {
  if (offset < 0 || !in.Skip(static_cast<size_t>(offset)) || in.Remaining() == 0) {
    return common::Refuse(colour ? "PM: the colour codes start past the data"
                                 : "PM: the alpha codes start past the data");
  }
  const uint64_t bytes = in.Remaining();
  if (int64_t{width} * height <= static_cast<int64_t>(bytes * 129)) return true;
  return common::Refuse(std::string("PM: the ") + (colour ? "colour" : "alpha") + " codes' " +
                        std::to_string(bytes) + " bytes cannot hold " + std::to_string(width) +
                        " x " + std::to_string(height) + " pixels");
}

}  // namespace

bool ReadPM(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 0) return common::Refuse("PM: no data");
  if (context.factory == nullptr) return common::Refuse("PM: no surface factory");
  const auto file = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  // The 40-byte header; codes and planes are found by their offsets.
  auto in = file;
  uint8_t bitsPerPixel = 0;
  int32_t x = 0, y = 0, width = 0, height = 0, codeOffset = 0, alphaOffset = 0;
  if (!in.Skip(6) || !in.ReadByte(bitsPerPixel) || !in.Skip(9) || !in.ReadInt32(x) ||
      !in.ReadInt32(y) || !in.ReadInt32(width) || !in.ReadInt32(height) ||
      !in.ReadInt32(codeOffset) || !in.ReadInt32(alphaOffset)) {
    return common::Refuse("PM: the header ends past the file");
  }
  if (bitsPerPixel != 16 && bitsPerPixel != 8)
    return common::Refuse("PM: bits per pixel not 8 or 16");
  const bool alphaPlane = bitsPerPixel == 16 && alphaOffset != 0;
  const SurfaceKind kind = bitsPerPixel == 8 ? SurfaceKind::kAlphaOnly
                           : alphaPlane      ? SurfaceKind::kColourAlpha
                                             : SurfaceKind::kColour;
  if (!ImageSidesAllowed(width, height)) return common::Refuse("PM: width or height out of range");
  if (!CodesCanHold(file, codeOffset, width, height, bitsPerPixel == 16) ||
      (alphaPlane && !CodesCanHold(file, alphaOffset, width, height, false))) {
    return false;
  }
  SurfaceHolder surface = CreateImageSurface(context.factory, kind, width, height);
  if (surface == nullptr) return common::Refuse("PM: the surface cannot be created");
  const PixelTarget target = PixelTarget::Of(surface.get());
  out.SetInner(surface.release());

  if (!DecodePlane(file, codeOffset, target, bitsPerPixel == 16)) return false;
  if (alphaPlane && !DecodePlane(file, alphaOffset, target, false)) return false;
  out.SetOffsets(x, y);
  return true;
}

}  // namespace decodecg
