#include "platform/process/native_call.h"

#include <ffi.h>

#include <bit>
#include <cstring>

namespace platform {

bool CallNative(void* function, const uintptr_t* words, const NativeArgumentKind* kinds, int count,
                NativeResultKind resultKind, uintptr_t& result) {
  result = 0;
  if (function == nullptr || count < 0 || count > kMaxNativeArguments) return false;
  if (count > 0 && (words == nullptr || kinds == nullptr)) return false;

  ffi_type* types[kMaxNativeArguments];
  void* values[kMaxNativeArguments];
  uintptr_t wordValues[kMaxNativeArguments];
  float floatValues[kMaxNativeArguments];
  for (int i = 0; i < count; ++i) {
    if (kinds[i] == NativeArgumentKind::kFloat) {
      floatValues[i] = std::bit_cast<float>(static_cast<uint32_t>(words[i]));
      types[i] = &ffi_type_float;
      values[i] = &floatValues[i];
    } else {
      wordValues[i] = words[i];
      types[i] = &ffi_type_pointer;
      values[i] = &wordValues[i];
    }
  }

  ffi_type* returnType = &ffi_type_void;
  switch (resultKind) {
    case NativeResultKind::kVoid:
      break;
    case NativeResultKind::kInt32:
      returnType = &ffi_type_sint32;
      break;
    case NativeResultKind::kPointer:
      returnType = &ffi_type_pointer;
      break;
    case NativeResultKind::kFloat:
      returnType = &ffi_type_float;
      break;
  }

  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(count), returnType, types) !=
      FFI_OK) {
    return false;
  }
  // libffi writes a return narrower than a register as a whole ffi_arg; a float
  // stays a float at the start.
  alignas(16) unsigned char returned[16] = {};
  ffi_call(&cif, FFI_FN(function), returned, values);

  switch (resultKind) {
    case NativeResultKind::kVoid:
      break;
    case NativeResultKind::kInt32: {
      ffi_arg integer;
      std::memcpy(&integer, returned, sizeof integer);
      result = static_cast<uintptr_t>(
          static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(integer))));
      break;
    }
    case NativeResultKind::kPointer: {
      void* pointer;
      std::memcpy(&pointer, returned, sizeof pointer);
      result = reinterpret_cast<uintptr_t>(pointer);
      break;
    }
    case NativeResultKind::kFloat: {
      float real;
      std::memcpy(&real, returned, sizeof real);
      result = std::bit_cast<uint32_t>(real);
      break;
    }
  }
  return true;
}

}  // namespace platform
