// Scene instances. (1) The model build of 100 skinned instances, 31 bones each, a
// looping 60-frame motion (one UpdateAllInstances per iteration), beside the same
// poses and matrix products written with glm (slerped keys, local T·R, parent
// chain); goal within 1.5x. (2) 20 model loads through the real resource manager
// and its packed archive, as 20 threaded loads beside one after another; goal
// within 1.1x of the sequential time.
// Medians of 5, Release, taskset -c 0,1 on a busy shared machine: (1) 172-206 us
// beside 201-217 us, 0.9x to 1.0x. (2) 174-298 ms in sequence; on threads, with a
// thread per load, 259-514 ms (0.9x to 2.3x, median 1.3x: each load began on a
// fresh malloc arena and paid its page faults again); with the long-lived loader
// workers 232-353 ms, 1.0x to 1.4x, median 1.25x. With the manager and archive
// locked only to look up (loads of different models decode side by side), on a
// machine whose every core was busy (the runs got 0.5-0.9 of a core): 249-467 ms
// in sequence, 298-724 ms on threads, 1.2x to 2.4x, median 1.3x; per load the
// threads cost about a third more processor time, mostly page faults of the
// workers' own malloc arenas (one arena: as many faults as in sequence). With the
// mesh build's single part taking its triangle list instead of a copy, side by side
// with the copying build (3 sittings, medians of 5, 8-12 load average): 139-232 ms in
// sequence, 89-113 ms on threads (0.4x to 0.8x), against 1.0x to 1.9x before. The
// threads still spend more processor time (about 1.6x, twice the page faults).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/temp_folder.h"
#include "bench/warm_up.h"
#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/resource/resource_manager.h"
#include "engine3d/scene/instance.h"
#include "platform/files/path_resolver.h"
#include "tools/writers/eqx_writer.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace {

using harroengine::CInstance;

constexpr int kBones = 31;
constexpr int kFrames = 60;
constexpr int kInstances = 100;

int Parent(int bone) {
  return bone == 0 ? -1 : (bone - 1) / 2;
}

tools::PolWriterModel TreeModel() {
  tools::PolWriterModel model;
  for (int b = 0; b < kBones; ++b) {
    model.bones.push_back({"b" + std::to_string(b), static_cast<uint32_t>(b + 1),
                           b == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(Parent(b) + 1), 10.0f, 0.0f,
                           0.0f});
  }
  return model;
}

tools::MotWriterImage TreeMotion() {
  std::mt19937 random(56);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  tools::MotWriterImage image;
  for (int b = 0; b < kBones; ++b) {
    tools::MotWriterBone bone{"b" + std::to_string(b), b + 1, Parent(b) + 1, {}};
    if (b == 0) bone.parent = -1;
    for (int f = 0; f < kFrames; ++f) {
      glm::vec4 q = glm::normalize(glm::vec4(unit(random), unit(random), unit(random), 2.0f));
      bone.keys.push_back({unit(random) * 10, 10, 0, q.x, q.y, q.z, q.w});
    }
    image.bones.push_back(bone);
  }
  return image;
}

// Files in memory, as the engine would read them.
class MemorySource final : public harroengine::IInstanceResources {
 public:
  harroengine::CPolyData* LoadPolyData(std::string_view name) override {
    auto* data = new harroengine::CPolyData(name, nullptr, nullptr);
    const std::string file = harroengine::MakePolFileName(name);
    if (!data->Load({files[file], {}, file, nullptr, nullptr})) {
      data->Release();
      return nullptr;
    }
    return data;
  }
  harroengine::CMotionData* LoadMotionData(std::string_view folder,
                                           std::string_view motion) override {
    auto* data = new harroengine::CMotionData();
    data->LoadFromMemory(files[harroengine::MakeMotionFileName(folder, motion)], {});
    return data;
  }
  harroengine::CLightParamList* LoadLightParamList(std::string_view) override { return nullptr; }
  bool ReadData(std::string_view, std::vector<uint8_t>&) override { return false; }
  std::string DataFolder() override { return {}; }
  bool Exists(std::string_view name) override { return files.count(std::string(name)) != 0; }
  harroengine::CResourceManager* Manager() override { return nullptr; }

