// The ".DebugA" reader over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "vm/program/debug_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trov3vm::DebugInfo info;
  trov3vm::ParseDebugInfo(data, size, info);
  return 0;
}
