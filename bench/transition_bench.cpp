// One frame of every screen transition beside the plain work it is held against:
// software types at 800 x 600 and 1280 x 720 against memcpy of one frame (the goal
// is 60 frames a second at 800 x 600 on one core, 16.7 ms), Direct3D types on the
// offscreen OpenGL device against one textured full-screen quad.
// Measured 2026-12-13, Release, this CI machine kind under load ~10 (medians noisy):
// memcpy of a frame 133 us at 800 x 600, 263 us at 1280 x 720. Every software type
// stays far under 16.7 ms at 800 x 600: median 4.5x memcpy; the slowest are the
// blurs (CrossFadeBlur 5.0 ms = 38x, 13.5 ms = 51x at 1280 x 720; FadeOutBlur
// 4.9 ms), PixelExplosion 4.9 ms, PixelFall 4.0 ms, LineBlur 3.8 ms. On llvmpipe
// the quad takes 1.24 ms; the Direct3D types 1.8x (CrossFadeLR) to 18x (the
// CrossFadeUneuneY row strips), median 2.9x.
// The driver and the kinds make their surfaces at Init and Begin only, so a frame
// takes no fresh pages: 2026-12-15, types 7, 15, 25 and 36 at 1280 x 720 ran with the
// same minor page faults and instructions per frame whether surfaces were zeroed by
// calloc or by a pass after new; their medians over three rounds of nine moved 1.3x
// either way with the machine's load.
#include <epoxy/gl.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "graphics/device/graph_engine.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"
#include "graphics/transition/transition.h"

namespace {

struct Size {
  int32_t width, height;
};
constexpr Size kSizes[] = {{800, 600}, {1280, 720}};

template <class T>
void ReleaseAll(T*& p) {
  common::SafeRelease(p);
}

void Pattern(ISurface* s, uint32_t seed) {
  for (int32_t y = 0; y < s->GetHeight(); ++y) {
    uint8_t* p = s->GetPixelAddress(0, y);
    for (int32_t x = 0; x < s->GetWidth() * 4; ++x) {
      p[x] = static_cast<uint8_t>(x * 7 + y * 13 + seed);
    }
  }
}

// Progress walks 0..1 in 64 steps, so every kind's cost over a run is averaged.
float StepProgress(int64_t frame) {
  return static_cast<float>(frame % 65) / 64.0f;
}

void BM_SoftwareTransition(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const Size size = kSizes[state.range(1)];
  const benchsupport::BaseEngines engines;
  graph::GetGraph()->Init();
  auto* driver = static_cast<IViewTransition*>(
      viewtrans::CreateViewTransition(viewtrans::kViewTransitionGuid));
  ISurface* target = surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid)
                         ->CreatePixelOnly(size.width, size.height, 32);
  if (!driver->Init(size.width, size.height) || !driver->Begin(type)) {
    state.SkipWithError("no kind for this type");
  } else {
    Pattern(driver->GetPreviousViewSurface(), 1);
    Pattern(driver->GetCurrentViewSurface(), 101);
    int64_t frame = 0;
    for (auto _ : state) {
      driver->Draw(target, StepProgress(frame++));
      benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
    driver->End();
  }
  target->Release();
  driver->Release();
}

void SoftwareTypes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"type", "size"});
  for (int64_t size = 0; size < 2; ++size) {
    for (int64_t type = viewtrans::kFirstType; type <= viewtrans::kLastType; ++type) {
      b->Args({type, size});
    }
  }
}
BENCHMARK(BM_SoftwareTransition)->Apply(SoftwareTypes)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpy(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  const size_t bytes = static_cast<size_t>(size.width) * size.height * 4;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * size.width * size.height);
}
BENCHMARK(BM_FrameMemcpy)->ArgName("size")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- Direct3D kinds on the offscreen device

class CBenchOptions final : public IDXOption {
 public:
  bool Set(int32_t option, int32_t) override { return option == 0 || option == 1; }
  bool Get(int32_t option, int32_t* value) override {
    if (option != 0 && option != 1) return false;
    *value = 0;
    return true;
  }
};

constexpr Size kDeviceSize = {800, 600};

