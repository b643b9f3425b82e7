// The graphics engine against the plain work it wraps, on the offscreen OpenGL device.
//
// Measured 2026-12-12 on llvmpipe, this CI machine kind (8 cores, other builds running:
// load ~11), Release build, wall time, mean of 3 repetitions of 0.5 s:
//   texture upload 800 x 600, engine Upload + glFinish / memcpy:  791 / 144 us = 5.5x
// Texture upload again, medians of 5 repetitions, load ~4: 992 / 146 us = 6.8x before,
// 366 / 139 us = 2.6x after. llvmpipe keeps GL_RGBA8 red first and turned each GL_BGRA
// texel around on the CPU (hand-written GL: 603 us with GL_UNSIGNED_BYTE, 497 us with
// GL_UNSIGNED_INT_8_8_8_8_REV, 147 us as GL_RGBA); plain textures now take the bytes as
// they are and swap red and blue in the sampler. What is left: the copy into the
// device's lock copy, then Mesa's copy into the texture.
//   frame of 1000 textured quads, engine / hand-written GL loop: 1647 / 2371 us = 0.7x
// The engine updates its buffer with glBufferSubData, the hand-written loop gives
// it new storage with glBufferData (the likely reason it is slower here); both write the same
// 6000 vertices, draw them into an 800 x 600 target with one texture and alpha
// blending, and wait with glFinish.
// GL calls per frame (the gl_calls counter, counted outside the timing): the engine
// made 86 when the device re-sent every state at each draw, 18 since it sends only
// what changed (hand-written loop: 6). The frame time did not move beyond the noise
// (medians of four interleaved Release runs at load ~5: 1204 / 1182 us); llvmpipe's
// rasterising dominates it.
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/gl_bench_support.h"
#include "bench/warm_up.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "platform/gpu/gl_context.h"

namespace {

using benchsupport::CBenchOptions;
using benchsupport::CompileGl;
using benchsupport::StartEngine;
using benchsupport::SteadyFrameGlCalls;
using benchsupport::StopEngine;

constexpr int32_t kWidth = 800;
constexpr int32_t kHeight = 600;
constexpr int32_t kQuads = 1000;
constexpr int32_t kTextureSide = 64;

struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  float u, v;
};

// The same triangles for both loops: a 40 x 25 grid of 18-pixel quads.
std::vector<Vertex> QuadVertices() {
  std::vector<Vertex> v;
  v.reserve(kQuads * 6);
  for (int32_t i = 0; i < kQuads; ++i) {
    const float x0 = static_cast<float>((i % 40) * 20) - 0.5f,
                y0 = static_cast<float>((i / 40) * 24) - 0.5f;
    const float x1 = x0 + 18, y1 = y0 + 18;
    const uint32_t c = 0xFF000000u | (static_cast<uint32_t>(i) * 2654435761u >> 8);
    const Vertex tl{x0, y0, 0.5f, 1, c, 0, 0}, tr{x1, y0, 0.5f, 1, c, 1, 0};
    const Vertex bl{x0, y1, 0.5f, 1, c, 0, 1}, br{x1, y1, 0.5f, 1, c, 1, 1};
    v.insert(v.end(), {tl, tr, bl, bl, tr, br});
  }
  return v;
}

ISurface* PatternSurface(int32_t width, int32_t height) {
  auto* surface = new surfacefactory::CSurface(true);
  surface->Allocate(width, height, true, true);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* p = surface->GetPixelAddress(0, y);
    for (int32_t x = 0; x < width * 4; ++x) p[x] = static_cast<uint8_t>(x * 7 + y * 13);
  }
  return surface;
}

// ---- Texture upload ---------------------------------------------------------------

