// The growable int32 array the VM keeps its word stacks in.
#pragma once

#include <cstdint>

namespace common {

// Growth keeps the engine's rules: Resize(n) over capacity grows it by n, and a
// full PushBack grows it to 2 * capacity + 1. New elements are not initialised.
// When memory runs out the operation answers false and the array is unchanged.
class CHeapIntArray {
 public:
  CHeapIntArray() = default;
  ~CHeapIntArray() { Free(); }
  CHeapIntArray(const CHeapIntArray&) = delete;
  CHeapIntArray& operator=(const CHeapIntArray&) = delete;
  CHeapIntArray(CHeapIntArray&& other) noexcept;
  CHeapIntArray& operator=(CHeapIntArray&& other) noexcept;

  // Frees the block and leaves the array empty.
  void Free();
  bool Resize(uint32_t n);
  bool PushBack(int32_t value);

  int32_t* data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;  // in elements

 private:
  bool Reallocate(uint64_t newCapacity);
};

}  // namespace common
