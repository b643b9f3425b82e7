// Particle effects: a view's per-frame build of 1k, 10k and 50k billboards over 20
// emitters on the recording device, beside a plain loop that writes the same 54
// floats per billboard from precomputed positions and stable-sorts the same keys;
// and the ".3de" parse of about 1 MB beside a std::from_chars pass over its numbers.
// Allocations per build are counted (the "allocs" counter; 0 after warm-up).
//
// Figures (Release, GCC -O3, recording device, one pinned core; CPU time, medians
// of 15 runs):
//   build 1k 0.053 ms, plain 0.015 ms (3.4x: the per-frame fixed part of 20
//   emitters' tracks and the device's lock weigh most here); build 10k 0.46 ms,
//   plain 0.18 ms (2.5x); build 50k 2.4 ms, plain 1.1 ms (2.2x); spinning and
//   facing their movement 1k 0.084 ms (5.5x), 10k 0.80 ms (4.4x: two normalizes
//   and three sines and cosines a particle); allocations per build after warm-up:
//   0 (the recording device's own call log aside, counted as device_allocs).
//   Parse of 1 MB: 5.1-7.1 ms against 1.1-1.5 ms of from_chars (~4.7x).
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/base_engines.h"
#include "bench/temp_folder.h"
#include "common/interface.h"
#include "engine3d/particles/particle_effect_view.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/resource/texture_cache.h"
#include "formats/cg/decode_cg.h"
#include "graphics/device/graph_engine.h"
#include "graphics/device/graph_interfaces.h"
#include "graphics/surface/surface_factory.h"
#include "platform/files/path_resolver.h"
#include "platform/gpu/recording_device.h"
#include "platform/text.h"
#include "tools/writers/png_writer.h"

// The counting operator new below pairs with free(); GCC sees the library's own
// new/delete pairs inlined here and cannot tell they meet in this pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

std::atomic<uint64_t> gParticleBenchAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  gParticleBenchAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

constexpr int kEmitters = 20;

// 20 billboard emitters of four texture frames each, `total` particles in all, all
// alive at the frame drawn; spinning ones turn about all three axes over their life,
// each particle by its own angles, and face their movement.
std::string EffectText(int total, bool spinning = false) {
  const std::string spin =
      spinning ? " Ｘ軸自転角度 = 0, 90 Ｙ軸自転角度 = 30, -60 Ｚ軸自転角度 = 0, 360"
                 " 姿勢タイプ = 移動方向 子フレーム = 1000"
               : " 子フレーム = 0";
  std::string text;
  for (int e = 0; e < kEmitters; ++e) {
    text += "オブジェクト e" + std::to_string(e) +
            " = { 個数 = " + std::to_string(total / kEmitters) + spin +
            " テクスチャ = spark テクスチャアニメフレーム = 1 速度 = 5"
            " 生成位置タイプ = 球 生成距離 = 3 位置 = { 0, 0, 0, 0 }, { 30, " +
            std::to_string(e) + ", 0, 0 } }\n";
  }
  return platform::Utf8ToSjisLossy(text);
}

// An offscreen engine on the recording device with a texture cache over a game
// folder holding the spark frames. The surface factories and the CG decoder are the
// program's shared ones (bench/base_engines.h): the parts world holds them too.
class ParticleWorld {
 public:
  ParticleWorld() {
    const std::filesystem::path& folder = folder_.path();
    std::error_code ec;
    ok_ = folder_.ok() && std::filesystem::create_directory(folder / "fx", ec);
    previousBase_ = platform::Paths().BaseFolder();
    platform::Paths().SetBaseFolder(folder.string());
    const std::vector<uint8_t> rows(16 * 16 * 4, 0x80);
    for (const char* name : {"spark", "spark_01", "spark_02", "spark_03"}) {
      ok_ = ok_ && tools::WritePngFile((folder / "fx" / (std::string(name) + ".png")).string(), 16,
                                       16, rows.data(), true);
    }
    platform::gpu::SetAdapterFactory(
        static_cast<platform::gpu::AdapterFactory>(&platform::gpu::CreateRecordingAdapter));
    engine_ = new graphengine::CGraphEngine();
    engine_->SetWindow(graphengine::CGraphEngine::OffscreenWindow());
    engine_->CreateDevice();
    manager_ = std::make_unique<harroengine::CResourceManager>(
        nullptr, decodecg::QueryDecodeCG(decodecg::kDecodeCGGuid), &factory_, &debug_);
    if (folder_.ok()) manager_->Init(platform::PathResolver::ToEngineForm(folder.string()));
    cache_.SetResourceManager(manager_.get());
    manager_->SetTextureCache(&cache_);
  }
  ~ParticleWorld() {
    manager_.reset();
    engine_->Release();
    platform::gpu::SetAdapterFactory(nullptr);
    platform::Paths().SetBaseFolder(previousBase_);
  }

