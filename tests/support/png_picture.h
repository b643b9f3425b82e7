// A PNG file read back as blue, green, red bytes: how tests look at the frames the
// presenter dumps and the pictures the writers make. The test links libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bgr;  // rows top to bottom, no padding
  int Channel(int32_t x, int32_t y, int c) const {
    return bgr[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3 +
               static_cast<size_t>(c)];
  }
};

// The file's pixels in one of libpng's simplified formats (PNG_FORMAT_BGR, PNG_FORMAT_BGRA, ...).
inline bool ReadPngAs(const std::filesystem::path& path, uint32_t format, int32_t& width,
                      int32_t& height, std::vector<uint8_t>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = format;
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  pixels.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
}

inline bool ReadPng(const std::filesystem::path& path, Picture& out) {
  return ReadPngAs(path, PNG_FORMAT_BGR, out.width, out.height, out.bgr);
}

}  // namespace testsupport
