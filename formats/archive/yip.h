// The YIP single-file wrapper: a 16-byte header before one payload whose first
// 64 bytes are scrambled.
#pragma once

#include <cstdint>

#include "common/interface.h"
#include "common/memory_buffer.h"

class IDecodeYIP : public IInterface {
 public:
  // The unscrambled payload in a new buffer (one reference, the caller's); null
  // when the header does not check out or `size` is not the size it states, and
  // then common::LastRefusal says why.
  virtual IMemory* Decode(const void* data, int32_t size) = 0;

 protected:
  ~IDecodeYIP() = default;
};

namespace decodeyip {

inline constexpr common::GUID kDecodeYIPGuid =
    common::MakeGuid("{60F803ED-0FA6-4286-99B8-9399F5839C47}");

// The layout; the writer in tools/ uses the same numbers.
inline constexpr char kYIPMagic[4] = {'Y', 'I', 'P', '\0'};
inline constexpr int32_t kYIPHeaderSize = 16;
inline constexpr int32_t kYIPVersion = 1;
inline constexpr int32_t kYIPCheckValue = 1234;

// A new decoder (count 1, the caller's) for kDecodeYIPGuid; null for any other.
IDecodeYIP* CreateDecodeYIP(const common::GUID& guid);

}  // namespace decodeyip
