// PNG reader through libpng: grey or palette at 8 bits become white alpha maps,
// RGB and RGBA at 8 bits (RGB also at 16) become colour surfaces.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/compression.h"
#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

namespace decodecg {

namespace {

constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{1} << 20;

struct CPngInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// libpng must never see bytes that are not in the data: a read past the end is an
// error, not a short copy.
void ReadFromMemory(png_structp png, png_bytep to, size_t length) {
  auto* input = static_cast<CPngInput*>(png_get_io_ptr(png));
  if (input->size - input->position < length) png_error(png, "read past the end of the data");
  std::memcpy(to, input->data + input->position, length);
  input->position += length;
}

// Errors come back to the setjmp of the step that was running; nothing is printed.
// libpng's text is the reason.
void OnPngError(png_structp png, png_const_charp message) {
  common::Refuse(std::string("PNG: ") + message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Owns the read structure and both info structures.
class CPngRead {
 public:
  CPngRead() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png_ == nullptr) return;
    info_ = png_create_info_struct(png_);
    endInfo_ = png_create_info_struct(png_);
  }
  ~CPngRead() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, &endInfo_);
  }
  CPngRead(const CPngRead&) = delete;
  CPngRead& operator=(const CPngRead&) = delete;

  bool Created() const { return png_ != nullptr && info_ != nullptr && endInfo_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  png_infop endInfo() const { return endInfo_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  png_infop endInfo_ = nullptr;
};

struct CPngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  bool interlaced = false;
};

// The two steps that call libpng each hold their own setjmp and nothing that needs
// destroying, so a longjmp out of libpng skips no destructor.
bool ReadHeader(const CPngRead& read, CPngInput& input, CPngHeader& header) {
  if (setjmp(png_jmpbuf(read.png())) != 0) return false;
  png_set_read_fn(read.png(), &input, ReadFromMemory);
  // What a file can make libpng hold, cut to what these pictures need: sides up to
  // the readers' limit; no ancillary chunk kept, only skipped (nothing here applies
  // gamma, colour profiles, text or backgrounds, and libpng buffers a kept chunk at
  // its claimed length before reading it); a chunk cache of 1, which keeps none; and
  // 1 MiB for any other chunk buffer, far above a palette's 768 bytes and the ICC
  // profiles and XMP text editors add. libpng 1.6.39 only warns past that cap, so
  // ReadPNG has checked every chunk's length against the data already.
  png_set_user_limits(read.png(), kMaxImageSide, kMaxImageSide);
  png_set_keep_unknown_chunks(read.png(), PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_cache_max(read.png(), 1);
  png_set_chunk_malloc_max(read.png(), kMaxChunkBytes);
  png_read_info(read.png(), read.info());
  int interlace = PNG_INTERLACE_NONE;
  png_get_IHDR(read.png(), read.info(), &header.width, &header.height, &header.bitDepth,
               &header.colourType, &interlace, nullptr, nullptr);
  header.interlaced = interlace != PNG_INTERLACE_NONE;
  return true;
}

struct CPngLayout {
  int32_t width = 0;
  int32_t height = 0;
  size_t channels = 0;
  size_t bytesPerSample = 0;
  size_t rowBytes = 0;
};

void ConvertRow(const CPngLayout& layout, const uint8_t* from, uint8_t* to) {
  const size_t pixelBytes = layout.channels * layout.bytesPerSample;
  const size_t sample = layout.bytesPerSample;
  for (int32_t x = 0; x < layout.width; ++x, to += 4, from += pixelBytes) {
    switch (layout.channels) {
      case 1:
        // The grey level or the palette index is the alpha; palette and
        // transparency chunks are not used.
        to[0] = to[1] = to[2] = 255;
        to[3] = from[0];
        break;
      case 3:
        // 16-bit samples are big-endian: their first byte is the high one.
        to[0] = from[0];
        to[1] = from[sample];
        to[2] = from[2 * sample];
        to[3] = 255;
        break;
      default:
        std::memcpy(to, from, 4);
        break;
    }
  }
}

// A plain image is read one row at a time through `row`; an interlaced one needs
// the whole image in `rows` until its last pass.
bool ReadRows(const CPngRead& read, const CPngLayout& layout, ISurface* surface, png_bytep row,
              png_bytepp rows) {
  if (setjmp(png_jmpbuf(read.png())) != 0) return false;
  png_set_bgr(read.png());
  png_set_interlace_handling(read.png());
  png_read_update_info(read.png(), read.info());
  if (png_get_rowbytes(read.png(), read.info()) != layout.rowBytes) {
    return common::Refuse("PNG: rows of an unexpected size");
  }
  if (rows == nullptr) {
    for (int32_t y = 0; y < layout.height; ++y) {
      if (GiveUpForTheEnd(y)) return common::Refuse("PNG: the game is ending");
      png_read_row(read.png(), row, nullptr);
      ConvertRow(layout, row, surface->GetPixelAddress(0, y));
    }
  } else {
    // Interlaced: every pass over every row, as png_read_image reads them, looking
    // between rows.
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
      for (int32_t y = 0; y < layout.height; ++y) {
        if (GiveUpForTheEnd(y)) return common::Refuse("PNG: the game is ending");
        png_read_row(read.png(), rows[y], nullptr);
      }
    }
    for (int32_t y = 0; y < layout.height; ++y) {
      ConvertRow(layout, rows[y], surface->GetPixelAddress(0, y));
    }
  }
  png_read_end(read.png(), read.endInfo());
  return true;
}

// Every chunk up to IEND must lie inside the data, checked before libpng starts:
// libpng sizes a chunk's buffer from its length before reading its bytes. Sums the
// image-data (IDAT) bytes on the way. A chunk header cut short is left to libpng.
bool WalkChunks(const uint8_t* data, size_t size, uint64_t& imageDataBytes) {
  auto in = common::FileImageCursor::Over(data, size);
  imageDataBytes = 0;
  uint8_t head[8];
  // Not a PNG: libpng says so.
  if (!in.ReadBytes(head, sizeof head) || png_sig_cmp(head, 0, sizeof head) != 0) return true;
  while (in.ReadBytes(head, sizeof head)) {
    const uint32_t length = static_cast<uint32_t>(head[0]) << 24 |
                            static_cast<uint32_t>(head[1]) << 16 |
                            static_cast<uint32_t>(head[2]) << 8 | head[3];
    const size_t follow = in.Remaining();
    if (!in.Skip(length) || !in.Skip(4)) {
      const bool named = std::all_of(head + 4, head + 8, [](uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      });
      return common::Refuse(
          "PNG: " + (named ? "the " + std::string(head + 4, head + 8) + " chunk" : "a chunk") +
          " at byte " + std::to_string(size - follow - 8) + " claims " + std::to_string(length) +
          " bytes, " + std::to_string(follow) + " follow");
    }
    if (std::memcmp(head + 4, "IDAT", 4) == 0) imageDataBytes += length;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
  }
  return true;
}

}  // namespace

