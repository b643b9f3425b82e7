// The contract between CALLHLL and a script library. Words are pointer-sized:
// a word may carry a pointer to a wrapper, a slot or the main system.
#pragma once

#include <cstdint>

namespace trov3vm {

inline constexpr int kMaxLibraryArguments = 26;

struct HLLArgumentBlock {
  uintptr_t words[kMaxLibraryArguments] = {};
};

// Answers true when the library knows the function number; then it has written the
// result word for every function whose return type is not void.
using HLLDispatchFunction = bool (*)(uint32_t number, HLLArgumentBlock* args, uintptr_t* result);

}  // namespace trov3vm