  std::map<std::string, std::vector<uint8_t>> files;
};

void BM_BuildModel(benchmark::State& state) {
  MemorySource source;
  source.files[harroengine::MakePolFileName("tree")] = tools::WritePOL(TreeModel());
  source.files[harroengine::MakeMotionFileName("tree", "walk")] = tools::WriteMot(TreeMotion());
  std::vector<CInstance*> list;
  for (int n = 0; n < kInstances; ++n) {
    CInstance& i = *list[harroengine::AddNewInstance(list, &source, false)];
    i.SetType(harroengine::kInstanceSkinnedModel);
    if (!i.Load("tree") || !i.LoadMotion("walk")) state.SkipWithError("load failed");
    i.motionTimer = {harroengine::MotionTimer::kLoop, n * 0.37f, 0, kFrames - 1, 0, kFrames - 1};
  }
  // The first frame makes every instance's bone matrices.
  benchsupport::WarmUp([&list] { harroengine::UpdateAllInstances(list, 16); });
  for (auto _ : state) {
    harroengine::UpdateAllInstances(list, 16);
    benchmark::DoNotOptimize(list[0]->boneMatrices.data());
  }
  harroengine::ReleaseEveryInstance(list);
}
BENCHMARK(BM_BuildModel)->Unit(benchmark::kMicrosecond);

void BM_BuildModelGlm(benchmark::State& state) {
  const tools::MotWriterImage motion = TreeMotion();
  std::vector<std::vector<glm::quat>> rotations(kBones);
  std::vector<std::vector<glm::vec3>> translations(kBones);
  for (int b = 0; b < kBones; ++b) {
    for (const tools::MotWriterKey& k : motion.bones[b].keys) {
      rotations[b].push_back(glm::quat(k.qw, k.qx, k.qy, k.qz));
      translations[b].push_back(glm::vec3(k.tx, k.ty, k.tz) * 0.0254f);
    }
  }
  std::vector<float> frames(kInstances);
  for (int n = 0; n < kInstances; ++n) frames[n] = n * 0.37f;
  std::vector<std::vector<glm::mat4>> matrices(kInstances, std::vector<glm::mat4>(kBones));
  for (auto _ : state) {
    for (int n = 0; n < kInstances; ++n) {
      float& frame = frames[n];
      frame += 16 * 30.0f / 1000.0f;
      if (frame > kFrames - 1) frame -= kFrames - 1;
      const int i = static_cast<int>(frame);
      const int j = std::min(i + 1, kFrames - 1);
      const float t = frame - i;
      for (int b = 0; b < kBones; ++b) {
        const glm::quat r = glm::slerp(rotations[b][i], rotations[b][j], t);
        const glm::vec3 p = glm::mix(translations[b][i], translations[b][j], t);
        const glm::mat4 local = glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(r);
        matrices[n][b] = b == 0 ? local : matrices[n][Parent(b)] * local;
      }
    }
    benchmark::DoNotOptimize(matrices[0].data());
  }
}
BENCHMARK(BM_BuildModelGlm)->Unit(benchmark::kMicrosecond);

