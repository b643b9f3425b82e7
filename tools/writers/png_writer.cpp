#include "tools/writers/png_writer.h"

#include <vector>

#include <png.h>

#include "platform/files/host_files.h"

namespace tools {

bool WritePngFile(const std::string& path, int32_t width, int32_t height, const uint8_t* rows,
                  bool alpha) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows, 0, nullptr)) return false;
  std::vector<uint8_t> file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, rows, 0, nullptr)) return false;
  return platform::WriteHostFileAtomic(path, file.data(), size);
}

}  // namespace tools
