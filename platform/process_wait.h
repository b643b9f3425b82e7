// Waiting for another process to end (the start-up option P), without a busy loop.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// Waits until process `pid` has ended, calling `pump` between short waits. False
// at once (no wait) when the process does not exist or cannot be watched.
bool WaitForProcessExit(int32_t pid, const std::function<void()>& pump);

}  // namespace platform
