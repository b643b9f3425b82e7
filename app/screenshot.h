// The screenshot files: the main surface as a 24-bit bottom-up BMP, or as a
// baseline JFIF JPEG (4:2:2, quality 90).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace trov0 {

// Borrowed pixels of a 24- or 32-bit surface: blue, green, red (and one more byte
// that is dropped), rows from the top, `pitch` bytes apart.
struct SurfacePixels {
  const uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pitch = 0;
  int32_t bitsPerPixel = 32;
};

inline constexpr int32_t kScreenshotKindBmp = 1;
inline constexpr int32_t kScreenshotKindJpeg = 2;

// False for a surface without pixels, of another depth, or too large for a file.
bool EncodeSurfaceBMP(const SurfacePixels& surface, std::vector<uint8_t>& file);
bool EncodeSurfaceJPEG(const SurfacePixels& surface, std::vector<uint8_t>& file);

// `path` is an engine name. Kind kScreenshotKindJpeg writes a JPEG, any other kind
// a BMP. The previous file stays whole when anything fails.
bool SaveSurfaceToFile(const SurfacePixels& surface, std::string_view path, int32_t kind);

}  // namespace trov0
