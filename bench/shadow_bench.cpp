// Shadows on the offscreen OpenGL device (llvmpipe headless).
// - A renderer frame of one lit 128 x 128-quad grid at 800 x 600, with shadow mode 1
//   (one shadow map of 1024 x 1024, the projection pass into a 400 x 300 frame, its
//   blur and the composite) against shadow mode 0 (the main pass alone).
// - The shadow frame's 3-tap separable blur of an 800 x 600 target against the same
//   two passes written straight in OpenGL.
// Measured 2026-12-14, Release, llvmpipe on the two timing cores (taskset -c 0,1),
// medians, wall time; the machine loaded, so the ratios move by sitting:
//   load   runs  frame, shadow mode 1 / mode 0   800 x 600 blur, engine / hand-written GL
//   ~25    3     37.2 / 10.7 ms = 3.5x           27.6 / 19.8 ms = 1.4x
//   ~20    3     19.6 /  7.4 ms = 2.6x           13.6 / 15.7 ms = 0.9x
//   ~19    5     30.0 /  9.2 ms = 3.3x           13.7 / 10.4 ms = 1.3x
//   ~10    3     18.4 /  6.1 ms = 3.0x           11.9 /  8.9 ms = 1.3x
// (goals 3x and 1.2x). The mode 1 frame's extra time, each step left out in turn
// (load ~20; 21.1 ms against 6.3): the 400 x 300 frame's blur about 5 ms, the
// projection pass 4, the shadow map 3, the composite 2. The blur's two passes cost
// more than their pixels: 400 x 300 takes over a third of 800 x 600's time.
// Later (load ~21, 3 runs each, old and new in turn), blur targets without depth
// surfaces: blur 20.1 / 14.6 = 1.38x and 14.9 / 10.5 = 1.41x before, 17.8 / 14.0 =
// 1.27x and 15.3 / 12.4 = 1.23x after; frame 2.95x and 3.45x before, 2.95x and 3.19x
// after. A profile of either blur puts over 90% of the time in llvmpipe's fragment
// code: the gap is per pixel, not per pass. Changed one at a time in the hand-written
// shader, the generated shader's tap loop over a constant array costs about 40% and
// its alpha-test tail (branches on a uniform, discard) about 20%.
// CPU below is the whole process's (llvmpipe's raster threads work off the main
// thread). Later still (load ~10-13, 6 rounds of 5 runs, old and new in turn), the
// filters' taps written out moved nothing measurable: blur 1.10-1.32x wall (CPU
// 1.12-1.17x), frame median 3.28x wall, 3.68x CPU (2.53-3.44x). Point filtering for
// the plain blur (its taps sit on texel centres) gave blur 0.50-0.73x and frame
// 2.99x, but the pass stays linear: a game's own filter may sample between texels.
// Later still (load ~9-15, 5 rounds of 3 runs, old and new in turn): frame 3.49x
// wall, 3.69x CPU. Where the mode 1 frame goes, by a profile of llvmpipe's
// generated code (each shader's code told apart by leaving the other steps out):
// the fragment work of the main pass, of the blur's two passes and of the composite
// take about 14% of the frame's CPU each, the projection pass 6%, the shadow map 3%;
// rasterising triangles 27%, the main thread's vertex and set-up work 12%. Each step
// with a glFinish after it (load ~10): shadow map 3.7-4.6 ms (its clear 1.2),
// projection 4.1-4.6 (its clear 0.3; leaving out either texture read of its shader
// moves nothing measurable: it pays per triangle), blur 4.2-4.9, composite 3.5-4.6,
// main pass 7.2-7.8. The blur and the composite are llvmpipe's bilinear reads (720 K
// and 480 K a frame). Reading the plain blur's first two taps at once, halfway
// between them (two reads for three), cut the blur's CPU by about 15% and the frame's
// by about 8%, but llvmpipe's 8-bit filter weights truncate the half: the bytes then
// miss the exact mean by one step.
// Later still (load ~2-6): this llvmpipe waits for every queued scene when a draw
// samples a texture that a queued scene renders into. In the hand-written blur the
// second pass's draw call blocks 3-6 ms (the first pass's raster time); sampling
// another texture there it takes 0.2-0.4 ms. The mode 1 frame holds four such reads
// (projection of the map, blur of the projection, blur of the blur, composite of the
// blur), so its steps run one after another, and the main thread's binning of the map
// and of the projection (about 1 and 1.5 ms) overlaps nothing; the main pass's
// binning overlaps the second blur. Share of the mode 1 frame's CPU by llvmpipe's
// generated code (each shader told apart by leaving steps out): blur 15%, composite
// 14%, main pass 14%, projection 7%, map 3%; in the blur and the composite about 40%
// sits on the gathers of the bilinear reads. No measurable change from: the main pass
// drawn before the projection (its binning then overlaps the map instead of the
// blur), the blur moved to just before the composite, the composite's colour from the
// texture factor instead of its vertices. Five runs of 3 (medians, old and new in
// turn): frame 2.6-3.2x wall, 3.4x CPU; blur 1.08-1.13x wall, 1.10-1.18x CPU.
// Later still, each step with a glFinish after it and the main thread's submit time
// told apart from the wait: shadow map 3.2 ms (submit 1.1, its clear 0.8), projection
// 3.3 (submit 1.2, its clear 0.2), blur 2.9, main pass 5.0 (submit 1.2; 5.6 in mode
// 0), composite 2.9 (submit 0.2). Each step is near its plain GL cost: the same
// 800 x 600 composite quad in plain GL (one bilinear read of a 400 x 300 texture,
// blend destination x (1 - source)) takes 2.0-2.3 ms, with or without a depth
// attachment or a clamp; the blur at the frame's 400 x 300 alone 2.2-2.35 ms against
// 1.9-2.0 in plain GL (1.16-1.20x, as at 800 x 600). Plain GL steps would take about
// 1.2 ms (8%) off the frame. Point filtering would save 1 ms of the composite but
// changes the picture; the composite drawn with the depth surface detached, or without
// its stage clamp, moved nothing measurable. A profile of the steady mode 1 frame: the two raster
// threads busy 63% and 76% of the time, the main thread 21% and blocked (not spinning) at the
// waits. The raster threads stand idle while the main thread bins the map and the projection: a
// draw reading the step before drains every queued scene first, so no order of the steps overlaps
// more than the main pass's binning. The ratio moves with the sitting more than mode 0 does: 2.58x
// wall (2.88x CPU), then minutes later 3.24x and 3.10x (3.65x and 3.69x CPU), mode 0 at 5.1-5.6 ms
// throughout.
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/gl_bench_support.h"
#include "bench/temp_folder.h"
#include "engine3d/core/engine_core.h"
#include "engine3d/core/renderer.h"
#include "engine3d/draw_instance.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "engine3d/shader/material_shader_set.h"
#include "engine3d/shader/screen_quad.h"
#include "engine3d/shader/shader_manager.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "platform/backend.h"
#include "platform/files/path_resolver.h"
#include "platform/gpu/gl_context.h"

