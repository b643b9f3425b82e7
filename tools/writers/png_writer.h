// PNG files of pictures the tools produce.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// `rows`: width x height pixels, top row first, packed blue, green, red (and alpha
// when `alpha`). Written atomically; false when encoding or writing fails.
bool WritePngFile(const std::string& path, int32_t width, int32_t height, const uint8_t* rows,
                  bool alpha);

}  // namespace tools
