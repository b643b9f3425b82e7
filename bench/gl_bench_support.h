// What the benchmarks on the offscreen OpenGL device share: the engine with its
// device, plain GL shader compiles for the hand-written loops beside it, and the
// GL calls a frame makes.
#pragma once

#include <epoxy/gl.h>

#include <cstdint>

#include "common/window_interfaces.h"
#include "graphics/device/graph_engine.h"
#include "platform/gpu/gl_call_counter.h"

namespace benchsupport {

class CBenchOptions final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t) override { return option == 0 || option == 1; }
  bool Get(int32_t option, int32_t* value) override {
    if (option != 0 && option != 1) return false;
    *value = 0;
    return true;
  }
};

// An offscreen engine with its device, or null.
inline graphengine::CGraphEngine* StartEngine(CBenchOptions& options) {
  auto* engine = new graphengine::CGraphEngine();
  engine->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
  engine->SetDXOption(&options);
  if (engine->CreateDevice()) return engine;
  engine->Release();
  return nullptr;
}

inline void StopEngine(graphengine::CGraphEngine* engine) {
  engine->PurgeUnusedObjects();
  engine->ReleaseDirect3D();
  engine->Release();
}

inline GLuint CompileGl(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The OpenGL calls of one frame once the first has made the programs (not timed:
// the counting wrappers cost time of their own).
template <typename Frame>
double SteadyFrameGlCalls(const Frame& frame) {
  frame();
  platform::gpu::GlCallCounter counter;
  frame();
  return static_cast<double>(counter.Total());
}

}  // namespace benchsupport