namespace {

namespace fs = std::filesystem;
using benchsupport::CBenchOptions;
using benchsupport::CompileGl;
using benchsupport::StartEngine;
using benchsupport::StopEngine;

constexpr int32_t kViewWidth = 800;
constexpr int32_t kViewHeight = 600;
constexpr int32_t kGridQuads = 128;

// A game folder holding the reference shader sources for the run.
class ShadowBenchGame {
 public:
  ShadowBenchGame() {
    std::error_code ec;
    ready = folder_.ok() && fs::create_directory(folder_.path() / "Data", ec);
    if (ready) {
      fs::copy(fs::path(ZORNA_SOURCE_DIR) / "engine3d/shader/data/Shader",
               folder_.path() / "Data/Shader", fs::copy_options::recursive, ec);
      ready = !ec;
    }
    platform::SelectHeadless(true);
    platform::Paths().Reset();
    platform::Paths().SetBaseFolder(folder_.path().string());
  }
  ~ShadowBenchGame() { platform::Paths().Reset(); }
  ShadowBenchGame(const ShadowBenchGame&) = delete;
  ShadowBenchGame& operator=(const ShadowBenchGame&) = delete;

  bool ready = false;

 private:
  benchsupport::TempFolder folder_{"shadow-bench"};
};

// A wavy grid of quads with normals, drawn lit in pass 0, as a receiver in pass 5
// and as a caster into the shadow map.
class GridDraw final : public harroengine::CDrawInstance {
 public:
  bool Create(IGraphEngine* engine) {
    struct Vertex {
      float x, y, z, nx, ny, nz;
    };
    std::vector<Vertex> vertices;
    for (int32_t j = 0; j <= kGridQuads; ++j) {
      for (int32_t i = 0; i <= kGridQuads; ++i) {
        const float x = static_cast<float>(i - kGridQuads / 2) * 0.25f;
        const float z = static_cast<float>(j - kGridQuads / 2) * 0.25f;
        vertices.push_back({x, ((i / 8 + j / 8) % 2) * 1.5f, z, 0, 1, 0});
      }
    }
    std::vector<uint16_t> indices;
    for (int32_t j = 0; j < kGridQuads; ++j) {
      for (int32_t i = 0; i < kGridQuads; ++i) {
        const auto a = static_cast<uint16_t>(j * (kGridQuads + 1) + i);
        const auto b = static_cast<uint16_t>(a + kGridQuads + 1);
        indices.insert(indices.end(), {a, static_cast<uint16_t>(a + 1), b, b,
                                       static_cast<uint16_t>(a + 1), static_cast<uint16_t>(b + 1)});
      }
    }
    const int32_t elements[] = {graphengine::kElementPosition, graphengine::kElementNormal};
    vertexBuffer_ = engine->CreateVertexBuffer();
    indexBuffer_ = engine->CreateIndexBuffer();
    if (!vertexBuffer_->Create(static_cast<int32_t>(vertices.size()), elements, 2, false) ||
        !indexBuffer_->Create(static_cast<int32_t>(indices.size()), false)) {
      return false;
    }
    std::memcpy(vertexBuffer_->Lock(), vertices.data(), vertices.size() * sizeof(Vertex));
    std::memcpy(indexBuffer_->Lock(), indices.data(), indices.size() * sizeof(uint16_t));
    return vertexBuffer_->Unlock() && indexBuffer_->Unlock();
  }
  ~GridDraw() override {
    if (vertexBuffer_ != nullptr) vertexBuffer_->Release();
    if (indexBuffer_ != nullptr) indexBuffer_->Release();
  }

