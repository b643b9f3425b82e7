#include "common/heap_int_array.h"

#include <cstdlib>
#include <utility>

namespace common {

CHeapIntArray::CHeapIntArray(CHeapIntArray&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      count(std::exchange(other.count, 0)),
      capacity(std::exchange(other.capacity, 0)) {}

CHeapIntArray& CHeapIntArray::operator=(CHeapIntArray&& other) noexcept {
  if (this != &other) {
    Free();
    data = std::exchange(other.data, nullptr);
    count = std::exchange(other.count, 0);
    capacity = std::exchange(other.capacity, 0);
  }
  return *this;
}

void CHeapIntArray::Free() {
  std::free(data);
  data = nullptr;
  count = 0;
  capacity = 0;
}

// The old block stays as it was when the new one cannot be had.
bool CHeapIntArray::Reallocate(uint64_t newCapacity) {
  if (newCapacity > UINT32_MAX) return false;
  void* block = std::realloc(data, static_cast<size_t>(newCapacity) * sizeof(int32_t));
  if (block == nullptr) return false;
  data = static_cast<int32_t*>(block);
  capacity = static_cast<uint32_t>(newCapacity);
  return true;
}

bool CHeapIntArray::Resize(uint32_t n) {
  if (capacity < n && !Reallocate(uint64_t{capacity} + n)) return false;
  count = n;
  return true;
}

bool CHeapIntArray::PushBack(int32_t value) {
  if (capacity < uint64_t{count} + 1 && !Reallocate(uint64_t{capacity} + count + 1)) return false;
  data[count++] = value;
  return true;
}

}  // namespace common