// The engine, a frame target and the two view textures, filled once.
struct DeviceScene {
  const benchsupport::BaseEngines engines{{.graph = false}};
  CBenchOptions options;
  graphengine::CGraphEngine* engine = nullptr;
  IRenderTexture* target = nullptr;

  bool Start() {
    engine = new graphengine::CGraphEngine();
    engine->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    engine->SetDXOption(&options);
    if (!engine->CreateDevice()) return false;
    target = engine->CreateRenderTexture();
    return target->Create(kDeviceSize.width, kDeviceSize.height, 1,
                          graphengine::kFormatKindA8R8G8B8, 0, false);
  }
  ~DeviceScene() {
    ReleaseAll(target);
    if (engine != nullptr) {
      engine->PurgeUnusedObjects();
      engine->ReleaseDirect3D();
      engine->Release();
    }
  }
};

void BM_DXTransition(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  DeviceScene scene;
  if (!scene.Start()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  auto* driver = static_cast<IViewTransitionD3D9*>(
      viewtrans::CreateViewTransition(viewtrans::kViewTransitionD3D9Guid));
  bool ok =
      driver->Init(scene.engine, kDeviceSize.width, kDeviceSize.height, 0) && driver->Begin(type);
  // Both views captured once as a cleared texture: the kinds' cost is the drawing.
  ok = ok && driver->BeginPreviousViewCapture(scene.engine) && driver->EndPreviousViewCapture() &&
       driver->BeginCurrentViewCapture(scene.engine) && driver->EndCurrentViewCapture();
  if (!ok || !scene.target->BeginRender()) {
    state.SkipWithError("the kind does not start");
  } else {
    int64_t frame = 0;
    for (auto _ : state) {
      scene.engine->BeginScene();
      driver->SetProgress(StepProgress(frame++));
      driver->Draw(scene.engine);
      scene.engine->EndScene();
      glFinish();
    }
    scene.target->EndRender();
  }
  driver->Release();
}
// Every type the Direct3D family has a kind for.
void DXTypes(benchmark::internal::Benchmark* b) {
  b->ArgName("type");
  for (int32_t type = viewtrans::kFirstType; type <= viewtrans::kLastType; ++type)
    if (type != viewtrans::kTypeWithoutDXKind) b->Arg(type);
}
BENCHMARK(BM_DXTransition)->Apply(DXTypes)->Unit(benchmark::kMicrosecond);

// The plain reference: clear and one textured full-screen quad.
void BM_DXFullScreenQuad(benchmark::State& state) {
  DeviceScene scene;
  if (!scene.Start()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
  };
  const float x1 = kDeviceSize.width - 0.5f, y1 = kDeviceSize.height - 0.5f;
  const Vertex vertices[] = {{-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                             {x1, -0.5f, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                             {-0.5f, y1, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                             {x1, y1, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  const int32_t elements[] = {graphengine::kElementPositionRhw, graphengine::kElementDiffuse,
                              graphengine::kElementTexCoord0};
  IRenderTexture* view = scene.engine->CreateRenderTexture();
  IVertexBuffer* buffer = scene.engine->CreateVertexBuffer();
  void* bytes = nullptr;
  bool ok = view->Create(kDeviceSize.width, kDeviceSize.height, 1, graphengine::kFormatKindA8R8G8B8,
                         0, true) &&
            buffer->Create(4, elements, 3, false) && (bytes = buffer->Lock()) != nullptr;
  if (ok) {
    std::memcpy(bytes, vertices, sizeof vertices);
    ok = buffer->Unlock() && scene.target->BeginRender();
  }
  if (!ok) {
    state.SkipWithError("engine objects failed");
  } else {
    for (auto _ : state) {
      scene.engine->BeginScene();
      scene.engine->ClearTargetAndZ(0xFF000000u, 1.0f);
      scene.engine->ResetRenderStates();
      scene.engine->SetCullMode(0);
      scene.engine->SetColorOp(0, 1);
      scene.engine->SetBlendMode(0);
      view->SetToStage(0);
      buffer->Bind();
      buffer->DrawTriangleStrip();
      scene.engine->EndScene();
      glFinish();
    }
    scene.target->EndRender();
  }
  buffer->Release();
  view->Release();
}
BENCHMARK(BM_DXFullScreenQuad)->Unit(benchmark::kMicrosecond);

}  // namespace
