#include "tests/formats/image_reader_support.h"

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "graphics/surface/surface_factory.h"

namespace readertest {

Picture ReadBack(ISurface* surface) {
  Picture picture;
  picture.width = surface->GetWidth();
  picture.height = surface->GetHeight();
  picture.hasPixel = surface->HasPixel();
  picture.hasAlpha = surface->HasAlpha();
  picture.bgra.resize(static_cast<size_t>(picture.width) * picture.height * 4);
  for (int32_t y = 0; y < picture.height; ++y) {
    std::memcpy(picture.bgra.data() + static_cast<size_t>(y) * picture.width * 4,
                surface->GetPixelAddress(0, y), static_cast<size_t>(picture.width) * 4);
  }
  return picture;
}

void CReaderTest::SetUp() {
  ASSERT_TRUE(surfacefactory::CreateSurfaceFactories());
  plain_ = surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid);
  locked_ = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid);
  ASSERT_NE(plain_, nullptr);
  ASSERT_NE(locked_, nullptr);
  ASSERT_TRUE(decodecg::CreateDecodeCG(plain_, locked_));
  decoder_ = decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid);
  ASSERT_NE(decoder_, nullptr);
  context_.factory = plain_;
  context_.lockedFactory = locked_;
  context_.decoder = decoder_;
}

void CReaderTest::TearDown() {
  common::SafeRelease(decoder_);
  decodecg::DestroyDecodeCG();
  surfacefactory::DestroySurfaceFactories();
}

CGHolder CReaderTest::Read(Reader reader, const Bytes& file) {
  // An exact-size heap block: one byte past it is a sanitizer report.
  std::unique_ptr<uint8_t[]> data(new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
  if (!file.empty()) std::memcpy(data.get(), file.data(), file.size());
  auto* wrapper = new decodecg::CCGSurface();
  const bool read = reader(data.get(), static_cast<int32_t>(file.size()), *wrapper, context_);
  EXPECT_EQ(0, file.empty() ? 0 : std::memcmp(data.get(), file.data(), file.size()))
      << "the reader changed its input";
  if (!read) {
    EXPECT_EQ(wrapper->Inner(), nullptr) << "a refused image left a surface behind";
    wrapper->Release();
    return nullptr;
  }
  EXPECT_NE(wrapper->Inner(), nullptr);
  return CGHolder(wrapper);
}

CGHolder CReaderTest::Decode(const Bytes& file) {
  std::unique_ptr<uint8_t[]> data(new uint8_t[file.size() + (file.empty() ? 1 : 0)]);
  if (!file.empty()) std::memcpy(data.get(), file.data(), file.size());
  CGHolder result(decoder_->Decode(data.get(), static_cast<int32_t>(file.size())));
  EXPECT_EQ(0, file.empty() ? 0 : std::memcmp(data.get(), file.data(), file.size()))
      << "the decoder changed its input";
  return result;
}

namespace {

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

}  // namespace

tools::ImagePixels Pattern(int32_t width, int32_t height, uint32_t seed) {
  tools::ImagePixels image{width, height, Bytes(static_cast<size_t>(width) * height * 4)};
  uint32_t state = seed;
  for (auto& b : image.bgra) b = static_cast<uint8_t>(Next(state));
  // The values the edge cases name: alpha 0, 128 and 255.
  const uint8_t alphas[] = {0, 128, 255};
  for (size_t i = 0; i < 3 && i < image.bgra.size() / 4; ++i) image.bgra[i * 4 + 3] = alphas[i];
  return image;
}

tools::ImagePixels RunPattern(int32_t width, int32_t height, int32_t run, uint32_t seed) {
  tools::ImagePixels image = Pattern(width, height, seed);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const size_t at = (static_cast<size_t>(y) * width + x) * 4;
      const size_t from = (static_cast<size_t>(y) * width + x / run * run) * 4;
      std::memcpy(image.bgra.data() + at, image.bgra.data() + from, 4);
    }
  }
  return image;
}

Picture Expected(const tools::ImagePixels& image, bool keepColour, bool keepAlpha, bool hasPixel,
                 bool hasAlpha) {
  Picture picture{image.width, image.height, hasPixel, hasAlpha, image.bgra};
  for (size_t i = 0; i < picture.bgra.size(); i += 4) {
    if (!keepColour) picture.bgra[i] = picture.bgra[i + 1] = picture.bgra[i + 2] = 255;
    if (!keepAlpha) picture.bgra[i + 3] = 255;
  }
  return picture;
}

Picture Expected(const tools::ImagePixels& image, bool hasPixel, bool hasAlpha) {
  return Expected(image, true, true, hasPixel, hasAlpha);
}

void ExpectPicture(const Picture& expected, const Picture& actual, const std::string& what) {
  ASSERT_EQ(expected.width, actual.width) << what;
  ASSERT_EQ(expected.height, actual.height) << what;
  EXPECT_EQ(expected.hasPixel, actual.hasPixel) << what;
  EXPECT_EQ(expected.hasAlpha, actual.hasAlpha) << what;
  for (size_t i = 0; i < expected.bgra.size(); ++i) {
    if (expected.bgra[i] != actual.bgra[i]) {
      const size_t pixel = i / 4;
      ADD_FAILURE() << what << ": pixel (" << pixel % expected.width << ", "
                    << pixel / expected.width << ") byte " << i % 4 << " is " << int{actual.bgra[i]}
                    << ", expected " << int{expected.bgra[i]};
      return;
    }
  }
}

