#include "vm/interfaces/int_array.h"

#include <cstring>

namespace trov3vm {

bool ReadIntArray(IVMArray* array, std::vector<int32_t>& values, bool emptyIsFine) {
  values.clear();
  if (array == nullptr) return false;
  const int32_t count = array->GetNumof();
  if (count <= 0) return emptyIsFine && count == 0;
  values.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const void* at = array->GetAt(i);
    if (at == nullptr) return false;
    std::memcpy(&values[static_cast<size_t>(i)], at, sizeof(int32_t));
  }
  return true;
}

bool WriteIntArray(IVMArray* array, std::span<const int32_t> values) {
  if (array == nullptr) return false;
  if (values.empty()) return array->Free() || array->GetNumof() == 0;
  const auto count = static_cast<int32_t>(values.size());
  if (!array->Alloc(&count, 1)) return false;
  for (int32_t i = 0; i < count; ++i)
    if (!array->SetAt(i, &values[static_cast<size_t>(i)])) return false;
  return true;
}

}  // namespace trov3vm
