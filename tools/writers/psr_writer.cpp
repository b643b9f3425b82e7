#include "tools/writers/psr_writer.h"

#include <zlib.h>

#include "common/file_image.h"

namespace tools {

std::vector<uint8_t> WritePassRegister(const std::vector<int32_t>& numbers,
                                       const std::vector<std::string>& texts) {
  fileimage::CFileImageMaker list;
  list.WriteInt32(static_cast<int32_t>(numbers.size()));
  for (int32_t number : numbers) list.WriteInt32(number);
  list.WriteInt32(static_cast<int32_t>(texts.size()));
  for (const std::string& text : texts) list.WriteCString(text);
  if (list.failed) return {};
  uLongf packedSize = compressBound(static_cast<uLong>(list.bytes.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, list.bytes.data(),
                static_cast<uLong>(list.bytes.size()), 9) != Z_OK)
    return {};
  fileimage::CFileImageMaker file;
  file.WriteBytes("PSR", 4);
  file.WriteInt32(0);
  file.WriteInt32(static_cast<int32_t>(list.bytes.size()));
  file.WriteInt32(static_cast<int32_t>(packedSize));
  file.WriteBytes(packed.data(), packedSize);
  return file.failed ? std::vector<uint8_t>{} : file.bytes;
}

}  // namespace tools
