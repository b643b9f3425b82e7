// JPEG reader through libjpeg-turbo, and the JPEG step that the QZJ reader shares.
// libjpeg's own error handler ends the process, so every libjpeg call runs under
// an error manager that jumps back to the step that made it.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
// jerror.h after jpeglib.h: it names the warning codes.
#include <jerror.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/file_image.h"
#include "formats/cg/cg_readers.h"
#include "formats/cg/reader_util.h"

#if !defined(JCS_ALPHA_EXTENSIONS)
#error "the JPEG reader needs libjpeg-turbo's JCS_EXT_BGRA output"
#endif

namespace decodecg {

namespace {

// A progressive stream may hold any number of scans, each a pass over the whole
// image; real encoders write a dozen.
constexpr int kMaxScans = 1000;

struct CJpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg's `err` points here
  std::jmp_buf jump;
  bool inRows;  // past the header: running out of data is the reader's failure
};

void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<CJpegErrors*>(info->err)->jump, 1);
}

// libjpeg's text is the reason.
void OnJpegError(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX] = {};
  info->err->format_message(info, text);
  common::Refuse(std::string("JPEG: ") + text);
  JumpBack(info);
}

// Warnings and trace lines are not shown. Data that runs out is a failure:
// libjpeg would only warn and fill the rest of the picture with grey.
void OnJpegMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && reinterpret_cast<CJpegErrors*>(info->err)->inRows &&
      (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) {
    common::Refuse("JPEG: the data ends before the picture does");
    JumpBack(info);
  }
}
void OnJpegOutput(j_common_ptr /*info*/) {}

void OnJpegProgress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxScans) {
    common::Refuse("JPEG: more than 1000 scans");
    JumpBack(info);
  }
}

// The decompression record, zero-filled so that destroying it is safe at any point,
// even when creating it failed half-way.
struct CJpegRead {
  CJpegRead() {
    std::memset(&info, 0, sizeof info);
    std::memset(&errors, 0, sizeof errors);
    std::memset(&progress, 0, sizeof progress);
  }
  ~CJpegRead() { jpeg_destroy_decompress(&info); }
  CJpegRead(const CJpegRead&) = delete;
  CJpegRead& operator=(const CJpegRead&) = delete;

  jpeg_decompress_struct info;
  CJpegErrors errors;
  jpeg_progress_mgr progress;
};

// Each step that calls libjpeg holds its own setjmp and nothing that needs
// destroying, so a jump out of libjpeg skips no destructor.
bool ReadHeader(CJpegRead& read, const uint8_t* data, size_t size) {
  read.info.err = jpeg_std_error(&read.errors.manager);
  read.errors.manager.error_exit = OnJpegError;
  read.errors.manager.emit_message = OnJpegMessage;
  read.errors.manager.output_message = OnJpegOutput;
  if (setjmp(read.errors.jump) != 0) return false;
  jpeg_create_decompress(&read.info);
  read.progress.progress_monitor = OnJpegProgress;
  read.info.progress = &read.progress;
  jpeg_mem_src(&read.info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&read.info, TRUE) != JPEG_HEADER_OK) return common::Refuse("JPEG: no image");
  return true;
}

// Huffman-coded data spends at least one bit on each block of each component
// (its DC difference), so the bytes after the first scan header bound the picture
// before its surface is made. Arithmetic coding has no such floor; the engine's
// baseline decoder never read it.
bool DataCanHold(const jpeg_decompress_struct& info) {
  if (info.arith_code) return common::Refuse("JPEG: arithmetic coding is not read");
  uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c) {
    blocks += uint64_t{info.comp_info[c].width_in_blocks} * info.comp_info[c].height_in_blocks;
  }
  const uint64_t bytes = info.src->bytes_in_buffer;
  if (blocks <= bytes * 8) return true;
  return common::Refuse("JPEG: " + std::to_string(bytes) + " bytes of scan data cannot hold " +
                        std::to_string(info.image_width) + " x " +
                        std::to_string(info.image_height) + " pixels");
}

// Decodes straight into the surface rows: four bytes blue, green, red and 255.
bool ReadRows(CJpegRead& read, ISurface* surface) {
  if (setjmp(read.errors.jump) != 0) return false;
  read.errors.inRows = true;
  read.info.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&read.info);
  if (static_cast<int32_t>(read.info.output_width) != surface->GetWidth() ||
      static_cast<int32_t>(read.info.output_height) != surface->GetHeight() ||
      read.info.output_components != 4) {
    return common::Refuse("JPEG: the output differs from the header");
  }
  while (read.info.output_scanline < read.info.output_height) {
    if (GiveUpForTheEnd(read.info.output_scanline))
      return common::Refuse("JPEG: the game is ending");
    JSAMPROW row = surface->GetPixelAddress(0, static_cast<int32_t>(read.info.output_scanline));
    if (jpeg_read_scanlines(&read.info, &row, 1) != 1)
      return common::Refuse("JPEG: a row does not read");
  }
  jpeg_finish_decompress(&read.info);
  return true;
}

}  // namespace

ISurface* DecodeJPEGToSurface(const uint8_t* data, size_t size, int32_t wantedWidth,
                              int32_t wantedHeight, ISurfaceFactory* lockedFactory) {
  if (data == nullptr || size == 0) {
    common::Refuse("JPEG: no data");
    return nullptr;
  }
  if (lockedFactory == nullptr) {
    common::Refuse("JPEG: no surface factory");
    return nullptr;
  }
  CJpegRead read;
  if (!ReadHeader(read, data, size)) return nullptr;
  const int64_t width = read.info.image_width;
  const int64_t height = read.info.image_height;
  if (!ImageSidesAllowed(width, height)) {
    common::Refuse("JPEG: width or height out of range");
    return nullptr;
  }
  // No scaling or cropping: a stream of another size than wanted is refused.
  if (wantedWidth > 0 && wantedHeight > 0 && (width != wantedWidth || height != wantedHeight)) {
    common::Refuse("JPEG: " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
                   std::to_string(wantedWidth) + " x " + std::to_string(wantedHeight));
    return nullptr;
  }
  if (!DataCanHold(read.info)) return nullptr;
  SurfaceHolder surface =
      CreateImageSurface(lockedFactory, SurfaceKind::kColour, static_cast<int32_t>(width),
                         static_cast<int32_t>(height));
  if (surface == nullptr) {
    common::Refuse("JPEG: the surface cannot be created");
    return nullptr;
  }
  if (!ReadRows(read, surface.get())) return nullptr;
  return surface.release();
}

bool ReadJPEG(const uint8_t* data, int32_t size, CCGSurface& out, const ReaderContext& context) {
  if (size < 1) return common::Refuse("JPEG: no data");
  ISurface* surface =
      DecodeJPEGToSurface(data, static_cast<size_t>(size), 0, 0, context.lockedFactory);
  if (surface == nullptr) return false;
  out.SetInner(surface);
  return true;
}

}  // namespace decodecg
