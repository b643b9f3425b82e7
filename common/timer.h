// The engine's millisecond time. The process clock is 64-bit and never stops; the
// 32-bit value scripts and timers see simply wraps every 49.7 days.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace common {

inline uint32_t GetTime() { return static_cast<uint32_t>(platform::NowMs()); }

}  // namespace common
