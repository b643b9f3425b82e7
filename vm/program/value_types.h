// Script value type codes and their groups.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace trov3vm {

enum ValueType : int32_t {
  VT_VOID = 0,
  VT_INT = 10,
  VT_FLOAT = 11,
  VT_STRING = 12,
  VT_STRUCT = 13,
  VT_ARRAY_INT = 14,
  VT_ARRAY_FLOAT = 15,
  VT_ARRAY_STRING = 16,
  VT_ARRAY_STRUCT = 17,
  VT_REF_INT = 18,
  VT_REF_FLOAT = 19,
  VT_REF_STRING = 20,
  VT_REF_STRUCT = 21,
  VT_REF_ARRAY_INT = 22,
  VT_REF_ARRAY_FLOAT = 23,
  VT_REF_ARRAY_STRING = 24,
  VT_REF_ARRAY_STRUCT = 25,
  VT_MAIN_SYSTEM = 26,
  VT_FUNCTYPE = 27,
  VT_ARRAY_FUNCTYPE = 30,
  VT_REF_FUNCTYPE = 31,
  VT_REF_ARRAY_FUNCTYPE = 32,
  VT_BOOL = 47,
  VT_ARRAY_BOOL = 50,
  VT_REF_BOOL = 51,
  VT_REF_ARRAY_BOOL = 52,
  VT_DELEGATE = 63,
  VT_ARRAY_DELEGATE = 66,
  VT_REF_DELEGATE = 67,
  VT_REF_ARRAY_DELEGATE = 68,
};

namespace type_sets {
// A group of codes as two 64-bit masks: the tests below are a shift and an AND,
// inline, for the page walks that ask them once per slot.
struct Set {
  uint64_t low = 0;
  uint64_t high = 0;
};
constexpr Set Of(std::initializer_list<int32_t> codes) {
  Set set;
  for (int32_t code : codes) {
    if (code < 64) {
      set.low |= uint64_t{1} << code;
    } else {
      set.high |= uint64_t{1} << (code - 64);
    }
  }
  return set;
}
constexpr bool In(Set set, int32_t type) {
  const uint32_t code = static_cast<uint32_t>(type);
  if (code < 64) return ((set.low >> code) & 1) != 0;
  return code < 128 && ((set.high >> (code - 64)) & 1) != 0;
}
inline constexpr Set kValue = Of({VT_INT, VT_FLOAT, VT_FUNCTYPE, VT_BOOL});
inline constexpr Set kArray = Of({VT_ARRAY_INT, VT_ARRAY_FLOAT, VT_ARRAY_STRING, VT_ARRAY_STRUCT,
                                  VT_ARRAY_FUNCTYPE, VT_ARRAY_BOOL, VT_ARRAY_DELEGATE});
inline constexpr Set kObject = {kArray.low | Of({VT_STRING, VT_STRUCT, VT_DELEGATE}).low,
                                kArray.high | Of({VT_STRING, VT_STRUCT, VT_DELEGATE}).high};
inline constexpr Set kReference = Of(
    {VT_REF_INT, VT_REF_FLOAT, VT_REF_STRING, VT_REF_STRUCT, VT_REF_ARRAY_INT, VT_REF_ARRAY_FLOAT,
     VT_REF_ARRAY_STRING, VT_REF_ARRAY_STRUCT, VT_REF_FUNCTYPE, VT_REF_ARRAY_FUNCTYPE, VT_REF_BOOL,
     VT_REF_ARRAY_BOOL, VT_REF_DELEGATE, VT_REF_ARRAY_DELEGATE});
inline constexpr Set kScalarReference =
    Of({VT_REF_INT, VT_REF_FLOAT, VT_REF_FUNCTYPE, VT_REF_BOOL});
inline constexpr Set kValid = {
    kValue.low | kObject.low | kReference.low | Of({VT_VOID, VT_MAIN_SYSTEM}).low,
    kValue.high | kObject.high | kReference.high | Of({VT_VOID, VT_MAIN_SYSTEM}).high};
}  // namespace type_sets

// Codes outside the table are invalid everywhere.
constexpr bool IsValidType(int32_t type) {
  return type_sets::In(type_sets::kValid, type);
}
// 10, 11, 27, 47: the slot is the value.
constexpr bool IsValueType(int32_t type) {
  return type_sets::In(type_sets::kValue, type);
}
// 12, 13, 14-17, 30, 50, 63, 66: the slot owns one reference to a page.
constexpr bool IsObjectType(int32_t type) {
  return type_sets::In(type_sets::kObject, type);
}
// 14-17, 30, 50, 66.
constexpr bool IsArrayType(int32_t type) {
  return type_sets::In(type_sets::kArray, type);
}
// 18-25, 31, 32, 51, 52, 67, 68.
constexpr bool IsReferenceType(int32_t type) {
  return type_sets::In(type_sets::kReference, type);
}
// 18, 19, 31, 51: two slots {page, slot index}.
constexpr bool IsScalarReferenceType(int32_t type) {
  return type_sets::In(type_sets::kScalarReference, type);
}
// Element type of an array or reference-to-array type; VT_VOID for other codes.
int32_t ArrayElementType(int32_t type);
// Short name for dumps and messages ("int", "ref array@float" ...); "?" when invalid.
const char* TypeName(int32_t type);

}  // namespace trov3vm
