#include "app/screenshot.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <cstring>
#include <limits>

#include <jpeglib.h>

#include "common/files.h"

namespace trov0 {
namespace {

constexpr uint32_t kBmpHeaderSize = 54;
constexpr int kJpegQuality = 90;

bool Usable(const SurfacePixels& s) {
  if (s.pixels == nullptr || s.width <= 0 || s.height <= 0) return false;
  if (s.bitsPerPixel != 24 && s.bitsPerPixel != 32) return false;
  const int64_t rowBytes = static_cast<int64_t>(s.width) * (s.bitsPerPixel / 8);
  return s.pitch >= rowBytes;
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Blue, green, red rows from the top with no gap: what the encoder is given.
std::vector<uint8_t> PackRows(const SurfacePixels& s) {
  const size_t bytesPerPixel = static_cast<size_t>(s.bitsPerPixel / 8);
  const size_t width = static_cast<size_t>(s.width);
  std::vector<uint8_t> packed(width * 3 * static_cast<size_t>(s.height));
  uint8_t* to = packed.data();
  for (int32_t y = 0; y < s.height; ++y) {
    const uint8_t* from = s.pixels + static_cast<ptrdiff_t>(y) * s.pitch;
    for (size_t x = 0; x < width; ++x, from += bytesPerPixel, to += 3) std::memcpy(to, from, 3);
  }
  return packed;
}

// libjpeg's default error handler ends the process.
struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg's `err` points here
  std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void OnJpegOutput(j_common_ptr) {}

// Runs the whole encoder inside one frame so that a longjmp out of libjpeg only
// skips plain data.
bool RunJpegEncoder(const SurfacePixels& s, const uint8_t* rows, size_t rowStride,
                    unsigned char** buffer, unsigned long* size) {
  jpeg_compress_struct info;
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.output_message = OnJpegOutput;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(s.width);
  info.image_height = static_cast<JDIMENSION>(s.height);
  info.input_components = 3;
  info.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_YCbCr);
  jpeg_set_quality(&info, kJpegQuality, TRUE);
  // 4:2:2: chroma halved across, full down.
  info.comp_info[0].h_samp_factor = 2;
  info.comp_info[0].v_samp_factor = 1;
  info.comp_info[1].h_samp_factor = 1;
  info.comp_info[1].v_samp_factor = 1;
  info.comp_info[2].h_samp_factor = 1;
  info.comp_info[2].v_samp_factor = 1;
  info.write_JFIF_header = TRUE;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rows + info.next_scanline * rowStride);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool EncodeSurfaceBMP(const SurfacePixels& s, std::vector<uint8_t>& file) {
  file.clear();
  if (!Usable(s)) return false;
  const uint64_t rowSize = (static_cast<uint64_t>(s.width) * 3 + 3) & ~uint64_t{3};
  const uint64_t imageSize = rowSize * static_cast<uint64_t>(s.height);
  if (imageSize + kBmpHeaderSize > std::numeric_limits<uint32_t>::max()) return false;
  file.reserve(static_cast<size_t>(imageSize) + kBmpHeaderSize);
  file.push_back('B');
  file.push_back('M');
  Put32(file, static_cast<uint32_t>(imageSize) + kBmpHeaderSize);
  Put16(file, 0);
  Put16(file, 0);
  Put32(file, kBmpHeaderSize);
  Put32(file, 40);
  Put32(file, static_cast<uint32_t>(s.width));
  Put32(file, static_cast<uint32_t>(s.height));
  Put16(file, 1);
  Put16(file, 24);
  Put32(file, 0);
  Put32(file, static_cast<uint32_t>(imageSize));
  for (int i = 0; i < 4; ++i) Put32(file, 0);
  const size_t bytesPerPixel = static_cast<size_t>(s.bitsPerPixel / 8);
  const size_t padding = static_cast<size_t>(rowSize) - static_cast<size_t>(s.width) * 3;
  for (int32_t y = s.height - 1; y >= 0; --y) {
    const uint8_t* from = s.pixels + static_cast<ptrdiff_t>(y) * s.pitch;
    for (int32_t x = 0; x < s.width; ++x, from += bytesPerPixel)
      file.insert(file.end(), from, from + 3);
    file.insert(file.end(), padding, 0);
  }
  return true;
}

bool EncodeSurfaceJPEG(const SurfacePixels& s, std::vector<uint8_t>& file) {
  file.clear();
  if (!Usable(s) || s.width > JPEG_MAX_DIMENSION || s.height > JPEG_MAX_DIMENSION) return false;
  std::vector<uint8_t> packed;
  const uint8_t* rows = s.pixels;
  size_t stride = static_cast<size_t>(s.pitch);
  if (s.bitsPerPixel == 32) {
    packed = PackRows(s);
    rows = packed.data();
    stride = static_cast<size_t>(s.width) * 3;
  }
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok = RunJpegEncoder(s, rows, stride, &buffer, &size);
  if (ok && buffer != nullptr) file.assign(buffer, buffer + size);
  std::free(buffer);
  return ok && !file.empty();
}

bool SaveSurfaceToFile(const SurfacePixels& surface, std::string_view path, int32_t kind) {
  std::vector<uint8_t> file;
  const bool encoded = kind == kScreenshotKindJpeg ? EncodeSurfaceJPEG(surface, file)
                                                   : EncodeSurfaceBMP(surface, file);
  return encoded && common::WriteWholeFile(file, path);
}

}  // namespace trov0
