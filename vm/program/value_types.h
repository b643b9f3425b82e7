// Script value type codes and their groups.
#pragma once

#include <cstdint>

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

// Codes outside the table are invalid everywhere.
bool IsValidType(int32_t type);
// 10, 11, 27, 47: the slot is the value.
bool IsValueType(int32_t type);
// 12, 13, 14-17, 30, 50, 63, 66: the slot owns one reference to a page.
bool IsObjectType(int32_t type);
// 14-17, 30, 50, 66.
bool IsArrayType(int32_t type);
// 18-25, 31, 32, 51, 52, 67, 68.
bool IsReferenceType(int32_t type);
// 18, 19, 31, 51: two slots {page, slot index}.
bool IsScalarReferenceType(int32_t type);
// Element type of an array or reference-to-array type; VT_VOID for other codes.
int32_t ArrayElementType(int32_t type);
// Short name for dumps and messages ("int", "ref array@float" ...); "?" when invalid.
const char* TypeName(int32_t type);

}  // namespace trov3vm
