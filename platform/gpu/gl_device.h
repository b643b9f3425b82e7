// The OpenGL 3.3 core backend of the graphics device (CreateOpenGLAdapter in
// device.h). Direct3D's conventions are emulated here and nowhere else:
// - every render target, the back buffer included, is stored top row first; Present
//   shows the back buffer flipped into the window;
// - pixel centres sit on integer coordinates (Direct3D 9's half-pixel rule), and a
//   pre-transformed vertex's w is 1 / rhw;
// - depth [0, 1] maps onto OpenGL's range; depth surfaces are 16-bit;
// - a depth surface joins only a target it covers, of its sample count; any other
//   target is drawn without depth rather than clipped to the depth surface's size;
// - states start from Direct3D 9's defaults; texture bytes are Direct3D's memory
//   layout (A8R8G8B8: blue, green, red, alpha), uploaded as GL_BGRA;
// - the fixed-function stages become generated programs cached by their state key.
#pragma once

#include <cstdint>
#include <string>

namespace platform::gpu {

// How long a present waits at most for its frame (offscreen) or the one before it (in
// a window); past that the game goes on: a frame the driver takes longer over is a
// frame late, never a game stopped.
inline constexpr uint64_t kPresentWaitNs = 1'000'000'000;

// Whether an OpenGL 3.3 core context can be made here at all (probed once); tests
// skip when not. *kind: the context kind that worked ("egl-surfaceless", ...).
bool OpenGLAvailable(std::string* kind = nullptr);

}  // namespace platform::gpu
