/*
 * Copies script int arrays to and from plain word lists. Both directions first look for one
 * consecutive run of words and copy it in bulk; otherwise they go element by element through the
 * array interface. A failure partway leaves the target partly filled, so callers must check the
 * result.
 */
#include "vm/interfaces/int_array.h"

#include <algorithm>
#include <cstring>

#include "vm/program/value_types.h"

namespace trov3vm {

namespace {

// Elements between two asks of a read's stop: a megabyte.
constexpr int32_t kElementsPerStopAsk = 1 << 18;

// The elements' words where they lie, when they lie one after another (a one-dimension
// int array's page); null otherwise.
int32_t* Consecutive(IVMArray* array, int32_t count) {
  // `count` must be at least 1, since the last element is looked up; both callers deal with empty
  // input first.
  if (array->GetType() != VT_INT || array->GetRank() != 1) return nullptr;
  auto* first = static_cast<int32_t*>(array->GetAt(0));
  auto* last = static_cast<int32_t*>(array->GetAt(count - 1));
  return first != nullptr && last == first + (count - 1) ? first : nullptr;
}

}  // namespace

bool ReadIntArray(IVMArray* array, std::vector<int32_t>& values, bool emptyIsFine,
                  const std::function<bool()>& stop) {
  values.clear();
  if (array == nullptr) return false;
  const int32_t count = array->GetNumof();
  if (count <= 0) return emptyIsFine && count == 0;
  values.resize(static_cast<size_t>(count));
  const int32_t* words = Consecutive(array, count);
  for (int32_t i = 0; i < count; ++i) {
    if (i % kElementsPerStopAsk == 0 && stop && stop()) return false;
    if (words != nullptr) {
      const int32_t n = std::min(kElementsPerStopAsk, count - i);
      std::memcpy(&values[static_cast<size_t>(i)], words + i, size_t{4} * static_cast<size_t>(n));
      // Together with the loop's ++i this lands on the next block, where the stop is asked again.
      // For 300000 elements, i goes 0, 262144, 300000, copying 262144 and then 37856.
      i += n - 1;
      continue;
    }
    const void* at = array->GetAt(i);
    if (at == nullptr) return false;
    std::memcpy(&values[static_cast<size_t>(i)], at, sizeof(int32_t));
  }
  return true;
}

bool WriteIntArray(IVMArray* array, std::span<const int32_t> values) {
  if (array == nullptr) return false;
  // A failed Free is accepted when the array holds no elements anyway.
  if (values.empty()) return array->Free() || array->GetNumof() == 0;
  const auto count = static_cast<int32_t>(values.size());
  if (!array->Alloc(&count, 1)) return false;
  if (int32_t* words = Consecutive(array, count); words != nullptr && array->GetNumof() == count) {
    std::memcpy(words, values.data(), values.size_bytes());
    return true;
  }
  for (int32_t i = 0; i < count; ++i)
    if (!array->SetAt(i, &values[static_cast<size_t>(i)])) return false;
  return true;
}

}  // namespace trov3vm
