#include "common/processor.h"

#include "platform/cpu.h"

namespace common {

namespace {

bool Leaf1EdxBit(int bit) {
  uint32_t edx = 0;
  return platform::CpuidLeaf1Edx(edx) && ((edx >> bit) & 1u) != 0;
}

}  // namespace

bool HasMMX() {
  return Leaf1EdxBit(23);
}
bool HasSSE() {
  return Leaf1EdxBit(25);
}
bool HasSSE2() {
  return Leaf1EdxBit(26);
}

int32_t GetWorkingSetMiB() {
  uint64_t bytes = 0;
  if (!platform::WorkingSetBytes(bytes)) return 0;
  return WorkingSetBytesToMiB(bytes);
}

int32_t WorkingSetBytesToMiB(uint64_t bytes) {
  const uint64_t mib = bytes >> 20;
  return mib > INT32_MAX ? INT32_MAX : static_cast<int32_t>(mib);
}

}  // namespace common
