#include "formats/archive/yip.h"

#include <cstring>
#include <new>

#include "common/file_image.h"
#include "formats/archive/yip_key.h"

namespace decodeyip {

namespace {

// Decode keeps no state; the shared count is atomic, so callers on several
// threads may hold and drop references.
class CDecodeYIP final : public common::CRefCounted<IDecodeYIP> {
 public:
  IMemory* Decode(const void* data, int32_t size) override;
};

IMemory* Refused(const char* reason) {
  common::Refuse(reason);
  return nullptr;
}

IMemory* CDecodeYIP::Decode(const void* data, int32_t size) {
  // Shorter than the header, nothing can check out.
  if (data == nullptr || size < kYIPHeaderSize) return Refused("YIP: shorter than its header");
  auto cursor = common::FileImageCursor::Over(data, static_cast<size_t>(size));
  char magic[sizeof kYIPMagic];
  int32_t version = 0;
  int32_t total = 0;
  int32_t check = 0;
  if (!cursor.ReadBytes(magic, sizeof magic) || !cursor.ReadInt32(version) ||
      !cursor.ReadInt32(total) || !cursor.ReadInt32(check)) {
    return Refused("YIP: shorter than its header");
  }
  if (std::memcmp(magic, kYIPMagic, sizeof magic) != 0) return Refused("YIP: no YIP signature");
  if (version != kYIPVersion) return Refused("YIP: version not 1");
  if (total != size) return Refused("YIP: the size it states is not the file's");
  if (check != kYIPCheckValue) return Refused("YIP: the check word is not 1234");

  IMemory* memory = common::CreateMemory();
  if (memory == nullptr) return Refused("YIP: out of memory");
  const int32_t payloadSize = size - kYIPHeaderSize;
  if (!memory->Reset(payloadSize) ||
      !cursor.ReadBytes(memory->GetData(), static_cast<size_t>(payloadSize))) {
    memory->Release();
    return Refused("YIP: out of memory");
  }
  ScrambleYIPPayload(memory->GetData(), static_cast<size_t>(payloadSize));
  return memory;
}

}  // namespace

IDecodeYIP* CreateDecodeYIP(const common::GUID& guid) {
  if (!(guid == kDecodeYIPGuid)) return nullptr;
  return new (std::nothrow) CDecodeYIP();
}

}  // namespace decodeyip
