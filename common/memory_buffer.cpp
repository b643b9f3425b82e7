#include "common/memory_buffer.h"

#include <new>
#include <utility>

namespace common {

bool CIMemory::Reset(int32_t size) {
  if (size < 0) return false;
  const auto n = static_cast<size_t>(size);
  if (n <= bytes_.capacity()) {
    bytes_.assign(n, 0);  // fits: no allocation, cannot fail
    return true;
  }
  try {
    std::vector<uint8_t> fresh(n);
    bytes_.swap(fresh);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CIMemory::Resize(int32_t size) {
  if (size < 0) return false;
  try {
    bytes_.resize(static_cast<size_t>(size));  // unchanged when it throws
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CIMemory::Clear() {
  bytes_.clear();
}

int32_t CIMemory::GetSize() const {
  return static_cast<int32_t>(bytes_.size());
}

uint8_t* CIMemory::GetData() {
  return bytes_.empty() ? nullptr : bytes_.data();
}

IMemory* CreateMemory() {
  return new (std::nothrow) CIMemory();
}

}  // namespace common