  bool Draw(int32_t pass, harroengine::CDrawContext* context, IGraphEngine* engine) override {
    if (pass != 0 && pass != 5) return true;
    engine->SetZEnable(true);
    engine->SetZWriteEnable(true);
    harroengine::CDrawParam param;
    param.noLighting = pass == 5;
    harroengine::CShaderSet* shaders = context->renderConfig.shaderSet.get();
    const bool begun = pass == 5 ? shaders->BeginShadowMap(true, false, param, *context)
                                 : harroengine::BeginInstanceShader(*context, param);
    return begun && DrawTriangles();
  }
  float GetDepth() override { return 0.0f; }

  bool DrawTriangles() {
    return indexBuffer_->Bind() && vertexBuffer_->Bind() &&
           vertexBuffer_->DrawIndexedTriangleList(0, 0, vertexBuffer_->GetVertexCount(), 0,
                                                  indexBuffer_->GetCount() / 3);
  }

 private:
  IVertexBuffer* vertexBuffer_ = nullptr;
  IIndexBuffer* indexBuffer_ = nullptr;
};

class GridObject final : public harroengine::CViewObject {
 public:
  explicit GridObject(GridDraw& draw) : draw_(draw) {}
  bool Fits(const harroengine::CInstance&, const harroengine::ViewSettings&) override {
    return true;
  }
  bool IsLoading() override { return false; }
  bool Finish(IGraphEngine*) override { return true; }
  bool Build(harroengine::CInstance&, const harroengine::ViewFrame&, IGraphEngine*) override {
    return true;
  }
  void CollectDrawInstances(std::vector<harroengine::CDrawInstance*>& out) override {
    out.push_back(&draw_);
  }
  bool GetShadowBound(harroengine::ShadowBound& bound) override {
    bound = {{0, 0, 0}, 23.0f};
    return true;
  }
  bool DrawShadowMap(IGraphEngine*, harroengine::IShadowMapSplit& split, int32_t) override {
    return split.BeginInstance(common::MatrixIdentity(), false, nullptr, nullptr) &&
           draw_.DrawTriangles();
  }

