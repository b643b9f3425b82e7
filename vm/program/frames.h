// What the machine's frames hold: call kinds, return-address markers and the
// stack sizes. They live below the VM because resume saves are checked against
// them before any VM is touched.
#pragma once

#include <cstdint>

namespace trov3vm {

inline constexpr int32_t kFrameStackEntries = 256;  // each of the four frame stacks
inline constexpr int32_t kMaxOperandStackWords = 16384;

// What a frame was entered by; RETURN acts on it.
enum CallKind : int32_t {
  kCallEntry = 0,         // main (return address -1) or the global constructor (-2)
  kCallFunction = 1,      // CALLFUNC, CALLFUNC2, CMD_SJUMP, CallMessage, ONJUMP
  kCallMethod = 2,        // CALLMETHOD, short-hand method calls, DG_CALL
  kCallGlobalObject = 4,  // pushed once by CreateGlobalObjects, never popped
  kCallRunMethod = 5,     // RunMethod: no return address
  kCallComparator = 6,    // array sort/find comparator: no return address
};

// Return-address markers.
inline constexpr int32_t kReturnEndOfMain = -1;
inline constexpr int32_t kReturnEndOfNestedRun = -2;

}  // namespace trov3vm