bool ReadPNG(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (data == nullptr || size < 1) return common::Refuse("PNG: no data");
  uint64_t packed = 0;
  if (!WalkChunks(data, static_cast<size_t>(size), packed)) return false;
  CPngRead read;
  if (!read.Created()) return common::Refuse("PNG: libpng cannot start");
  CPngInput input{data, static_cast<size_t>(size), 0};
  CPngHeader header;
  if (!ReadHeader(read, input, header)) return false;

  // Grey with alpha, 16-bit RGBA and grey or palette at other depths are refused.
  CPngLayout layout;
  SurfaceKind kind = SurfaceKind::kAlphaOnly;
  bool shapeRead = false;
  switch (header.colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      shapeRead = header.bitDepth == 8;
      layout.channels = 1;
      break;
    case PNG_COLOR_TYPE_RGB:
      shapeRead = header.bitDepth == 8 || header.bitDepth == 16;
      layout.channels = 3;
      kind = SurfaceKind::kColour;
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      shapeRead = header.bitDepth == 8;
      layout.channels = 4;
      kind = SurfaceKind::kColourAlpha;
      break;
    default:
      break;
  }
  if (!shapeRead) {
    return common::Refuse("PNG: colour type " + std::to_string(header.colourType) + " at " +
                          std::to_string(header.bitDepth) + " bits is not read");
  }
  if (!ImageSidesAllowed(header.width, header.height)) {
    return common::Refuse("PNG: width or height out of range");
  }
  layout.width = static_cast<int32_t>(header.width);
  layout.height = static_cast<int32_t>(header.height);
  layout.bytesPerSample = static_cast<size_t>(header.bitDepth) / 8;
  layout.rowBytes = layout.channels * layout.bytesPerSample * static_cast<size_t>(layout.width);
  // Checked against what the image data can inflate to before the picture is made.
  if (!selk::InflateCanReach(packed, uint64_t{layout.rowBytes} * layout.height)) {
    return common::Refuse("PNG: " + std::to_string(packed) + " bytes of image data cannot hold " +
                          std::to_string(layout.width) + " x " + std::to_string(layout.height) +
                          " pixels");
  }

  SurfaceHolder surface = CreateImageSurface(context.factory, kind, layout.width, layout.height);
  if (surface == nullptr) return common::Refuse("PNG: the surface cannot be created");
  const auto height = static_cast<size_t>(layout.height);
  std::unique_ptr<uint8_t[]> pixels(
      new (std::nothrow) uint8_t[header.interlaced ? layout.rowBytes * height : layout.rowBytes]);
  std::unique_ptr<png_bytep[]> rows;
  if (pixels == nullptr) return common::Refuse("PNG: out of memory");
  if (header.interlaced) {
    rows.reset(new (std::nothrow) png_bytep[height]);
    if (rows == nullptr) return common::Refuse("PNG: out of memory");
    for (size_t y = 0; y < height; ++y) rows[y] = pixels.get() + layout.rowBytes * y;
  }
  if (!ReadRows(read, layout, surface.get(), pixels.get(), rows.get())) return false;
  out.SetInner(surface.release());
  return true;
}

}  // namespace decodecg
