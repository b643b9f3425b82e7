// The QNT encoder component: any 32-bit (or 24-bit) surface into a QNT file.
#pragma once

#include <cstdint>
#include <functional>

#include "common/interface.h"
#include "common/memory_buffer.h"
#include "common/surface.h"

class IEncodeCG : public IInterface {
 public:
  // A new buffer (one reference, the caller's) holding the whole QNT file, or
  // null. `reserved` is not used; callers pass 0.
  virtual IMemory* Encode(ISurface* surface, int32_t reserved) = 0;
  // The same, asking `stop` every few rows and every megabyte deflated (a picture of
  // 4096 x 4096 encodes for seconds): once it answers true the encode gives up, null.
  // The file is the same as Encode's.
  virtual IMemory* EncodeUnlessStopped(ISurface* surface, const std::function<bool()>& stop) = 0;

 protected:
  ~IEncodeCG() = default;
};

namespace encodecg {

inline constexpr common::GUID kEncodeCGGuid =
    common::MakeGuid("{0BB1D361-659C-4025-A696-8E9AEBEADE3A}");

// A new encoder (count 1, the caller's) on every call for kEncodeCGGuid; null for
// any other identifier or when out of memory.
IEncodeCG* CreateEncodeCG(const common::GUID& guid);

}  // namespace encodecg
