// The surface factories, the graph and the CG decoder a benchmark draws with: made
// when missing and destroyed at the end only when made here. All benchmarks run in
// one program, and the parts world (bench/parts_bench_world.h) is made once for it:
// a benchmark that replaced or destroyed these would leave that world's engines
// holding dead ones.
#pragma once

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/surface.h"
#include "formats/cg/decode_cg.h"
#include "graphics/graph/graph.h"
#include "graphics/surface/surface_factory.h"

namespace benchsupport {

struct EngineSet {
  bool graph = true;
  bool decoder = false;
};

class BaseEngines {
 public:
  explicit BaseEngines(EngineSet set = {}) {
    if (surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid) == nullptr)
      madeFactories_ = surfacefactory::CreateSurfaceFactories();
    if (set.graph && graph::GetGraph() == nullptr) madeGraph_ = graph::CreateGraph();
    if (set.decoder && !DecoderExists()) {
      madeDecoder_ = decodecg::CreateDecodeCG(
          surfacefactory::GetSurfaceFactory(common::kPlainSurfaceFactoryGuid),
          surfacefactory::GetSurfaceFactory(common::kLockedSurfaceFactoryGuid));
    }
  }
  ~BaseEngines() {
    if (madeDecoder_) decodecg::DestroyDecodeCG();
    if (madeGraph_) graph::DestroyGraph();
    if (madeFactories_) surfacefactory::DestroySurfaceFactories();
  }
  // The query adds a reference; it is given back at once.
  static bool DecoderExists() {
    IDecodeCG2* decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
    if (decoder == nullptr) return false;
    decoder->Release();
    return true;
  }
  BaseEngines(const BaseEngines&) = delete;
  BaseEngines& operator=(const BaseEngines&) = delete;

 private:
  bool madeFactories_ = false;
  bool madeGraph_ = false;
  bool madeDecoder_ = false;
};

// Each of `state`'s iterations decodes `file` through the CG decoder, as a game asks for
// a picture, and gives the surface back.
inline void DecodeEachIteration(benchmark::State& state, const std::vector<uint8_t>& file) {
  const BaseEngines engines({.graph = false, .decoder = true});
  IDecodeCG2* decoder = decodecg::QueryDecodeCG(decodecg::kDecodeCG2Guid);
  for (auto _ : state) {
    ICGSurface* surface = decoder->Decode(file.data(), static_cast<int32_t>(file.size()));
    if (surface == nullptr) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(surface->GetPixelAddress(0, 0));
    surface->Release();
  }
  decoder->Release();
}

}  // namespace benchsupport