// A model of about 6k triangles, so a load is mostly parsing and mesh build.
std::vector<uint8_t> GridPOL() {
  constexpr int kSide = 56;
  tools::PolWriterMesh mesh;
  mesh.name = "ground";
  for (int z = 0; z <= kSide; ++z) {
    for (int x = 0; x <= kSide; ++x) {
      tools::PolWriterVertex v;
      v.x = static_cast<float>(x);
      v.y = static_cast<float>((x * 7 + z * 13) % 5);
      v.z = static_cast<float>(z);
      mesh.vertices.push_back(v);
      mesh.uv_blocks[0].push_back({0.5f, -0.5f});
    }
  }
  for (int z = 0; z < kSide; ++z) {
    for (int x = 0; x < kSide; ++x) {
      const uint32_t a = z * (kSide + 1) + x;
      for (const auto& tri : {std::array<uint32_t, 3>{a, a + kSide + 1, a + kSide + 2},
                              std::array<uint32_t, 3>{a, a + kSide + 2, a + 1}}) {
        tools::PolWriterPolygon p;
        for (int k = 0; k < 3; ++k) {
          p.vertex[k] = p.uv[0][k] = tri[k];
          p.normal[k][1] = 1.0f;
        }
        mesh.polygons.push_back(p);
      }
    }
  }
  tools::PolWriterModel model;
  model.materials.push_back({"ground", {}, 0, {}});
  model.meshes.push_back(mesh);
  return tools::WritePOL(model);
}

// A game folder holding 20 models in its packed archive, and a resource manager
// on it that makes real poly data.
class ArchiveWorld {
 public:
  ArchiveWorld() {
    const std::filesystem::path& folder = folder_.path();
    std::error_code ec;
    std::vector<tools::EqxWriterEntry> entries;
    const std::vector<uint8_t> pol = GridPOL();
    for (int n = 0; n < 20; ++n) entries.push_back({harroengine::MakePolFileName(Name(n)), pol});
    written =
        folder_.ok() && std::filesystem::create_directory(folder / "Data", ec) &&
        benchsupport::WriteFixture(folder / "Data" / "3DData.red", tools::WriteEQX(entries, 1));
    platform::Paths().SetBaseFolder(folder.string());
    manager.SetPolyDataMaker(&harroengine::MakePolyData);
    ok = written && manager.Init(platform::PathResolver::ToEngineForm(folder.string()) + "\\");
  }
  static std::string Name(int n) { return "m\\model" + std::to_string(n); }

  benchsupport::TempFolder folder_{"instance-bench"};
  bool written = false;
  harroengine::CResourceManager manager{nullptr, nullptr, nullptr, nullptr};
  harroengine::CResourceManagerSource source{&manager};
  bool ok = false;
};

void LoadTwenty(benchmark::State& state, bool threaded) {
  ArchiveWorld world;
  if (!world.written) {
    state.SkipWithError("the archive cannot be written");
  } else if (!world.ok) {
    state.SkipWithError("archive not opened");
  }
  const auto load = [&] {
    std::vector<CInstance*> list;
    for (int n = 0; n < 20; ++n) {
      CInstance& i = *list[harroengine::AddNewInstance(list, &world.source, threaded)];
      i.SetType(harroengine::kInstanceStaticModel);
      i.Load(ArchiveWorld::Name(n));
    }
    // Polled as a game polls, once a frame (here every millisecond).
    while (harroengine::IsAnyInstanceLoading(list)) {
      harroengine::UpdateAllInstances(list, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return list;
  };
  const auto drop = [&world](std::vector<CInstance*>& list) {
    harroengine::ReleaseEveryInstance(list);
    world.manager.ClearCache();
  };
  // The first loads find the archive's pages cold and (threaded) start the loader
  // threads.
  if (world.ok) {
    benchsupport::WarmUp([&] {
      std::vector<CInstance*> list = load();
      drop(list);
    });
  }
  for (auto _ : state) {
    std::vector<CInstance*> list = load();
    if (list[19]->polyData == nullptr) state.SkipWithError("model not loaded");
    state.PauseTiming();
    drop(list);
    state.ResumeTiming();
  }
}
void BM_TwentyModelLoadsInSequence(benchmark::State& state) {
  LoadTwenty(state, false);
}
void BM_TwentyModelLoadsOnThreads(benchmark::State& state) {
  LoadTwenty(state, true);
}
BENCHMARK(BM_TwentyModelLoadsInSequence)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwentyModelLoadsOnThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