void BM_TextureUploadEngine(benchmark::State& state) {
  CBenchOptions options;
  graphengine::CGraphEngine* engine = StartEngine(options);
  if (engine == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  ISurface* surface = PatternSurface(kWidth, kHeight);
  ITexture* texture = engine->CreateTexture();
  texture->CreateFromSurface(surface, false);
  texture->Upload();  // the first upload fills the padding; later ones the image only
  for (auto _ : state) {
    if (!texture->Upload()) state.SkipWithError("upload failed");
    glFinish();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
  texture->Release();
  surface->Release();
  StopEngine(engine);
}
BENCHMARK(BM_TextureUploadEngine)->Unit(benchmark::kMicrosecond);

void BM_TextureUploadMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 0x5A);
  std::vector<uint8_t> to(from.size());
  const auto copy = [&] { std::memcpy(to.data(), from.data(), from.size()); };
  benchsupport::WarmUp(copy);  // as the uploads
  for (auto _ : state) {
    copy();
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_TextureUploadMemcpy)->Unit(benchmark::kMicrosecond);

// The same rows straight into a 1024 x 1024 GL_RGBA8 texture with one glTexSubImage2D,
// in three spellings of the same bytes: 0 GL_BGRA + GL_UNSIGNED_BYTE, 1 GL_BGRA +
// GL_UNSIGNED_INT_8_8_8_8_REV, 2 GL_RGBA + GL_UNSIGNED_BYTE (Mesa's own order: a copy).
void BM_TextureUploadHandWrittenGL(benchmark::State& state) {
  std::unique_ptr<platform::gpu::GlContext> context = platform::gpu::GlContext::Create(nullptr);
  if (context == nullptr || !context->MakeCurrent()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const GLenum type = state.range(0) == 0 ? GL_UNSIGNED_BYTE : GL_UNSIGNED_INT_8_8_8_8_REV;
  const GLenum format = state.range(0) == 2 ? GL_RGBA : GL_BGRA;
  std::vector<uint8_t> from(static_cast<size_t>(kWidth) * kHeight * 4, 0x5A);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, format, type, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  const auto upload = [&] {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, format, type, from.data());
    glFinish();
  };
  benchsupport::WarmUp(upload);  // the driver makes the texture's storage at the first
  for (auto _ : state) upload();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error");
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
  glDeleteTextures(1, &texture);
}
BENCHMARK(BM_TextureUploadHandWrittenGL)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// ---- A frame of 1000 textured quads -----------------------------------------------

void BM_QuadFrameEngine(benchmark::State& state) {
  CBenchOptions options;
  graphengine::CGraphEngine* engine = StartEngine(options);
  if (engine == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const std::vector<Vertex> vertices = QuadVertices();
  ISurface* surface = PatternSurface(kTextureSide, kTextureSide);
  ITexture* texture = engine->CreateTexture();
  IRenderTexture* target = engine->CreateRenderTexture();
  IVertexBuffer* buffer = engine->CreateVertexBuffer();
  const int32_t elements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                              graphengine::kElementTexCoord0};
  if (!texture->CreateFromSurface(surface, false) ||
      !target->Create(kWidth, kHeight, 1, graphengine::kFormatKindA8R8G8B8, 0, false) ||
      !buffer->Create(kQuads * 6, elements, 3, true) || !target->BeginRender()) {
    state.SkipWithError("engine objects failed");
  } else {
    const auto frame = [&] {
      engine->ResetRenderStates();
      engine->SetCullMode(0);
      engine->SetLighting(false);
      engine->SetColorOp(0, 5);
      engine->SetAlphaOp(0, 6);
      engine->SetBlendMode(1);
      engine->SetTextureFilter(0, 1, false);
      engine->ClearTarget(0xFF000000);
      engine->BeginScene();
      void* bytes = buffer->Lock();
      std::memcpy(bytes, vertices.data(), vertices.size() * sizeof(Vertex));
      buffer->Unlock();
      texture->SetToStage(0);
      buffer->Bind();
      buffer->DrawTriangleList(0, kQuads * 2);
      engine->EndScene();
      glFinish();
    };
    state.counters["gl_calls"] = SteadyFrameGlCalls(frame);
    for (auto _ : state) frame();
    target->EndRender();
  }
  buffer->Release();
  target->Release();
  texture->Release();
  surface->Release();
  StopEngine(engine);
}
BENCHMARK(BM_QuadFrameEngine)->Unit(benchmark::kMicrosecond);

// What the engine's frame does, written straight in OpenGL: one program, one
// texture, one streamed buffer, alpha blending, into a framebuffer object.
void BM_QuadFrameHandWrittenGL(benchmark::State& state) {
  std::unique_ptr<platform::gpu::GlContext> context = platform::gpu::GlContext::Create(nullptr);
  if (context == nullptr || !context->MakeCurrent()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const GLuint vs = CompileGl(GL_VERTEX_SHADER, R"(#version 330 core
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aDiffuse;
layout(location = 2) in vec2 aTexCoord;
out vec4 vDiffuse;
out vec2 vTexCoord;
void main() {
  vec2 ndc = (aPosition.xy + 0.5) / vec2(800.0, 600.0) * 2.0 - 1.0;
  gl_Position = vec4(ndc, aPosition.z * 2.0 - 1.0, 1.0);
  vDiffuse = aDiffuse.bgra;
  vTexCoord = aTexCoord;
})");
  const GLuint fs = CompileGl(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec4 vDiffuse;
in vec2 vTexCoord;
uniform sampler2D uTexture;
layout(location = 0) out vec4 oColor;
void main() { oColor = texture(uTexture, vTexCoord) * vDiffuse; })");
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);

  GLuint target = 0, framebuffer = 0, texture = 0, vao = 0, vbo = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);

  ISurface* surface = PatternSurface(kTextureSide, kTextureSide);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSide, kTextureSide, 0, GL_BGRA, GL_UNSIGNED_BYTE,
               surface->GetPixelAddress(0, 0));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

  const std::vector<Vertex> vertices = QuadVertices();
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  const auto stride = static_cast<GLsizei>(sizeof(Vertex));
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex, diffuse)));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<void*>(offsetof(Vertex, u)));
  for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);

  glViewport(0, 0, kWidth, kHeight);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const auto frame = [&] {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STREAM_DRAW);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    glFinish();
  };
  state.counters["gl_calls"] = SteadyFrameGlCalls(frame);
  for (auto _ : state) frame();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error");

  glDeleteBuffers(1, &vbo);
  glDeleteVertexArrays(1, &vao);
  glDeleteTextures(1, &texture);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  surface->Release();
}
BENCHMARK(BM_QuadFrameHandWrittenGL)->Unit(benchmark::kMicrosecond);

}  // namespace