// libpng's writer ---------------------------------------------------------------

namespace {

void AppendPng(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void FlushPng(png_structp /*png*/) {}

void OnWriteError(png_structp png, png_const_charp message) {
  ADD_FAILURE() << "libpng writer: " << message;
  png_longjmp(png, 1);
}

int Channels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return 4;
    default:
      return 1;
  }
}

bool WritePngSteps(png_structp png, png_infop info, const PngSpec& shape, png_bytepp rows,
                   png_colorp palette, Bytes& out) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_write_fn(png, &out, AppendPng, FlushPng);
  png_set_IHDR(png, info, static_cast<png_uint_32>(shape.width),
               static_cast<png_uint_32>(shape.height), shape.bitDepth, shape.colourType,
               shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (shape.paletteEntries > 0) png_set_PLTE(png, info, palette, shape.paletteEntries);
  if (!shape.transparency.empty()) {
    png_color_16 colour{};
    png_set_tRNS(png, info, const_cast<png_bytep>(shape.transparency.data()),
                 static_cast<int>(shape.transparency.size()), &colour);
  }
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

size_t PngRowBytes(const PngSpec& shape) {
  return (static_cast<size_t>(shape.width) * Channels(shape.colourType) * shape.bitDepth + 7) / 8;
}

Bytes WritePng(const PngSpec& shape) {
  const size_t rowBytes = PngRowBytes(shape);
  EXPECT_EQ(shape.samples.size(), rowBytes * shape.height) << "samples of the PNG fixture";
  if (shape.samples.size() != rowBytes * shape.height) return {};
  std::vector<png_bytep> rows(static_cast<size_t>(shape.height));
  for (int32_t y = 0; y < shape.height; ++y) {
    rows[y] = const_cast<png_bytep>(shape.samples.data()) + rowBytes * y;
  }
  std::vector<png_color> palette(256);
  for (size_t i = 0; i < palette.size(); ++i) {
    palette[i] = {static_cast<png_byte>(i * 7), static_cast<png_byte>(255 - i),
                  static_cast<png_byte>(i * 3)};
  }
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnWriteError, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool written =
      info != nullptr && WritePngSteps(png, info, shape, rows.data(), palette.data(), out);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(written);
  return written ? out : Bytes{};
}

// libjpeg-turbo, both ways ------------------------------------------------------

namespace {

struct CJpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<CJpegErrors*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr /*info*/, int /*level*/) {}

bool CompressSteps(jpeg_compress_struct& info, const JpegShape& shape, unsigned char** buffer,
                   unsigned long* size, CJpegErrors& errors) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(shape.width);
  info.image_height = static_cast<JDIMENSION>(shape.height);
  info.input_components = shape.grey ? 1 : 3;
  info.in_color_space = shape.grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, shape.quality, TRUE);
  if (!shape.grey && !shape.subsample) {
    for (int c = 0; c < 3; ++c)
      info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  }
  if (shape.progressive) jpeg_simple_progression(&info);
  info.write_JFIF_header = shape.jfif ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  if (!shape.jfif) {
    const unsigned char exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  const size_t rowBytes = static_cast<size_t>(shape.width) * (shape.grey ? 1 : 3);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(shape.samples.data() + rowBytes * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

// `rgb` is the caller's: a jump back here must not skip a destructor.
bool DecompressSteps(jpeg_decompress_struct& info, const Bytes& file, Picture& picture,
                     std::vector<JSAMPLE>& rgb, CJpegErrors& errors) {
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int32_t>(info.output_width);
  picture.height = static_cast<int32_t>(info.output_height);
  picture.bgra.assign(static_cast<size_t>(picture.width) * picture.height * 4, 255);
  rgb.resize(static_cast<size_t>(picture.width) * 3);
  while (info.output_scanline < info.output_height) {
    const size_t y = info.output_scanline;
    JSAMPROW row = rgb.data();
    jpeg_read_scanlines(&info, &row, 1);
    for (int32_t x = 0; x < picture.width; ++x) {
      uint8_t* to = picture.bgra.data() + (y * picture.width + x) * 4;
      to[0] = rgb[x * 3 + 2];
      to[1] = rgb[x * 3 + 1];
      to[2] = rgb[x * 3];
    }
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

Bytes WriteJpeg(const JpegShape& shape) {
  EXPECT_EQ(shape.samples.size(),
            static_cast<size_t>(shape.width) * shape.height * (shape.grey ? 1 : 3));
  jpeg_compress_struct info;
  std::memset(&info, 0, sizeof info);
  CJpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool written = CompressSteps(info, shape, &buffer, &size, errors);
  jpeg_destroy_compress(&info);
  Bytes out;
  if (written) out.assign(buffer, buffer + size);
  std::free(buffer);
  EXPECT_TRUE(written) << "libjpeg writer";
  return out;
}

Picture ReferenceJpegDecode(const Bytes& file) {
  jpeg_decompress_struct info;
  std::memset(&info, 0, sizeof info);
  CJpegErrors errors;
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = OnJpegError;
  errors.manager.emit_message = Quiet;
  Picture picture;
  picture.hasPixel = true;
  std::vector<JSAMPLE> rgb;
  if (!DecompressSteps(info, file, picture, rgb, errors)) picture = Picture{};
  jpeg_destroy_decompress(&info);
  return picture;
}

}  // namespace readertest