  // Whether the spark frames are in the game folder.
  bool ok() const { return ok_; }
  IGraphEngine* Engine() const { return engine_; }
  harroengine::CTextureCache* Cache() { return &cache_; }

 private:
  class AlwaysDebug final : public IDebugMode {
   public:
    bool IsDebugMode() override { return true; }
  };
  // First in, last out: the manager below decodes through these.
  benchsupport::BaseEngines engines_{{.graph = false, .decoder = true}};
  benchsupport::TempFolder folder_{"particle-bench"};
  bool ok_ = false;
  std::string previousBase_;
  graphengine::CGraphEngine* engine_ = nullptr;
  surfacefactory::CSurfaceFactory factory_{true};
  AlwaysDebug debug_;
  std::unique_ptr<harroengine::CResourceManager> manager_;
  harroengine::CTextureCache cache_;
};

void EffectViewBuild(benchmark::State& state, bool spinning) {
  const int total = static_cast<int>(state.range(0));
  ParticleWorld world;
  if (!world.ok()) return state.SkipWithError("the spark frames cannot be written");
  auto* effect = new harroengine::CParticleEffect("fx", "");
  const std::string text = EffectText(total, spinning);
  harroengine::CParticleEffect::Parse(reinterpret_cast<const uint8_t*>(text.data()), effect,
                                      static_cast<int32_t>(text.size()));
  harroengine::CStillEffectInstance instance;
  instance.effect = effect;
  auto* view = new harroengine::CParticleEffectView();
  view->SetTextureCache(world.Cache());
  if (!view->Load(effect, world.Engine()) || !view->CreateDeviceObjects(world.Engine()))
    state.SkipWithError("the view does not load");
  float frame = 40;
  const auto build = [&] {
    return view->Build(instance, frame, {0, 1, 0}, {1, 0, 0}, common::MatrixIdentity(),
                       common::MatrixIdentity(), world.Engine());
  };
  build();  // warm-up: the vertex buffer and the lists reach their size
  uint64_t allocations = 0;
  for (auto _ : state) {
    frame += 0.5f;
    if (spinning && frame > 900) frame = 40;  // every spinning particle stays alive
    const uint64_t before = gParticleBenchAllocations.load();
    if (!build()) state.SkipWithError("the build fails");
    allocations += gParticleBenchAllocations.load() - before;
  }
  // The recording device logs each Lock and Unlock; what that costs is counted
  // apart, so "allocs" is the view's own.
  IVertexBuffer* buffer = view->VertexBuffer();
  const uint64_t before = gParticleBenchAllocations.load();
  if (buffer != nullptr && buffer->Lock() != nullptr) buffer->Unlock();
  const uint64_t device = gParticleBenchAllocations.load() - before;
  const double iterations = static_cast<double>(state.iterations());
  state.counters["allocs"] =
      (static_cast<double>(allocations) - static_cast<double>(device) * iterations) / iterations;
  state.counters["device_allocs"] = static_cast<double>(device);
  state.counters["billboards"] = static_cast<double>(view->BillboardCount());
  view->Release();
  effect->Release();
}
void BM_EffectViewBuild(benchmark::State& state) {
  EffectViewBuild(state, false);
}
BENCHMARK(BM_EffectViewBuild)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
void BM_EffectViewBuildSpinning(benchmark::State& state) {
  EffectViewBuild(state, true);
}
BENCHMARK(BM_EffectViewBuildSpinning)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same 54 floats per billboard from positions computed beforehand, and a stable
// sort of the same (emitter, texture) keys: the floor the build is measured against.
void BM_PlainBillboardLoop(benchmark::State& state) {
  const int total = static_cast<int>(state.range(0));
  std::vector<float> positions(3 * static_cast<size_t>(total));
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<float>(i % 97) * 0.25f;
  struct Key {
    int32_t emitter;
    uint32_t texture;
    int32_t index;
  };
  std::vector<Key> keys(static_cast<size_t>(total));
  std::vector<float> out(54 * static_cast<size_t>(total));
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    for (int i = 0; i < total; ++i)
      keys[i] = {i / (total / kEmitters), static_cast<uint32_t>((i + frame) % 4) * 2654435761u, i};
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      return a.emitter != b.emitter ? a.emitter < b.emitter : a.texture < b.texture;
    });
    for (int i = 0; i < total; ++i) {
      const float* p = &positions[3 * static_cast<size_t>(keys[i].index)];
      float* v = &out[54 * static_cast<size_t>(i)];
      for (int k = 0; k < 6; ++k) {
        v[9 * k + 0] = p[0] + static_cast<float>(k & 1);
        v[9 * k + 1] = p[1] + static_cast<float>(k >> 1);
        v[9 * k + 2] = p[2];
        v[9 * k + 3] = 0;
        v[9 * k + 4] = 0;
        v[9 * k + 5] = -1;
        v[9 * k + 6] = 1;
        v[9 * k + 7] = static_cast<float>(k & 1);
        v[9 * k + 8] = static_cast<float>(k >> 1);
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainBillboardLoop)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// About 1 MB of effect text: written emitters with long key lists.
std::string MegabyteOfEffect() {
  auto* effect = new harroengine::CParticleEffect("fx", "");
  std::string text;
  for (int e = 0; e < 8; ++e) {
    text += "オブジェクト e" + std::to_string(e) + " = { 位置リスト = ";
    for (int k = 0; k < 1500; ++k) {
      if (k > 0) text += ", ";
      text += "{ " + std::to_string(k) + ", " + std::to_string(k * 0.125) + ", -1.5, " +
              std::to_string(k % 7) + ".25, 線形, 0.5, 12.75 }";
    }
    text += " アルファリスト = { 0, 1 }, { 30, 0.5 } }\n";
  }
  const std::string sjis = platform::Utf8ToSjisLossy(text);
  harroengine::CParticleEffect::Parse(reinterpret_cast<const uint8_t*>(sjis.data()), effect,
                                      static_cast<int32_t>(sjis.size()));
  std::vector<uint8_t> written;
  harroengine::CParticleEffect::Write(*effect, written);
  effect->Release();
  return std::string(written.begin(), written.end());
}

void BM_EffectParse(benchmark::State& state) {
  const std::string text = MegabyteOfEffect();
  for (auto _ : state) {
    auto* effect = new harroengine::CParticleEffect("fx", "");
    harroengine::CParticleEffect::Parse(reinterpret_cast<const uint8_t*>(text.data()), effect,
                                        static_cast<int32_t>(text.size()));
    benchmark::DoNotOptimize(effect->emitters.size());
    effect->Release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EffectParse)->Unit(benchmark::kMillisecond);

// Every number of the same text through std::from_chars, and nothing else.
void BM_EffectNumbersFromChars(benchmark::State& state) {
  const std::string text = MegabyteOfEffect();
  for (auto _ : state) {
    float sum = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      if ((*p >= '0' && *p <= '9') || *p == '-') {
        float value = 0;
        const auto result = std::from_chars(p, end, value);
        sum += value;
        p = result.ptr > p ? result.ptr : p + 1;
      } else {
        ++p;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_EffectNumbersFromChars)->Unit(benchmark::kMillisecond);

}  // namespace
