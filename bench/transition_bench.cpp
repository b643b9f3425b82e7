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
// A row timed what its first iterations met. The benchmark stage's one pass runs a
// single iteration of anything slower than a millisecond: at 1280 x 720 that was the
// transition's first frame alone, 37-70 ms in software (its target's fresh pages)
// against a steady 0.25-13 ms, and 20-260 ms in Direct3D (the driver compiling the
// programs) against 3-7 ms; and a short run timed only the first progress steps
// (type 36: 0.23 ms there against 0.81 ms over the whole). Now each row runs the
// transition once untimed (counter "first_ms") and times two whole ones, whatever
// the minimum time: 2026-12-16, load 6-40, the stage's pass (0.001 s) against a pass
// of 1 s, row by row, software CPU time median 0.94x (tenth to ninetieth percentile
// 0.77-1.17x), Direct3D wall time median 0.86x (0.38-1.67x: llvmpipe's threads on a
// loaded machine).
#include <epoxy/gl.h>

#include <chrono>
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

// A row is a frame's mean over two whole transitions, whatever the minimum time asked:
// progress walks 0..1 in 16 steps, one frame a step, and a kind's frame at 0 can cost
// a quarter of one halfway.
constexpr int64_t kSweepFrames = 17;
constexpr int64_t kTimedFrames = 2 * kSweepFrames;
float StepProgress(int64_t frame) {
  return static_cast<float>(frame % kSweepFrames) / static_cast<float>(kSweepFrames - 1);
}

using Clock = std::chrono::steady_clock;

// The transition run once through before the timing, as counter "first_ms": its
// first frames pay what a later run of the same kind does not.
template <class Frame>
void FirstTransition(benchmark::State& state, Frame frame) {
  const auto started = Clock::now();
  for (int64_t step = 0; step < kSweepFrames; ++step) frame(step);
  state.counters["first_ms"] =
      std::chrono::duration<double, std::milli>(Clock::now() - started).count();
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
    // The first frame writes a target nothing has drawn into yet: its fresh pages cost
    // that frame 20-70 ms on this machine, where a game's main surface was drawn long
    // before.
    const auto frame = [&](int64_t step) {
      driver->Draw(target, StepProgress(step));
      benchmark::ClobberMemory();
    };
    FirstTransition(state, frame);
    for (int64_t step = 0; auto _ : state) frame(step++);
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
BENCHMARK(BM_SoftwareTransition)
    ->Apply(SoftwareTypes)
    ->Iterations(kTimedFrames)
    ->Unit(benchmark::kMicrosecond);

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
  const auto frame = [&](int64_t step) {
    scene.engine->BeginScene();
    driver->SetProgress(StepProgress(step));
    driver->Draw(scene.engine);
    scene.engine->EndScene();
    glFinish();
  };
  if (!ok || !scene.target->BeginRender()) {
    state.SkipWithError("the kind does not start");
  } else {
    // The first transition compiles in the driver the programs its phases draw with:
    // 20-260 ms on llvmpipe.
    FirstTransition(state, frame);
    for (int64_t step = 0; auto _ : state) frame(step++);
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
BENCHMARK(BM_DXTransition)->Apply(DXTypes)->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);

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
  const auto frame = [&](int64_t) {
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
  };
  if (!ok) {
    state.SkipWithError("engine objects failed");
  } else {
    // Timed as the transitions are, its program compiled before the timing.
    FirstTransition(state, frame);
    for (int64_t step = 0; auto _ : state) frame(step++);
    scene.target->EndRender();
  }
  buffer->Release();
  view->Release();
}
BENCHMARK(BM_DXFullScreenQuad)->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);

}  // namespace
