// What large skeletons and motions cost to load: a bone list of n bones built
// (one chain listed root first, one listed root last) beside a sort of n ints as a
// yardstick of n log n; a POL model of n chained bones read, made poly data and
// given its skeleton; a MOT of n tracks whose parents match no bone. Each grows
// linearly or as n log n, where the ancestor exchange grew as n^3 and the bone and
// parent look-ups as n^2 (2,000 bones took 3.7 s, 10,000 over 300 s; 300,000
// unmatched tracks 250 s). Medians, Release, cores 0-1 of a shared machine: 100,000
// bones built in 1.1 ms (root first) and 1.3 ms (root last) against 6.3 ms to sort
// 100,000 ints; the 65,536-bone model loaded with its skeleton in 10.5 ms; 65,536
// unmatched tracks in 3.8 ms.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine3d/model/poly_data.h"
#include "engine3d/motion/motion_data.h"
#include "engine3d/skeleton/skeleton.h"
#include "tools/writers/mot_writer.h"
#include "tools/writers/pol_writer.h"

namespace {

std::vector<int> Chain(int n, bool rootFirst) {
  std::vector<int> parents(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) parents[i] = rootFirst ? i - 1 : (i + 1 < n ? i + 1 : -1);
  return parents;
}

void BM_BoneListBuild(benchmark::State& state) {
  const std::vector<int> parents = Chain(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    harroengine::CBoneList list;
    benchmark::DoNotOptimize(list.Build(parents));
  }
}
BENCHMARK(BM_BoneListBuild)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 0}})
    ->ArgNames({"bones", "rootFirst"});

void BM_SortInts(benchmark::State& state) {
  std::vector<int> values(static_cast<size_t>(state.range(0)));
  std::mt19937 random(80);
  for (int& v : values) v = static_cast<int>(random());
  for (auto _ : state) {
    std::vector<int> copy = values;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_SortInts)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_PolBonesLoad(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  tools::PolWriterModel model;
  model.bones.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    model.bones[i] = {"b", static_cast<uint32_t>(i),
                      i == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(i - 1)};
  const std::vector<uint8_t> pol = tools::WritePOL(model);
  for (auto _ : state) {
    auto* data = new harroengine::CPolyData("chain", nullptr, nullptr);
    harroengine::CSkeleton skeleton;
    if (!data->Load({pol, {}, "chain\\chain.pol", nullptr, nullptr}) ||
        !skeleton.Build(data, nullptr))
      state.SkipWithError("the chain does not load");
    data->Release();
  }
}
BENCHMARK(BM_PolBonesLoad)->Arg(1000)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_MotTracksLoad(benchmark::State& state) {
  tools::MotWriterImage image;
  image.frame_count = 0;
  for (int i = 0; i < state.range(0); ++i) image.bones.push_back({"b", i, 10000000 + i, {}});
  const std::vector<uint8_t> mot = tools::WriteMot(image);
  for (auto _ : state) {
    auto* motion = new harroengine::CMotionData();
    if (!motion->LoadFromMemory(mot, {})) state.SkipWithError("the motion does not load");
    motion->Release();
  }
}
BENCHMARK(BM_MotTracksLoad)->Arg(1000)->Arg(10000)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace
