// 3D model loading. The corner-key lookup of the mesh build: a model load (POL read
// and mesh build) of a smooth terrain with 10k, 50k and 200k corners, hashed lookup
// beside the whole-table search (identical keys and corners, checked before timing;
// goal at 200k: 0.1x or less). Medians, Release, one shared core, hashed / linear:
// 10k 1.3 / 35 ms (0.04x), 50k 7.9 / 537 ms (0.015x), 200k 48 / 8421 ms (0.006x).
// Runs vary by up to 40%; reserving each mesh's triangles once took the hashed load
// at 10k from about 12 ms to 1 ms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine3d/model/pol_data.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/model/poly_mesh_build.h"
#include "tools/writers/pol_writer.h"

namespace {

using harroengine::CPolyData;
using harroengine::VertexKeyLookup;

// A square terrain of two triangles a cell and about `corners` corners; every
// vertex has one normal, so the corners around it share one key.
std::vector<uint8_t> TerrainPOL(int corners) {
  int cells = 1;
  while (6 * (cells + 1) * (cells + 1) <= corners) ++cells;
  const int side = cells + 1;
  tools::PolWriterMesh mesh;
  mesh.name = "ground";
  for (int z = 0; z < side; ++z) {
    for (int x = 0; x < side; ++x) {
      tools::PolWriterVertex v;
      v.x = static_cast<float>(x);
      v.y = static_cast<float>((x * 7 + z * 13) % 5);
      v.z = static_cast<float>(z);
      mesh.vertices.push_back(v);
      mesh.uv_blocks[0].push_back({0.5f, -0.5f});
    }
  }
  auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
    tools::PolWriterPolygon p;
    const uint32_t corner[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
      p.vertex[k] = corner[k];
      p.uv[0][k] = corner[k];
      p.normal[k][0] = static_cast<float>(corner[k] % 17) / 17.0f;
      p.normal[k][1] = 1.0f;
    }
    mesh.polygons.push_back(p);
  };
  for (int z = 0; z < cells; ++z) {
    for (int x = 0; x < cells; ++x) {
      const auto at = [&](int dx, int dz) {
        return static_cast<uint32_t>((z + dz) * side + x + dx);
      };
      add(at(0, 0), at(0, 1), at(1, 1));
      add(at(0, 0), at(1, 1), at(1, 0));
    }
  }
  tools::PolWriterModel model;
  model.materials.push_back({"ground", {}, 0, {}});
  model.meshes.push_back(mesh);
  return tools::WritePOL(model);
}

// One model load into a poly data of its own; false when it fails.
class Load {
 public:
  Load() : data_(new CPolyData("terrain", nullptr, nullptr)) {
    data_->Materials()[0] = std::make_unique<harroengine::CPolyMaterial>();
  }
  ~Load() { data_->Release(); }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;

  bool Run(const std::vector<uint8_t>& image, VertexKeyLookup lookup) {
    CPOLData pol;
    return pol.Read(image.data(), image.size()) &&
           harroengine::CPolyMeshBuilder(*data_, pol, lookup).BuildMeshes();
  }
  const CPolyData& Data() const { return *data_; }

 private:
  CPolyData* data_;
};

bool SameBuild(const CPolyData& a, const CPolyData& b) {
  const auto& ka = a.VertexKeys();
  const auto& kb = b.VertexKeys();
  if (ka.size() != kb.size() || std::memcmp(ka.data(), kb.data(), ka.size() * sizeof(ka[0])) != 0 ||
      a.Meshes().size() != b.Meshes().size()) {
    return false;
  }
  for (size_t m = 0; m < a.Meshes().size(); ++m) {
    const auto& ta = a.Meshes()[m]->triangles;
    const auto& tb = b.Meshes()[m]->triangles;
    if (ta.size() != tb.size()) return false;
    for (size_t t = 0; t < ta.size(); ++t) {
      for (int k = 0; k < 3; ++k) {
        if (ta[t].corners[k].vertex_key_index != tb[t].corners[k].vertex_key_index ||
            ta[t].corners[k].position_index != tb[t].corners[k].position_index) {
          return false;
        }
      }
    }
  }
  return true;
}

void SetCounters(benchmark::State& state, const CPolyData& data) {
  state.counters["corners"] = static_cast<double>(3 * data.Meshes()[0]->triangles.size());
  state.counters["keys"] = static_cast<double>(data.VertexKeys().size());
}

void ModelLoad(benchmark::State& state, VertexKeyLookup lookup) {
  const std::vector<uint8_t> image = TerrainPOL(static_cast<int>(state.range(0)));
  Load hashed;
  if (!hashed.Run(image, VertexKeyLookup::kHashed)) {
    state.SkipWithError("the model did not load");
    return;
  }
  SetCounters(state, hashed.Data());
  // The whole-table build takes seconds at 200k: its first timed load of each size
  // is the one checked against the hashed build, outside the timing.
  static std::set<int64_t> checked;
  for (auto _ : state) {
    Load load;
    benchmark::DoNotOptimize(load.Run(image, lookup));
    if (lookup == VertexKeyLookup::kLinear && checked.insert(state.range(0)).second) {
      state.PauseTiming();
      const bool same = SameBuild(hashed.Data(), load.Data());
      state.ResumeTiming();
      if (!same) {
        state.SkipWithError("the two lookups built different models");
        return;
      }
    }
  }
}

void BM_ModelLoad_HashedKeys(benchmark::State& state) {
  ModelLoad(state, VertexKeyLookup::kHashed);
}
void BM_ModelLoad_LinearKeys(benchmark::State& state) {
  ModelLoad(state, VertexKeyLookup::kLinear);
}

BENCHMARK(BM_ModelLoad_HashedKeys)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelLoad_LinearKeys)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
