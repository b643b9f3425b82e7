/*
 * Holds a 24-bit picture in memory, top row first with three bytes per pixel in blue, green, red
 * order, and offers filling, block copying and PNG encoding on it. Create must succeed before
 * Pixel gives an address or Png gives any data. The drawing functions clip first and then write
 * through Pixel.
 */
#include "debugger/dib_surface.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace debugger {

namespace {

// The largest picture a page is sent: far beyond any window, well inside int32 pitches.
constexpr int32_t kMaxSide = 16384;

}  // namespace

bool CDibSurface::Create(int32_t width, int32_t height) {
  // An existing surface keeps its size whatever is asked for; Release has to come first to change
  // it.
  if (Created()) return true;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  width_ = width;
  height_ = height;
  pitch_ = SurfacePitch24(width);
  // One spare row, as the drawing code may touch the row below the last.
  bits_.assign(static_cast<size_t>(pitch_) * (static_cast<size_t>(height) + 1), 0);
  return true;
}

void CDibSurface::Release() {
  // clear() alone would keep the memory reserved.
  bits_.clear();
  bits_.shrink_to_fit();
  width_ = height_ = pitch_ = 0;
}

uint8_t* CDibSurface::Pixel(int32_t x, int32_t y) {
  return const_cast<uint8_t*>(static_cast<const CDibSurface*>(this)->Pixel(x, y));
}

const uint8_t* CDibSurface::Pixel(int32_t x, int32_t y) const {
  if (!Created() || x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
  return bits_.data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * 3;
}

std::string CDibSurface::Png() const {
  if (!Created()) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width_);
  image.height = static_cast<png_uint_32>(height_);
  image.format = PNG_FORMAT_BGR;
  // libpng is called twice: with no buffer it only reports the size needed, then it writes into a
  // string of that size. The final resize trims to what was written.
  png_alloc_size_t size = 0;
  // The stride counts components: one byte each.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, bits_.data(), pitch_, nullptr))
    return {};
  std::string file(size, '\0');
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, bits_.data(), pitch_, nullptr))
    return {};
  file.resize(size);
  return file;
}

void FillRect24(CDibSurface& surface, int32_t x, int32_t y, int32_t width, int32_t height,
                Rgb colour) {
  // The sums are formed in 64 bits so x + width cannot overflow. With x -5 and width 10, columns 0
  // to 4 are filled.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + width, surface.Width());
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, surface.Height());
  // The lowest byte is blue: 0x112233 is stored as 33 22 11.
  const uint8_t bgr[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16)};
  for (int64_t row = top; row < bottom; ++row) {
    // Null when the clipped width is empty, but then the inner loop does not run.
    uint8_t* p = surface.Pixel(static_cast<int32_t>(left), static_cast<int32_t>(row));
    for (int64_t col = left; col < right; ++col, p += 3) std::memcpy(p, bgr, 3);
  }
}

void CopyBlock24(const CDibSurface& source, CDibSurface& target, int32_t width, int32_t height) {
  constexpr int32_t kX = 2, kY = 1;
  // The block lands at (2, 1), so the target offers that much less room.
  const int32_t columns = std::min({width, source.Width(), target.Width() - kX});
  const int32_t rows = std::min({height, source.Height(), target.Height() - kY});
  for (int32_t row = 0; row < rows; ++row) {
    // A negative count would turn into a huge size in the memcpy.
    if (columns <= 0) break;
    std::memcpy(target.Pixel(kX, kY + row), source.Pixel(0, row), static_cast<size_t>(columns) * 3);
  }
}

}  // namespace debugger
