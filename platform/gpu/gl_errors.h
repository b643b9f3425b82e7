// The OpenGL errors the current context holds, for tests that check a frame left
// none behind: the device reads the errors its own calls raise, so what is still
// held after a frame came from a call nothing checked.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::gpu {

// The error codes held (GL_INVALID_ENUM and so on), in the order taken, and cleared;
// empty with none or without a current context.
std::vector<uint32_t> TakeGlErrors();

}  // namespace platform::gpu