 private:
  GridDraw& draw_;
};

class GridMaker final : public harroengine::IViewObjectMaker {
 public:
  explicit GridMaker(GridDraw& draw) : draw_(draw) {}
  std::unique_ptr<harroengine::CViewObject> Make(harroengine::CInstance&,
                                                 const harroengine::ViewSettings&,
                                                 const harroengine::ViewObjectSources&,
                                                 IGraphEngine*) override {
    return std::make_unique<GridObject>(draw_);
  }

 private:
  GridDraw& draw_;
};

// Arg: the scene's shadow mode (0: the main pass alone).
void BM_ShadowRendererFrame(benchmark::State& state) {
  ShadowBenchGame game;
  if (!game.ready) return state.SkipWithError("the game folder of the shaders cannot be made");
  CBenchOptions options;
  graphengine::CGraphEngine* engine = StartEngine(options);
  if (engine == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  {
    GridDraw grid;
    GridMaker maker(grid);
    harroengine::CScene scene;
    scene.Reset();
    scene.viewport = {0, 0, kViewWidth, kViewHeight};
    scene.projection.Set(kViewWidth, kViewHeight, 1.0f, 100.0f, 45.0f);
    scene.camera.position = {0.0f, 12.0f, -30.0f};
    scene.camera.pitch = 340.0f;  // looking down
    scene.renderMode = 2;
    scene.shadowMode = static_cast<int32_t>(state.range(0));
    scene.shadowLightDirection = {0.4f, -1.0f, 0.3f};
    auto* instance = new harroengine::CInstance(&scene.instances);
    instance->type = harroengine::kInstanceStaticModel;
    instance->name = "grid";
    scene.instances.push_back(instance);
    surfacefactory::CSurfaceFactory factory(true);
    harroengine::CResourceManager resources(nullptr, nullptr, &factory, nullptr);
    harroengine::CRenderer renderer(&maker);
    renderer.SetThreadLoadingMode(false);
    renderer.SetResourceManager(&resources);
    IRenderTexture* target = engine->CreateRenderTexture();
    const bool made =
        grid.Create(engine) && renderer.Init(engine, &scene) &&
        target->Create(kViewWidth, kViewHeight, 1, graphengine::kFormatKindA8R8G8B8, 0, true);
    const auto frame = [&] {
      bool drawn = target->BeginRender() && renderer.Build(16) && engine->BeginScene() &&
                   engine->ClearTargetAndZ(0xFF000000u, 1.0f) && renderer.Draw();
      drawn = engine->EndScene() && drawn;
      drawn = target->EndRender() && drawn;
      glFinish();
      return drawn;
    };
    // Two frames before the timing: the driver still compiles programs in the second.
    if (!made || !frame() || !frame()) {
      state.SkipWithError("the frame failed");
    } else {
      for (auto _ : state) {
        if (!frame()) state.SkipWithError("the frame failed");
      }
      state.counters["shadows"] = renderer.ShadowsActive() ? 1 : 0;
    }
    renderer.ReleaseDeviceObjects();
    target->Release();
  }
  StopEngine(engine);
}
BENCHMARK(BM_ShadowRendererFrame)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// ---- The shadow frame's blur ----------------------------------------------------------

void BM_ShadowBlurEngine(benchmark::State& state) {
  ShadowBenchGame game;
  if (!game.ready) return state.SkipWithError("the game folder of the shaders cannot be made");
  CBenchOptions options;
  graphengine::CGraphEngine* engine = StartEngine(options);
  if (engine == nullptr) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  {
    harroengine::CShaderManager manager(engine);
    harroengine::CBlurBuffer blur;
    blur.SetShaderManager(&manager);
    IRenderTexture* source = engine->CreateRenderTexture();
    const bool made =
        manager.Open() && blur.Create(kViewWidth, kViewHeight, 3, 0, engine, false) &&
        source->Create(kViewWidth, kViewHeight, 1, graphengine::kFormatKindA8R8G8B8, 0, false);
    const auto frame = [&] {
      const bool blurred = engine->BeginScene() &&
                           blur.Apply(engine, source, kViewWidth, kViewHeight) &&
                           engine->EndScene();
      glFinish();
      return blurred;
    };
    if (!made || !frame()) {
      state.SkipWithError("the blur failed");
    } else {
      for (auto _ : state) frame();
    }
    source->Release();
  }
  StopEngine(engine);
}
BENCHMARK(BM_ShadowBlurEngine)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The same two passes in plain OpenGL: a source texture blurred across into one
// framebuffer, that one blurred down into another, three equal taps each.
void BM_ShadowBlurHandWrittenGL(benchmark::State& state) {
  std::unique_ptr<platform::gpu::GlContext> context = platform::gpu::GlContext::Create(nullptr);
  if (context == nullptr || !context->MakeCurrent()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  const GLuint vs = CompileGl(GL_VERTEX_SHADER, R"(#version 330 core
out vec2 vTexCoord;
void main() {
  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  vTexCoord = corner;
  gl_Position = vec4(corner * 2.0 - 1.0, 0.5, 1.0);
})");
  const GLuint fs = CompileGl(GL_FRAGMENT_SHADER, R"(#version 330 core
in vec2 vTexCoord;
uniform sampler2D uSource;
uniform vec2 uStep;
layout(location = 0) out vec4 oColor;
void main() {
  oColor = (texture(uSource, vTexCoord - uStep) + texture(uSource, vTexCoord) +
            texture(uSource, vTexCoord + uStep)) / 3.0;
})");
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);

  GLuint textures[3] = {};
  GLuint framebuffers[2] = {};
  glGenTextures(3, textures);
  glGenFramebuffers(2, framebuffers);
  for (int i = 0; i < 3; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures[i]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kViewWidth, kViewHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (i == 0) continue;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i - 1]);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
  }
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glViewport(0, 0, kViewWidth, kViewHeight);
  glUseProgram(program);
  glUniform1i(glGetUniformLocation(program, "uSource"), 0);
  const GLint step = glGetUniformLocation(program, "uStep");
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  const auto frame = [&] {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glUniform2f(step, 1.0f / kViewWidth, 0.0f);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
    glBindTexture(GL_TEXTURE_2D, textures[1]);
    glUniform2f(step, 0.0f, 1.0f / kViewHeight);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glFinish();
  };
  frame();
  for (auto _ : state) frame();
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("OpenGL error");
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(2, framebuffers);
  glDeleteTextures(3, textures);
  glDeleteProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
}
BENCHMARK(BM_ShadowBlurHandWrittenGL)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
