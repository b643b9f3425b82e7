/*
 * Puts a 16-byte header before a payload that may be scrambled, and answers an empty vector if
 * writing failed.
 */
#include "tools/writers/yip_writer.h"

#include "common/file_image.h"
#include "formats/archive/yip_key.h"

namespace tools {

std::vector<uint8_t> WriteYIP(const std::vector<uint8_t>& payload, const YipOptions& options) {
  // Scrambling works in place, so it is done on a copy and the caller's payload stays as it was.
  std::vector<uint8_t> body = payload;
  if (options.scramble) decodeyip::ScrambleYIPPayload(body.data(), body.size());
  fileimage::CFileImageMaker out;
  out.WriteBytes("YIP", 4);  // with its zero byte
  out.WriteInt32(options.version);
  // A 100-byte payload stores 116, the header included.
  out.WriteInt32(options.totalSize.value_or(static_cast<int32_t>(16 + payload.size())));
  out.WriteInt32(options.check);
  out.WriteBytes(body.data(), body.size());
  return out.failed ? std::vector<uint8_t>{} : out.bytes;
}

}  // namespace tools
