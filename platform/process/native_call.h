// Calls into native extension functions through libffi. A library argument word is
// pointer-sized; a float argument travels in its own class (it goes in a float
// register on this platform, where the original ABI pushed 32 bits on the stack).
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kMaxNativeArguments = 26;

enum class NativeArgumentKind : uint8_t {
  kWord,   // an integer or a pointer, widened to pointer size
  kFloat,  // the low 32 bits are a float's pattern
};

enum class NativeResultKind : uint8_t {
  kVoid,     // result 0
  kInt32,    // a 32-bit integer, sign-extended
  kPointer,  // a pointer-sized word
  kFloat,    // a float, its 32-bit pattern in the low bits
};

// Calls `function` with the first `count` words (word 0 is the first argument).
// False, with result 0, when the function is null, the count is outside 0..26 or
// libffi cannot prepare the call.
bool CallNative(void* function, const uintptr_t* words, const NativeArgumentKind* kinds, int count,
                NativeResultKind resultKind, uintptr_t& result);

}  // namespace platform
