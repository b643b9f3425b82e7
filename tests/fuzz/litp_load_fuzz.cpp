// Light parameter files over arbitrary bytes. A file that loads saves back as its
// first 172 bytes: the magic, version 0 and the 41 values bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/file_image.h"
#include "engine3d/resource/light_param_list.h"

namespace litp_load_fuzz {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFF) return 0;
  auto* list = new harroengine::CLightParamList();
  if (list->Load(static_cast<int32_t>(size), data)) {
    fileimage::CFileImageMaker image;
    if (!list->Save(image) || image.bytes.size() != 172 || size < 172 ||
        std::memcmp(image.bytes.data(), data, 172) != 0)
      __builtin_trap();
  }
  list->Release();
  return 0;
}

}  // namespace litp_load_fuzz
